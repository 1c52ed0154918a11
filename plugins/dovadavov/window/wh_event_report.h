#pragma once
// Click reports of the window's parts. They go through the plug-in object's
// event report (action "click", module "lesson" for the bars); a part reaches
// it through the widget that owns it, which implements WHEventReport. The
// classroom view does, handing each report to its plug-in object's
// onZelRpt_Event. A part without such an owner reports nothing.
#include <string>

class QObject;

class WHEventReport {
public:
    // The four texts in this order: message text, object, action, module.
    virtual void onZelRpt_Event(std::string text, std::string object, std::string action,
                                std::string module) = 0;

protected:
    ~WHEventReport() = default;
};

// owner as a reporter; null when it is null or does not report.
WHEventReport* eventReportOf(QObject* owner);
