/*
 * Tests the loadLibrary wrappers: loading the project's shared library by absolute path, looking
 * up symbols, and the number lastLibraryError reports for each kind of failure.
 */
#include "platform/win/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win/hresult.h"
#include "testing/test_paths.h"

namespace win {
namespace {

TEST(Library, LoadsByAbsolutePathAndFindsSymbols) {
    void* m = loadLibrary(orvtest::binDir() + "/libplatwin.so");
    ASSERT_NE(m, nullptr) << lastLibraryErrorText();
    EXPECT_EQ(lastLibraryError(), 0u);
    // Lookup uses the raw exported symbol name, so a C++ function must be asked for by its mangled
    // form.
    EXPECT_NE(getProcAddress(m, "_ZN3win9tickCountEv"), nullptr);
    EXPECT_EQ(getProcAddress(m, "no_such_symbol"), nullptr);
    EXPECT_EQ(lastLibraryError(), ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(lastLibraryErrorText().empty());
    EXPECT_TRUE(freeLibrary(m));
}

// Relative and empty paths are refused before any search. A missing file and a file that is not a
// library each get their own error number.
TEST(Library, FailuresCarryTheirNumbers) {
    const auto junk = std::filesystem::temp_directory_path() / "junk.so";
    std::ofstream(junk) << "not a library";
    const struct {
        std::string path;
        std::uint32_t error;
    } cases[] = {
        {"libplatwin.so", ERROR_INVALID_PARAMETER},  // relative: never searched
        {"", ERROR_INVALID_PARAMETER},
        {"/nonexistent/libx.so", ERROR_MOD_NOT_FOUND},
        {junk.string(), ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(loadLibrary(c.path), nullptr);
        EXPECT_EQ(lastLibraryError(), c.error);
    }
    // Null handles make both calls fail.
    EXPECT_EQ(getProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(freeLibrary(nullptr));
}

}  // namespace
}  // namespace win
