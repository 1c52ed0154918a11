#pragma once
// The steps of the host's road as it passes them: each is one log line
// (module "Hostrel") and, when the settings name a screenshot folder, a
// picture of the whole screen in it, named by the step's number and name
// ("03-transport-ready.png"). Pictures are for a human look only.
//
// UI thread only.
#include <string>
#include <vector>

class HostSteps {
public:
    explicit HostSteps(std::string screenshotFolder);

    // Logs the step and takes its picture.
    void pass(const std::string& name, const std::string& detail = {});
    // The steps passed so far, in order.
    const std::vector<std::string>& passed() const { return passed_; }

private:
    std::string folder_;
    std::vector<std::string> passed_;
};
