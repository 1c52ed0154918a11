#pragma once
// Runs a Python script of the test's own (Debian's python3, whatever else is
// on PATH) as an outside reference: struct layouts, zlib streams, json.tool.
//
//   const auto r = orvtest::runPython("import sys; print(len(open(sys.argv[1],'rb').read()))",
//                                     {file});
//   EXPECT_EQ(r.status, 0) << r.output;
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orvtest {

inline constexpr const char* kPython3 = "/usr/bin/python3";

struct PythonResult {
    int status = -1;     // exit status; -1 when it could not run
    std::string output;  // stdout and stderr
};

inline std::string scratchFile(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "_" + std::to_string(getpid());
}

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline PythonResult runPython(const std::string& script,
                              const std::vector<std::string>& args = {}) {
    static int serial = 0;
    const std::string path = scratchFile("pyfix" + std::to_string(++serial)) + ".py";
    std::ofstream(path) << script;
    std::string cmd = std::string(kPython3) + " " + shellQuote(path);
    for (const auto& a : args) cmd += " " + shellQuote(a);
    cmd += " 2>&1";
    PythonResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int rc = pclose(p);
    r.status = rc >= 0 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::remove(path.c_str());
    return r;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace orvtest
