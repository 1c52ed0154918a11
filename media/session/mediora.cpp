/*
 * Defines the engine interface's virtual destructor inside this library.
 */
#include "media/session/mediora.h"

Mediora::~Mediora() = default;
