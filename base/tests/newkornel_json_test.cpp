#include <gtest/gtest.h>

#include <string>

#include "base/newkornel/json_document.h"

namespace {

// The report pipeline's use: members written in any order come out in byte
// order of their keys, compact, with a line feed at the end.
TEST(NewkornelJson, ReportRecordText) {
    newkornel::jsonObject record;
    for (const char* key :
         {"uid", "appid", "statistics_result", "date", "sid", "user_name", "apptype", "detail",
          "statistics", "device_id", "report_type", "sub_report_type"})
        record.writeA(key, "v");
    std::string text;
    ASSERT_TRUE(newkornel::jsonDocument().saveToDataA(record, text));
    EXPECT_EQ(text,
              "{\"appid\":\"v\",\"apptype\":\"v\",\"date\":\"v\",\"detail\":\"v\",\"device_id\":"
              "\"v\",\"report_type\":\"v\",\"sid\":\"v\",\"statistics\":\"v\",\"statistics_"
              "result\":\"v\",\"sub_report_type\":\"v\",\"uid\":\"v\",\"user_name\":\"v\"}\n");

    std::string empty;
    ASSERT_TRUE(newkornel::jsonDocument().saveToDataA(newkornel::jsonObject(), empty));
    EXPECT_EQ(empty, "null\n");
}

TEST(NewkornelJson, ReadsBack) {
    newkornel::jsonDocument doc;
    ASSERT_TRUE(doc.loadFromDataW(u"{\"a\":[1,\"\u00e9\"]}"));
    EXPECT_EQ(doc.root()["a"][1].valueW(u""), u"\u00e9");
    EXPECT_EQ(doc.root()["a"][0].valueInt(0), 1);
}

}  // namespace
