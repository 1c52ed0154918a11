/*
 * Tests lookup of embedded resources by module, type and name. A sample resource in the test
 * executable is found through an address inside it or through the null module, and it must equal
 * its source file byte for byte. Type and name compare without case, while a partial name, a
 * different type or a null argument fails. Another loaded library does not see the sample.
 */
#include "platform/win/resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/library.h"
#include "testing/test_paths.h"

namespace win {
namespace {

std::string fileText(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Resource, FoundByModuleTypeAndName) {
    const std::string want =
        fileText((orvtest::sourceDir() + "/platform/win/tests/data/resource_sample.xml").c_str());
    // It is static, so its address lies in the executable's image for findResource to resolve.
    static const int anchor = 0;  // an address inside this executable
    const struct {
        const char* type;
        const char* name;
        bool found;
    } cases[] = {
        {"DATATEMPLATE", "SAMPLE", true}, {"datatemplate", "Sample", true},
        {"DATATEMPLATE", "SAMPL", false}, {"OTHER", "SAMPLE", false},
        {nullptr, "SAMPLE", false},       {"DATATEMPLATE", nullptr, false},
    };
    for (const auto& c : cases) {
        // Labels each case, writing a null type or name as "null".
        SCOPED_TRACE(std::string(c.type ? c.type : "null") + "/" + (c.name ? c.name : "null"));
        ResourceData r;
        ASSERT_EQ(findResource(&anchor, c.type, c.name, &r), c.found);
        if (c.found) {
            EXPECT_EQ(std::string(static_cast<const char*>(r.data), r.size), want);
        }
    }
    ResourceData r;
    // A null module stands for the executable.
    EXPECT_TRUE(findResourceOfModule(nullptr, "DATATEMPLATE", "SAMPLE", &r));
    EXPECT_EQ(r.size, want.size());
    EXPECT_EQ(resourceNames(&anchor, "DATATEMPLATE"), std::vector<std::string>{"SAMPLE"});

    // Another module does not see this one's resources.
    void* lib = loadLibrary(orvtest::binDir() + "/libplatwin.so");
    ASSERT_NE(lib, nullptr);
    EXPECT_FALSE(findResourceOfModule(lib, "DATATEMPLATE", "SAMPLE", &r));
    EXPECT_FALSE(
        findResource(reinterpret_cast<const void*>(&loadLibrary), "DATATEMPLATE", "SAMPLE", &r));
    freeLibrary(lib);
}

}  // namespace
}  // namespace win
