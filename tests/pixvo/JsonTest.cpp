#include "LogCapture.h"
#include "util/Json.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using pixvo::test::CaptureFuncs;

class PixvoJson : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::createLogger("", CaptureFuncs().error, CaptureFuncs().warn, CaptureFuncs().info, nullptr);
        pixvo::test::ClearLines();
    }
    void TearDown() override { Logger::releaseLogger(); }
};

std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

const std::string kMismatch = "\"type mismatch! call is<type>() before get<type>()\"";

TEST_F(PixvoJson, EmptyTextIsAnEmptyObject) {
    Json json("");
    EXPECT_TRUE(json.empty());
    EXPECT_EQ(json.getSerialization(false), "{}");
}

TEST_F(PixvoJson, TextsThatAreNotObjectsFailWithTheirTexts) {
    struct Case {
        const char* text;
        std::string failure;
    } cases[] = {
        {"[1,2]", kMismatch + " && is<object>()"},
        {"42", kMismatch + " && is<object>()"},
        {"{\"a\":1,", "syntax error at line 1 near: "},
        {"{\"a\":1,\n\"b\" 2}", "syntax error at line 2 near: 2}"},
    };
    for (const Case& c : cases) {
        pixvo::test::ClearLines();
        EXPECT_EQ(FailureOf([&] { Json json(c.text); }), c.failure) << c.text;
        auto lines = pixvo::test::TakeLines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_NE(lines[0].find("(): " + c.failure), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(" Json(): "), std::string::npos) << lines[0];
    }
}

// An object whose members nest `levels` deep: objects, arrays, or both in turn below the top object.
std::string Nested(std::size_t levels, const std::string& kind) {
    auto isArray = [&](std::size_t level) {
        return level > 1 && (kind == "arrays" || (kind == "mixed" && level % 2 == 0));
    };
    std::string open, close;
    for (std::size_t level = 1; level <= levels; ++level) {
        open += isArray(level) ? "[" : level < levels ? "{\"k\":" : "{";
        close += isArray(level) ? ']' : '}';
    }
    std::reverse(close.begin(), close.end());
    return open + close;
}

TEST_F(PixvoJson, NestingDeeperThanTheBoundIsRefused) {
    struct Case {
        std::size_t levels;
        const char* kind;
        bool read;
    } cases[] = {
        {Json::kMaxDepth, "objects", true},   {Json::kMaxDepth, "arrays", true},
        {Json::kMaxDepth, "mixed", true},     {Json::kMaxDepth + 1, "objects", false},
        {Json::kMaxDepth + 1, "arrays", false}, {Json::kMaxDepth + 1, "mixed", false},
        {100000, "objects", false},           {100000, "arrays", false},
        {100000, "mixed", false},
    };
    for (const Case& c : cases) {
        const std::string text = Nested(c.levels, c.kind);
        pixvo::test::ClearLines();
        const std::string failure = FailureOf([&] {
            Json json(text);
            // What was read is written back whole.
            EXPECT_EQ(json.getSerialization(false).size(), text.size());
        });
        if (c.read) {
            EXPECT_EQ(failure, "") << c.levels << " " << c.kind;
            continue;
        }
        EXPECT_EQ(failure, "nesting is deeper than 512 levels") << c.levels << " " << c.kind;
        auto lines = pixvo::test::TakeLines();
        ASSERT_EQ(lines.size(), 1u) << c.levels << " " << c.kind;
        EXPECT_NE(lines[0].find(" Json(): nesting is deeper than 512 levels"), std::string::npos) << lines[0];
    }
}

TEST_F(PixvoJson, MembersAreKeptInByteOrderAndALaterDuplicateWins) {
    Json json("{\"b\":1,\"a\":2,\"B\":3,\"a\":4}");
    EXPECT_EQ(json.getSerialization(false), "{\"B\":3,\"a\":4,\"b\":1}");
    EXPECT_EQ(json.getKey(0), "B");
    Json filters("{\"Rotate\":{},\"CutOut\":{}}");
    EXPECT_EQ(filters.getKey(0), "CutOut");
}

TEST_F(PixvoJson, IntegersAndDoublesAreKeptApart) {
    Json json("{\"x\":300,\"y\":300.0,\"z\":3e2}");
    EXPECT_EQ(json.getInt64("x"), 300);
    EXPECT_EQ(json.getDouble("x"), 300.0);
    EXPECT_EQ(FailureOf([&] { json.getInt64("x"); }), kMismatch + " && is<int64_t>()");
    EXPECT_EQ(json.getSerialization(false), "{\"x\":300,\"y\":300,\"z\":300}");
    for (const char* key : {"y", "z"}) {
        EXPECT_EQ(FailureOf([&] { json.getInt64(key); }), kMismatch + " && is<int64_t>()");
        EXPECT_EQ(json.getDouble(key), 300.0);
    }
}

TEST_F(PixvoJson, GettersOfTheWrongKindFailAndLeaveTheObject) {
    Json json("{\"s\":\"t\",\"n\":1,\"o\":{\"k\":true}}");
    EXPECT_EQ(FailureOf([&] { json.getString("n"); }), kMismatch + " && is<std::string>()");
    EXPECT_EQ(FailureOf([&] { json.getBool("s"); }), kMismatch + " && is<bool>()");
    EXPECT_EQ(FailureOf([&] { json.getDouble("s"); }), kMismatch + " && is<double>()");
    EXPECT_EQ(FailureOf([&] { json.getJson("s"); }), kMismatch + " && is<object>()");
    EXPECT_EQ(FailureOf([&] { json.getString("absent"); }), kMismatch + " && is<std::string>()");
    EXPECT_EQ(json.getSerialization(false), "{\"n\":1,\"o\":{\"k\":true},\"s\":\"t\"}");
    EXPECT_TRUE(json.getJson("o").getBool("k"));
}

