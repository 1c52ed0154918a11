// GoogleTest main shared by every test executable. Points HOME, TMPDIR and the
// XDG folders at a fresh temporary folder so that no test touches the real home,
// and removes it afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

std::string makeScratch() {
    std::string tmpl = "/tmp/orvtest.XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

void pointEnvAt(const std::filesystem::path& root) {
    const struct {
        const char* var;
        const char* sub;
    } dirs[] = {
        {"HOME", "home"},
        {"TMPDIR", "tmp"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"XDG_DOCUMENTS_DIR", "home/Documents"},
    };
    for (const auto& d : dirs) {
        auto p = root / d.sub;
        std::filesystem::create_directories(p);
        setenv(d.var, p.c_str(), 1);
    }
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string root = makeScratch();
    // A test may start helper processes: the scratch root is inherited by them.
    setenv("ORV_TEST_SCRATCH", root.c_str(), 1);
    pointEnvAt(root);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (!std::getenv("ORV_KEEP_SCRATCH")) std::filesystem::remove_all(root, ec);
    return rc;
}
