/*
 * Builds a salted machine id: the system's id file is read, or failing that a per-user stored id,
 * and the SHA-256 of the salt followed by that id is returned as hex. The stored id is made at
 * most once across processes, because it is published by hard-linking a complete temporary file.
 */
#include "platform/win/machine_id.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/win/folders.h"

namespace win {
namespace {

// The first line of the file without surrounding blanks; empty when missing.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    // Trims spaces, tabs and line ends from both ends; a line of only blanks counts as missing.
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t\r\n");
    // For "  abc\r" first is 2 and last is 4, giving "abc".
    return line.substr(first, last - first + 1);
}

const char* const kHex = "0123456789abcdef";

std::string hexOf(const unsigned char* bytes, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        // High nibble first, so the byte 0x3F becomes "3f".
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0xF]);
    }
    return out;
}

// 128 random bits as 32 hex digits, the form of /etc/machine-id.
std::string randomId() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so it is called until all 16 are filled.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // A zero return or any error other than EINTR gives an empty id.
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    return hexOf(bytes, sizeof bytes);
}

// The stored id, made now when there is none. Published with link(), which
// fails when another process got there first: every process ends up with the
// one id that was stored.
std::string storedId(const std::string& storeFile) {
    if (std::string id = firstLine(storeFile); !id.empty()) return id;
    const auto slash = storeFile.rfind('/');
    // Passes the folder part including its trailing '/'.
    if (slash != std::string::npos) createDirectories(storeFile.substr(0, slash + 1));
    const std::string id = randomId();
    if (id.empty()) return {};
    // mkostemp replaces the six X's with a unique suffix, so concurrent writers never share a
    // temporary file.
    std::string tmp = storeFile + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return {};
    const std::string line = id + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    const bool closed = ::close(fd) == 0;
    // link never replaces an existing name, so only the first complete file becomes the store and
    // readers never see a partial id.
    const bool linked = written && closed && ::link(tmp.c_str(), storeFile.c_str()) == 0;
    // Saved before unlink, which may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    if (linked) return id;
    // EEXIST means another process published first; its id is read back so all processes agree.
    if (written && closed && err == EEXIST) return firstLine(storeFile);
    return {};
}

std::string sha256Hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr)) return {};
    return hexOf(md, len);
}

}  // namespace

std::string saltedMachineId(std::string_view salt, const std::vector<std::string>& systemIdFiles,
                            const std::string& storeFile) {
    std::string id;
    // The first file with a non-blank first line wins; later files are not read.
    for (const std::string& f : systemIdFiles) {
        id = firstLine(f);
        if (!id.empty()) break;
    }
    if (id.empty()) id = storedId(storeFile);
    if (id.empty()) return {};
    // Salt and id are joined with nothing between them before hashing.
    std::string input(salt);
    input += id;
    return sha256Hex(input);
}

std::string saltedMachineId(std::string_view salt) {
    return saltedMachineId(salt, {"/etc/machine-id", "/var/lib/dbus/machine-id"},
                           appDataFolder() + "Orvanto/machine-id");
}

}  // namespace win
