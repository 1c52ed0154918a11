// studara: the program the student starts.
#include "launcher/launcher_app.h"

int main(int argc, char** argv) {
    setLauncherAppName(u"studara");
    LauncherApp app;
    return app.run(argc, argv);
}
