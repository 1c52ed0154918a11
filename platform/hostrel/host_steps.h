#pragma once
// The steps of the host's road as it passes them: each is one log line
// (module "Hostrel") and, when the settings name a screenshot folder, a
// picture in it, named by its number and name ("03-transport-ready.png").
// Moments of the lesson between the steps get pictures of the same
// numbering ("12-paint.png"). A picture is of the classroom's window while it
// is shown, else of the whole screen. Pictures are for a human look and for
// the end-to-end test's look at the window.
//
// UI thread only.
#include <string>
#include <vector>

class HostSteps {
public:
    explicit HostSteps(std::string screenshotFolder);

    // Logs the step and takes its picture.
    void pass(const std::string& name, const std::string& detail = {});
    // Takes a picture of name (nothing without a folder).
    void picture(const std::string& name);
    // The steps passed so far, in order.
    const std::vector<std::string>& passed() const { return passed_; }

private:
    std::string folder_;
    std::vector<std::string> passed_;
    std::size_t pictures_ = 0;
};
