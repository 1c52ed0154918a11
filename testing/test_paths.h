#pragma once
// Where the tests find the tree and the build: the source root (test data,
// oracles, schema files) and the folder every library, test and helper
// program is built into. Run-time values, so that no compile line of a test
// names the folder of one checkout and clones share their compiler cache.
#include <string>

namespace orvtest {

const std::string& sourceDir();  // the source root, without a trailing '/'
const std::string& binDir();     // <build>/bin, without a trailing '/'

}  // namespace orvtest
