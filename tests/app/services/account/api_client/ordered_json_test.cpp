/*
 * Checks two helpers that preserve JSON member order: a writer whose output follows its add calls,
 * and a scan of raw text for the first key inside a named top-level object.
 */
#include "services/account/ordered_json.h"

#include <QJsonObject>
#include <gtest/gtest.h>

TEST(OrderedJsonObject, KeepsInsertionOrderAndEscapes) {
    OrderedJsonObject o;
    o.add("z", 1).add("a", QStringLiteral("q\"\u00E9")).add("m", QJsonObject{{"k", true}}).add("n", QJsonValue::Null);
    EXPECT_EQ(o.toJson(), QByteArray("{\"z\":1,\"a\":\"q\\\"\xC3\xA9\",\"m\":{\"k\":true},\"n\":null}"));
    EXPECT_EQ(OrderedJsonObject().toJson(), QByteArray("{}"));
}

struct FirstKeyCase {
    const char* json;
    std::optional<QString> expected;
};

class FirstMemberKeyTest : public ::testing::TestWithParam<FirstKeyCase> {};

TEST_P(FirstMemberKeyTest, FindsTheFirstKeyInTextOrder) {
    EXPECT_EQ(firstMemberKey(QByteArray(GetParam().json), QStringLiteral("errors")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstMemberKeyTest,
    ::testing::Values(
        FirstKeyCase{R"({"errors":{"zeta":["a"],"alpha":["b"]}})", QStringLiteral("zeta")},
        FirstKeyCase{R"({"message":"x","nested":{"errors":{"no":1}},"list":[1,{"a":"}"}],"errors" : { "pass\u0077ord" : [] }})",
                     QStringLiteral("password")},
        FirstKeyCase{R"({"errors":{}})", std::nullopt},
        FirstKeyCase{R"({"errors":["a"]})", std::nullopt},
        FirstKeyCase{R"({"other":true})", std::nullopt},
        FirstKeyCase{R"([1,2])", std::nullopt},
        FirstKeyCase{R"({"errors":{"unterminated)", std::nullopt}));
