/*
 * Checks ApiServiceManager's two error judges against one table of answers, and that the strict
 * one hands back the parsed root. _onErrorJudge fills the text only when it reports an error,
 * while _isResultError also counts answers that are not JSON as errors, with empty text. The -1
 * row expects "4294967295", the same bits read as an unsigned 32-bit number.
 */
#include <gtest/gtest.h>

#include "wbcommon/json_document.h"
#include "webapi/apiservice/apiserviceManager.h"

namespace {

// One answer and what each judge should say about it. The strict judge must always leave text, and
// _onErrorJudge must leave it only when judgeError is set.
struct Row {
    const char* answer;
    bool judgeError;   // _onErrorJudge
    bool strictError;  // _isResultError
    const char* text;  // the error text when there is one ("" kept otherwise)
};

TEST(ErrorJudgement, Table) {
    const Row rows[] = {
        {R"({"Errno":0})", false, false, ""},
        {R"({"Errno":"0"})", false, false, ""},
        {R"({"Errno":5})", true, true, "5"},
        {R"({"Errno":-1})", true, true, "4294967295"},
        {R"({"error":"OK"})", false, false, ""},
        {R"({"error":""})", false, false, ""},
        {R"({"error":"bad ticket"})", true, true, "bad ticket"},
        {R"({"Error":"Bad"})", true, true, "Bad"},
        {R"({"error":"","Error":"second"})", true, true, "second"},
        {R"({"error":"first","Errno":5})", true, true, "first"},
        {R"({"ERROR":"ignored"})", false, false, ""},
        {R"({"a":"x DeserializationError y"})", true, true, R"({"a":"x DeserializationError y"})"},
        {"DeserializationError", true, true, "DeserializationError"},
        {"not json", false, true, ""},
        {"", false, true, ""},
        {"curl connect fail", false, true, ""},
        {R"([1,2])", false, false, ""},
    };
    for (const Row& r : rows) {
        std::string error;
        EXPECT_EQ(ApiServiceManager::_onErrorJudge(r.answer, error), r.judgeError) << r.answer;
        EXPECT_EQ(error, r.judgeError ? r.text : "") << r.answer;

        std::string strict;
        JsonDocument doc;
        JsonObject root;
        EXPECT_EQ(ApiServiceManager::_isResultError(r.answer, strict, doc, root), r.strictError)
            << r.answer;
        EXPECT_EQ(strict, r.text) << r.answer;
    }
}

TEST(ErrorJudgement, TheStrictVariantHandsBackTheParsedRoot) {
    std::string error = "kept";
    JsonDocument doc;
    JsonObject root;
    // With no error found, the strict judge leaves error as it was and fills root from the parsed
    // answer.
    EXPECT_FALSE(ApiServiceManager::_isResultError(R"({"loginType":3})", error, doc, root));
    EXPECT_EQ(root.getInt("loginType"), 3);
    EXPECT_EQ(error, "kept");
}

}  // namespace
