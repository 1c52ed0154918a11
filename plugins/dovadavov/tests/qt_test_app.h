#pragma once
// The Qt application the paint tests draw under: made once, offscreen, when
// the process has none yet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdlib>

#include "plugins/dovadavov/canvas/wh_scale_helper.h"

namespace dovtest {

// Ends the application after the last test, so that Qt hands back what
// its font database holds.
class GuiAppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};

inline void ensureGuiApp() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "dovadavov_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // The faces the classroom names are not on this machine: DejaVu Sans
    // (fonts-dejavu-core) stands in, so that text pixels are the same on
    // every machine.
    for (const char* face : {"Lucida Sans Unicode", "Microsoft YaHei", "Segoe UI"})
        QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("DejaVu Sans"));
    ::testing::AddGlobalTestEnvironment(new GuiAppEnvironment);
}

// The scale record: view width a, height b; reference width c, height d.
inline void setScale(int a, int b, int c, int d) {
    WHScaleHelper::instance()->setViewSize(a, b);
    WHScaleHelper::instance()->setFrameSize(c, d);
}

}  // namespace dovtest
