/*
 * Records each step the host passes as a log line and, when a folder is set, a numbered PNG. pass
 * and picture share one counter, so moments pictured between steps carry on the same numbering.
 */
#include "platform/hostrel/host_steps.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <filesystem>
#include <utility>

#include "base/log/zellog.h"
#include "platform/hostrel/lesson_watch.h"

HostSteps::HostSteps(std::string screenshotFolder) : folder_(std::move(screenshotFolder)) {}

void HostSteps::pass(const std::string& name, const std::string& detail) {
    passed_.push_back(name);
    ZELLOG("Hostrel", 1) << "step " << name << (detail.empty() ? "" : " ") << detail;
    picture(name);
}

void HostSteps::picture(const std::string& name) {
    // The counter rises even when there is no folder, so a number always matches the count of
    // calls made so far.
    ++pictures_;
    if (folder_.empty()) return;
    QPixmap shot;
    if (QWidget* window = lesson::classroomWindow()) {
        shot = window->grab();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        shot = screen->grabWindow(0);
    }
    if (shot.isNull()) return;
    std::error_code ec;
    // A failure to create the folder is ignored here; it shows up as the failed save logged below.
    std::filesystem::create_directories(folder_, ec);
    std::string number = std::to_string(pictures_);
    // Numbers are padded to two digits: 3 becomes "03", while 12 and 123 are left as they are.
    if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
    const std::string path = folder_ + "/" + number + "-" + name + ".png";
    if (!shot.save(QString::fromStdString(path), "PNG"))
        ZELLOG("Hostrel", 1) << "step picture not written: " << path;
}
