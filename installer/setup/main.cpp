// halvin: the installer. Interactively it shows the check window, then the
// main window; "-silence [folder]" installs without any window and ends with
// the install's exit code.
#include <QtGui/QGuiApplication>

#include "installer/qvui/platform/qvapplication.h"
#include "installer/setup/folder_portal.h"
#include "installer/setup/halvin_control.h"
#include "installer/setup/setup_command_line.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_ui.h"
#include "platform/win/folder_dialog.h"

int main(int argc, char** argv) {
    SetupLog::setFileName(u"setupV2.log");
    const std::u16string commandLine = setupCommandLineText(argc, argv);
    SetupLog::write(u"Setup start, command line is %s", commandLine.c_str());
    const std::vector<std::u16string> words = splitSetupCommandLine(commandLine);
    bool silent = false;
    for (const std::u16string& w : words) silent = silent || w == u"-silence";
    if (silent) {
        // The install runs to its end inside startSetup.
        HalvinControl control;
        control.startSetup(words);
        return control.exitCode();
    }
    QGuiApplication qt(argc, argv);
    QvApplication app;
    halvinRegisterClasses();
    win::setFolderBrowseHook(&portalBrowseForFolder);
    {
        HalvinControl control;
        control.startSetup(words);
        // Interactive runs end with 0 whatever happened.
        app.exec();
        control.stopCheck();
        control.stopDecompress();
    }
    return 0;
}
