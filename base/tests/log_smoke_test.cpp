/*
 * Checks that one log stream joins narrow text, numbers, wide text, booleans and a null pointer
 * into a single UTF-16 text.
 */
#include "base/log/zellog.h"

#include <gtest/gtest.h>

TEST(LogStatement, CollectsNumbersAndText) {
    CZelLogStream s("Test", 1, __FILE__, __LINE__, __FUNCTION__);
    s << "n=" << 42 << u" w" << true << static_cast<const void*>(nullptr);
    EXPECT_EQ(s.text(), u"n=42 wtrue0x00000000");
}
