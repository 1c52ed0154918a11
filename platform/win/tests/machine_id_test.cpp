/*
 * Tests saltedMachineId, which returns the hex SHA-256 of the salt followed by a machine id. The
 * id is the first line, without leading spaces, of the first system id file that exists and is not
 * empty. Failing that, it is a random 32-hex-digit id made once and kept in the store file.
 * Expected digests come from the openssl command, and scratch files live under TMPDIR.
 */
#include "platform/win/machine_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string scratch(const std::string& name) {
    return std::string(std::getenv("TMPDIR")) + "/machine-id-" + name;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The outside reference: openssl's own digest of the same bytes.
std::string opensslSha256(const std::string& data) {
    const std::string in = scratch("digest-input");
    writeFile(in, data);
    FILE* p = ::popen(("openssl dgst -sha256 -r " + in).c_str(), "r");
    if (!p) return {};
    char buf[256] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    return std::string(buf, n).substr(0, 64);
}

TEST(MachineId, SaltedDigestOfTheSystemIdsFirstLine) {
    const std::string sys = scratch("system");
    writeFile(sys, "  0123456789abcdef0123456789abcdef\nsecond line\n");
    const std::string id = win::saltedMachineId("salt-a", {sys}, scratch("unused-store"));
    EXPECT_EQ(id, opensslSha256("salt-a0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(win::saltedMachineId("salt-a", {sys}, scratch("unused-store")), id);
    EXPECT_NE(win::saltedMachineId("salt-b", {sys}, scratch("unused-store")), id);
    // The store is only for computers without a system id.
    struct stat st {};
    // A system id was found, so the store file was never created.
    EXPECT_NE(::stat(scratch("unused-store").c_str(), &st), 0);
}

TEST(MachineId, EmptyOrMissingSystemIdFallsBackToTheNextThenToOneStoredId) {
    const std::string empty = scratch("empty");
    writeFile(empty, "\n");
    const std::string second = scratch("second");
    writeFile(second, "feedface\n");
    // The missing file and the newline-only file are both skipped in favour of the third.
    EXPECT_EQ(win::saltedMachineId("s", {scratch("missing"), empty, second}, scratch("store0")),
              opensslSha256("sfeedface"));

    const std::string store = scratch("dir/store");
    const std::string first = win::saltedMachineId("s", {scratch("missing")}, store);
    ASSERT_EQ(first.size(), 64u);
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    // Only the owner may read or write the stored id.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(store);
    std::string stored;
    std::getline(in, stored);
    EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(first, opensslSha256("s" + stored));
    // Later calls read the stored id back instead of making a new one.
    EXPECT_EQ(win::saltedMachineId("s", {scratch("missing")}, store), first);
}

// Eight threads call at once on one store. All must get the same digest, so all must end up using
// one stored id.
TEST(MachineId, ProcessesRacingToStoreAgreeOnOneId) {
    const std::string store = scratch("race");
    std::vector<std::string> ids(8);
    std::vector<std::thread> ts;
    for (auto& id : ids)
        ts.emplace_back([&] { id = win::saltedMachineId("r", {scratch("missing")}, store); });
    for (auto& t : ts) t.join();
    for (const auto& id : ids) EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(ids[0].size(), 64u);
}

// Given only a salt, the call uses this computer's real sources; only the length and the
// repeatability are checked.
TEST(MachineId, ThisComputersIdIsStable) {
    const std::string id = win::saltedMachineId("x");
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(win::saltedMachineId("x"), id);
}

}  // namespace
