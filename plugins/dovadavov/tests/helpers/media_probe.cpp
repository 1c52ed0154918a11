// Runs the media bridge's init from a folder of its own (which holds the
// test marker "test.media") and prints the media calls it made, one a line.
#include <QCoreApplication>

#include <cstdio>

#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "testing/fake_mediora.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    WHMedidaWrap media;
    media.init(7, "/logs");
    for (const auto& c : orvtest::FakeMediora::get().calls())
        std::printf("%s %s\n", c.fn.c_str(), c.args.c_str());
    return 0;
}
