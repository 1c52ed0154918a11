// The only test source whose compile line names the checkout's folders
// (ORV_TREE_SOURCE_DIR, ORV_TREE_BIN_DIR, see testing/CMakeLists.txt).
#include "testing/test_paths.h"

namespace orvtest {

const std::string& sourceDir() {
    static const std::string dir = ORV_TREE_SOURCE_DIR;
    return dir;
}

const std::string& binDir() {
    static const std::string dir = ORV_TREE_BIN_DIR;
    return dir;
}

}  // namespace orvtest
