/*
 * Checks that CoCreateGuid gives version 4 in Data3, variant bits 10 in Data4[0], differing
 * values, and E_POINTER for null.
 */
#include "platform/win/guid.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Guid, RandomVersion4WithVariantBitsAndNeverRepeats) {
    win::GUID a{}, b{};
    ASSERT_EQ(win::CoCreateGuid(&a), S_OK);
    ASSERT_EQ(win::CoCreateGuid(&b), S_OK);
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] >> 6, 2);
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(win::CoCreateGuid(nullptr), E_POINTER);
}
