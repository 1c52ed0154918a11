// halvin: the installer. "-silence [folder]" installs without any window and
// ends with the install's exit code.
#include <cstdio>

#include "installer/setup/halvin_control.h"
#include "installer/setup/setup_command_line.h"
#include "installer/setup/setup_log.h"

int main(int argc, char** argv) {
    SetupLog::setFileName(u"setupV2.log");
    const std::u16string commandLine = setupCommandLineText(argc, argv);
    SetupLog::write(u"Setup start, command line is %s", commandLine.c_str());
    int code = 0;
    {
        HalvinControl control;
        control.startSetup(splitSetupCommandLine(commandLine));
        if (control.silent()) {
            // The install ran to its end inside startSetup.
            code = control.exitCode();
        } else {
            control.stopCheck();
            std::fputs(
                "halvin: this build has no installer windows; install with "
                "\"-silence [folder]\".\n",
                stderr);
        }
    }
    return code;
}
