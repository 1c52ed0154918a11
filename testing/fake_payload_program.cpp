// fake_payload_program: the programs the installer starts after unpacking
// (trevix, kentrel, solmer), copied into test payloads under those names.
// Appends one record to the file FAKE_PAYLOAD_LOG names: "argv0=...",
// "argv1=...", ..., "cwd=...", "end", one line each, in a single write so
// that programs started together do not mix their lines. Exits 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* log = std::getenv("FAKE_PAYLOAD_LOG");
    if (!log || !*log) return 0;
    std::string record;
    for (int i = 0; i < argc; ++i) record += "argv" + std::to_string(i) + "=" + argv[i] + "\n";
    char* cwd = getcwd(nullptr, 0);
    record += std::string("cwd=") + (cwd ? cwd : "") + "\nend\n";
    std::free(cwd);
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    (void)!write(fd, record.data(), record.size());
    close(fd);
    return 0;
}
