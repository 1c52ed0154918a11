/*
 * Registers std::string as a Qt meta type named "std::string".
 */
#include <QMetaType>
#include <string>

#include "plugins/component/qvqcomobject.h"

void qvqRegisterStdStringMetaType() {
    qRegisterMetaType<std::string>("std::string");
}
