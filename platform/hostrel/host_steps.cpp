#include "platform/hostrel/host_steps.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/log/zellog.h"

HostSteps::HostSteps(std::string screenshotFolder) : folder_(std::move(screenshotFolder)) {}

void HostSteps::pass(const std::string& name, const std::string& detail) {
    passed_.push_back(name);
    ZELLOG("Hostrel", 1) << "step " << name << (detail.empty() ? "" : " ") << detail;
    if (folder_.empty()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", passed_.size());
    const std::string path = folder_ + "/" + number + "-" + name + ".png";
    if (!screen->grabWindow(0).save(QString::fromStdString(path), "PNG"))
        ZELLOG("Hostrel", 1) << "step picture not written: " << path;
}
