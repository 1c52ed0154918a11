#pragma once
// A view stand-in for the window's parts: a widget that takes their click
// reports (wh_event_report.h) and records them.
#include <QWidget>

#include <string>
#include <vector>

#include "plugins/dovadavov/window/wh_event_report.h"

namespace dovadavov_test {

class RecordingBarOwner : public QWidget, public WHEventReport {
public:
    struct Report {
        std::string text;
        std::string object;
        std::string action;
        std::string module;
    };

    void onZelRpt_Event(std::string text, std::string object, std::string action,
                        std::string module) override {
        reports.push_back({text, object, action, module});
    }

    std::vector<Report> reports;
};

}  // namespace dovadavov_test
