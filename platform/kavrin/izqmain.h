#pragma once
// IZQMain: the host frame's main-frame service "com.zq.mainframeservice"
// ("IZQMain_UUID"), found through the host's component manager. Plug-ins
// hand it named commands with two values; what a command does is the
// host's business.
#include <QVariant>

#include <string>

#include "plugins/component/iqvqcomponent.h"

struct IZQMain : IQVQComponent {
    // Whether the host took the command.
    virtual bool command(std::string name, QVariant first, QVariant second, int flags) = 0;
};
ORV_DECLARE_IID(IZQMain);
