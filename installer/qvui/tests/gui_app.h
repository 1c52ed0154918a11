#pragma once
// The offscreen QGuiApplication that font tests measure with: made once per
// process (QT_QPA_PLATFORM=offscreen unless the environment says otherwise)
// and kept until the process ends.
#include <QtGui/QGuiApplication>

#include <cstdlib>

namespace qvtest {

inline QGuiApplication* guiApp() {
    static QGuiApplication* const app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "qvui_tests";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return app;
}

}  // namespace qvtest
