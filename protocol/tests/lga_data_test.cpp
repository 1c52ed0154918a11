/*
 * Checks the values that ProtoLgaData's single shared instance starts with, and that its account
 * getter returns a reference the caller can assign through.
 */
#include <gtest/gtest.h>

#include "protocol/lga/proto_lga_data.h"

TEST(LgaData, InitialValuesAndReferences) {
    ProtoLgaData* d = ProtoLgaData::Instance();
    EXPECT_EQ(d, ProtoLgaData::Instance());
    EXPECT_FALSE(d->isAnonymous());
    EXPECT_FALSE(d->isReconnect());
    EXPECT_FALSE(d->isSavePsw());
    EXPECT_FALSE(d->isEmailLogin());
    EXPECT_EQ(d->getIspType(), 1u);
    EXPECT_EQ(d->getTestIsp(), 1u);
    EXPECT_EQ(d->getAutoTestIsp(), 0u);
    EXPECT_EQ(d->getClientIsp(), 1u);
    EXPECT_EQ(d->getAreaType(), 16u);
    EXPECT_EQ(d->getUidi(), 0xFFFFFFFFu);
    EXPECT_EQ(d->getProtoVer(), 301300000u);
    EXPECT_EQ(d->getWANIp(), 0u);
    EXPECT_TRUE(d->getAccount().empty());
    // This writes into the shared instance, so the account and cookie stay set for anything run
    // later in the process.
    d->getAccount() = "someone";
    EXPECT_EQ(d->getAccount(), "someone");
    d->setCookie("c");
    EXPECT_EQ(d->getCookie(), "c");
}
