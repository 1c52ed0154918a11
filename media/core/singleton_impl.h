#pragma once
// The storage of SingleTon<T>; included only by the source file of the
// library that instantiates it for T.
#include "media/core/singleton.h"

template <typename T>
typename SingleTon<T>::Storage& SingleTon<T>::storage() {
    static Storage* s = new Storage;  // never destroyed, see singleton.h
    return *s;
}
