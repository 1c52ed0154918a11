#pragma once
// Reference values computed by Debian's Python (numpy where needed): the
// script prints numbers separated by blanks or line ends.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

inline std::vector<double> pythonValues(const std::string& script) {
    std::string command = std::string(ORV_PYTHON3) + " -c '" + script + "'";
    std::vector<double> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) return {};
    std::istringstream in(out);
    double v;
    while (in >> v) values.push_back(v);
    return values;
}

}  // namespace qvtest
