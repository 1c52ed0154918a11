/*
 * Reads the command line from /proc/self/cmdline once, splitting it into UTF-16 arguments and a
 * space-joined whole. It also finds the executable through the /proc/self/exe link.
 */
#include "platform/win/process.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

#include "platform/win/module.h"
#include "platform/win/strings.h"

namespace win {
namespace {

struct CommandLine {
    std::vector<std::u16string> args;
    std::u16string whole;
};

const CommandLine& cmdline() {
    // A function-local static is built once, on first use, and is safe when first reached by
    // several threads.
    static const CommandLine cl = [] {
        CommandLine c;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        std::size_t start = 0;
        // Arguments end in NUL. "prog\0-x\0" gives "prog" and "-x", and whole becomes "prog -x".
        // The final NUL sets start to the size, which ends the loop, while an empty argument
        // between two NULs is kept.
        while (start < raw.size()) {
            std::size_t end = raw.find('\0', start);
            if (end == std::string::npos) end = raw.size();
            c.args.push_back(utf8ToUtf16(std::string_view(raw).substr(start, end - start)));
            start = end + 1;
        }
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            if (i) c.whole += u' ';
            c.whole += c.args[i];
        }
        return c;
    }();
    return cl;
}

}  // namespace

const std::u16string& commandLine() {
    return cmdline().whole;
}

const std::vector<std::u16string>& commandLineArgs() {
    return cmdline().args;
}

std::string executablePath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the count it returns; a failure or
    // an empty result gives "".
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string executableName() {
    return baseName(executablePath());
}

std::string executableFolder() {
    const std::string p = executablePath();
    const auto slash = p.rfind('/');
    // "/usr/bin/app" gives "/usr/bin/". An empty path or one with no slash gives "./".
    return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

}  // namespace win
