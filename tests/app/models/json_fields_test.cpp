// Reading a whole-number field of a stored record into its member: an absent field keeps the
// member's value, a number is taken whole, anything else fails the record.
#include "models/json_fields.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

TEST(JsonFieldsReadWhole, TakesNumbersKeepsTheValueWhenAbsentAndRefusesOtherTypes) {
    struct Case {
        const char* json;
        bool read;
        qint64 after;  // the member, 5 before the read
    };
    const Case cases[] = {
        {R"({})", true, 5},
        {R"({"n": null})", true, 5},
        {R"({"n": 41})", true, 41},
        {R"({"n": 41.7})", true, 41},
        {R"({"n": -2.5})", true, -2},
        {R"({"n": 9007199254740993})", true, 9007199254740993LL},
        {R"({"n": "41"})", false, 5},
        {R"({"n": true})", false, 5},
        {R"({"n": [1]})", false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray(c.json)).object();
        qint64 member = 5;
        EXPECT_EQ(json_fields::readWhole(object, QStringLiteral("n"), member), c.read);
        EXPECT_EQ(member, c.after);
    }
}

}  // namespace
