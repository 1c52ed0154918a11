// fake_runvel: the updater for the launcher's tests, copied into a launcher
// folder as runvel. Appends its argv (the program path first), one line each
// and then "end", to the file FAKE_RUNVEL_LOG names, and exits 0.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* log = std::getenv("FAKE_RUNVEL_LOG");
    if (!log || !*log) return 0;
    std::FILE* f = std::fopen(log, "a");
    if (!f) return 0;
    for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "end\n");
    std::fclose(f);
    return 0;
}
