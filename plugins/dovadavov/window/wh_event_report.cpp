/*
 * Gives an owner's WHEventReport side through dynamic_cast, or null.
 */
#include "plugins/dovadavov/window/wh_event_report.h"

#include <QObject>

WHEventReport* eventReportOf(QObject* owner) {
    return dynamic_cast<WHEventReport*>(owner);
}