TEST_F(PixvoJson, StringsAreEscapedAndComeBackUnchanged) {
    Json json;
    const std::string text = std::string("q\"b\\s/ \b\f\n\r\t\x01 \xc3\xa9");
    json.putString("k", text);
    EXPECT_EQ(json.getSerialization(false), "{\"k\":\"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001 \xc3\xa9\"}");
    Json again(json.getSerialization(false));
    EXPECT_EQ(again.getString("k"), text);
    EXPECT_EQ(json.getSerialization(true), "{\"k\":\"q\\\"b\\\\s\\/ \\b\\f\\n\\r\\t\\u0001 \xc3\xa9\"}");
}

TEST_F(PixvoJson, SettersReplaceAnyKindAndCopiesAreDeep) {
    Json json("{\"o\":{\"a\":1}}");
    Json copy(json);
    json.putInt64("o", 7);
    EXPECT_EQ(json.getInt64("o"), 7);
    EXPECT_EQ(copy.getJson("o").getInt64("a"), 1);
    Json nested;
    nested.putBool("b", true);
    json.putJson("n", nested);
    nested.putBool("b", false);
    EXPECT_TRUE(json.getJson("n").getBool("b"));
    json.putStringArray("s", {"x", "y"});
    json.putJsonArray("j", {nested, nested});
    json.erase("o");
    json.erase("none");
    EXPECT_EQ(json.getSerialization(false),
              "{\"j\":[{\"b\":false},{\"b\":false}],\"n\":{\"b\":true},\"s\":[\"x\",\"y\"]}");
    Json assigned;
    assigned = json;
    const Json& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.getSerialization(false), json.getSerialization(false));
}

// Every operation by key also takes the key as a pointer and a length, and uses that many bytes.
TEST_F(PixvoJson, KeysGivenByPointerAndLengthUseExactlyThatLength) {
    const char keys[] = "abcdefgh+";
    Json nested("{\"k\":1}");
    Json json;
    json.putString(keys, 1, "text+", 4);
    json.putBool(keys + 1, 1, true);
    json.putInt64(keys + 2, 1, 5);
    json.putDouble(keys + 3, 1, 0.5);
    json.putJson(keys + 4, 1, nested);
    json.putStringArray(keys + 5, 1, {"x"});
    json.putJsonArray(keys + 6, 1, {nested});
    json.putInt64(keys + 7, 1, 1);
    json.erase(keys + 7, 1);
    EXPECT_EQ(json.getSerialization(false),
              "{\"a\":\"text\",\"b\":true,\"c\":5,\"d\":0.5,\"e\":{\"k\":1},"
              "\"f\":[\"x\"],\"g\":[{\"k\":1}]}");
    EXPECT_TRUE(json.isExist(keys, 1));
    EXPECT_FALSE(json.isExist(keys, 2));
    EXPECT_EQ(json.getString(keys, 1), "text");
    EXPECT_TRUE(json.getBool(keys + 1, 1));
    EXPECT_EQ(json.getInt64(keys + 2, 1), 5);
    EXPECT_EQ(json.getDouble(keys + 3, 1), 0.5);
    EXPECT_EQ(json.getJson(keys + 4, 1).getInt64("k"), 1);
}

TEST_F(PixvoJson, DoublesAreWrittenWithoutTheLocale) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.5, "0.5"},
                 {-2.0, "-2"},
                 {0.1, "0.10000000000000001"},
                 {1e300, "1.0000000000000001e+300"},
                 {9007199254740992.0, "9007199254740992"},
                 {4503599627370496.0, "4503599627370496"}};
    for (const Case& c : cases) {
        Json json;
        json.putDouble("d", c.value);
        EXPECT_EQ(json.getSerialization(false), std::string("{\"d\":") + c.text + "}") << c.value;
    }
    Json json;
    EXPECT_THROW(json.putDouble("d", std::numeric_limits<double>::infinity()), std::overflow_error);
    EXPECT_THROW(json.putDouble("d", std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    EXPECT_FALSE(json.isExist("d"));
}

// Our writer's text, parsed again by the library, is equal to what was parsed.
TEST_F(PixvoJson, WrittenTextParsedAgainIsEqual) {
    const char* texts[] = {
        ("{\"version\":1,\"page\":{\"filters\":{\"Filing\":{\"path\":\"/tmp/a b/\\\"c\\\".tif\","
         "\"fileformat\":\"auto\",\"option\":{\"jpegcomp\":true,\"quality\":-5}}}}}"),
        "{\"a\":[1,2.5,-0.25,1e-7,null,true,false,\"\\u0000x\",{\"\":[]}],\"b\":{},\"c\":1.7976931348623157e308}",
        "{\"big\":9223372036854775807,\"neg\":-9223372036854775808,\"u\":\"\\u00e9\\ud83d\\ude00\"}",
    };
    for (const char* text : texts) {
        Json json(text);
        picojson::value ours;
        const std::string written = json.getSerialization(false);
        ASSERT_TRUE(picojson::parse(ours, written).empty()) << written;
        picojson::value original;
        ASSERT_TRUE(picojson::parse(original, std::string(text)).empty());
        EXPECT_TRUE(ours == original) << written;
    }
}

} // namespace
