#include "json/jsonmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace demo {

enum class Net { Wifi = 1, Cellular = 2, Off = -1 };

struct Item {
    std::string name;
    int count = 0;
};
QUORV_JSON_RECORD(Item, name, count)

struct Service {
    std::string abPath = "default/path";
    bool isDebug = true;
    int major = 0;
    std::uint16_t port = 8080;
    double ratio = 0.5;
    float scale = 1;
    Net net = Net::Wifi;
    std::vector<std::string> whiteList;
    std::vector<Item> items;
    Item main;
    std::optional<int> limit;
    std::map<std::string, int> levels;
    jsonmap::Json extra;
};
QUORV_JSON_RECORD(Service, abPath, isDebug, major, port, ratio, scale, net, whiteList, items, main, limit, levels, extra)

struct Ints {
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
};
QUORV_JSON_RECORD(Ints, i8, u8, i16, u32, i64, u64)

struct Empty {};
QUORV_JSON_RECORD(Empty)

}  // namespace demo

using demo::Service;

TEST(JsonMap, AbsentUnknownAndNullKeysKeepDefaults) {
    auto s = jsonmap::Parse<Service>(R"({"major": 3, "unknown": {"deep": [1, 2]}, "abPath": null, "limit": null})");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->major, 3);
    EXPECT_EQ(s->abPath, "default/path");  // null reads like an absent key
    EXPECT_TRUE(s->isDebug);               // member default survives an absent key
    EXPECT_EQ(s->port, 8080);
    EXPECT_EQ(s->net, demo::Net::Wifi);
    EXPECT_FALSE(s->limit.has_value());
    EXPECT_TRUE(s->items.empty());
    EXPECT_TRUE(s->extra.is_null());
}

TEST(JsonMap, ReadsEveryFieldKind) {
    auto s = jsonmap::Parse<Service>(R"({
        "abPath": "资源/包", "isDebug": false, "major": -7, "port": 65535, "ratio": 2, "scale": 0.25,
        "net": -1, "whiteList": ["a", null, "c"], "items": [{"name": "x", "count": 2}, null, {"count": 3.0}],
        "main": {"name": "m"}, "limit": 10, "levels": {"k": 1, "j": 2}, "extra": {"any": [true]}})");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->abPath, "资源/包");
    EXPECT_FALSE(s->isDebug);
    EXPECT_EQ(s->major, -7);
    EXPECT_EQ(s->port, 65535);
    EXPECT_DOUBLE_EQ(s->ratio, 2.0);
    EXPECT_FLOAT_EQ(s->scale, 0.25f);
    EXPECT_EQ(s->net, demo::Net::Off);
    EXPECT_EQ(s->whiteList, (std::vector<std::string>{"a", "", "c"}));
    ASSERT_EQ(s->items.size(), 3u);
    EXPECT_EQ(s->items[0].name, "x");
    EXPECT_EQ(s->items[1].count, 0);
    EXPECT_EQ(s->items[2].count, 3);
    EXPECT_EQ(s->main.name, "m");
    EXPECT_EQ(s->limit, 10);
    EXPECT_EQ(s->levels, (std::map<std::string, int>{{"j", 2}, {"k", 1}}));
    EXPECT_EQ(s->extra.dump(), R"({"any":[true]})");
}

TEST(JsonMap, IntegerBoundaries) {
    auto ints = jsonmap::Parse<demo::Ints>(
        R"({"i8": -128, "u8": 255, "i16": 32767, "u32": 4294967295, "i64": -9223372036854775808, "u64": 18446744073709551615})");
    ASSERT_TRUE(ints.has_value());
    EXPECT_EQ(ints->i8, -128);
    EXPECT_EQ(ints->u8, 255);
    EXPECT_EQ(ints->i16, 32767);
    EXPECT_EQ(ints->u32, 4294967295u);
    EXPECT_EQ(ints->i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(ints->u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(jsonmap::Parse<demo::Ints>(R"({"i64": -9.2233720368547758e18})")->i64, std::numeric_limits<std::int64_t>::min());
}

TEST(JsonMap, WrongValuesAreErrorsNamingTheField) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {R"({"major": "3"})", "field 'major': expected an integer, got string"},
        {R"({"major": 1.5})", "field 'major': expected an integer, got number"},
        {R"({"major": 2147483648})", "field 'major': number 2147483648 out of range"},
        {R"({"port": -1})", "field 'port': number -1 out of range"},
        {R"({"port": 65536})", "out of range"},
        {R"({"isDebug": 1})", "field 'isDebug': expected true or false, got number"},
        {R"({"abPath": 5})", "field 'abPath': expected a string, got number"},
        {R"({"ratio": "x"})", "field 'ratio': expected a number, got string"},
        {R"({"scale": 1e300})", "field 'scale': number"},
        {R"({"net": 1.5})", "field 'net': expected an integer"},
        {R"({"whiteList": "a"})", "field 'whiteList': expected an array, got string"},
        {R"({"whiteList": ["a", 2]})", "field 'whiteList[1]': expected a string, got number"},
        {R"({"items": [{}, {"name": false}]})", "field 'items[1].name': expected a string, got boolean"},
        {R"({"main": []})", "field 'main': expected an object, got array"},
        {R"({"levels": {"k": null}})", "field 'levels.k': expected an integer, got null"},
        {R"({"limit": "no"})", "field 'limit': expected an integer, got string"},
        {R"([1, 2])", "expected an object, got array"},
        // The parser's own detail follows the prefix: where, and what it found.
        {R"({"major": 1)", "unreadable JSON: [json.exception.parse_error.101] parse error at line 1, column 12: "
                           "syntax error while parsing object - unexpected end of input; expected '}'"},
        {"", "unreadable JSON: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while "
             "parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"nul", "unreadable JSON: [json.exception.parse_error.101] parse error at line 1, column 4: syntax error "
                "while parsing value - invalid literal; last read: 'nul'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)jsonmap::Parse<Service>(c.text);
            ADD_FAILURE() << "no error";
        } catch (const jsonmap::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    const char* ints[] = {R"({"i64": 9223372036854775808})", R"({"u64": -1})", R"({"u64": 1.8446744073709552e19})",
                          R"({"i64": 9.2233720368547758e18})", R"({"u8": -0.5})", R"({"i8": 128})"};
    for (const char* text : ints) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)jsonmap::Parse<demo::Ints>(text), jsonmap::Error);
    }
}

TEST(JsonMap, NullDocumentIsNoRecord) {
    for (const char* text : {"null", "  null\n", "\t null \r\n"}) {
        EXPECT_FALSE(jsonmap::Parse<Service>(text).has_value()) << text;
        EXPECT_FALSE(jsonmap::ParseArray<demo::Item>(text).has_value()) << text;
    }
    auto list = jsonmap::ParseArray<demo::Item>(R"([{"name": "a"}, {"name": "b", "count": 4}])");
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].count, 4);
    EXPECT_TRUE(jsonmap::ParseArray<demo::Item>("[]")->empty());
    EXPECT_THROW((void)jsonmap::ParseArray<demo::Item>(R"({"name": "a"})"), jsonmap::Error);
    EXPECT_TRUE(jsonmap::Parse<demo::Empty>(R"({"a": 1})").has_value());
}

TEST(JsonMap, WritesFieldsInOrderAndReadsBack) {
    Service s;
    s.abPath = "公告";
    s.major = 2;
    s.net = demo::Net::Cellular;
    s.whiteList = {"u1"};
    s.items = {{"x", 1}};
    s.limit = 5;
    s.levels = {{"a", 1}};
    const std::string text = jsonmap::ToJsonText(s);
    EXPECT_EQ(text,
              R"({"abPath":"公告","isDebug":true,"major":2,"port":8080,"ratio":0.5,"scale":1.0,"net":2,)"
              R"("whiteList":["u1"],"items":[{"name":"x","count":1}],"main":{"name":"","count":0},"limit":5,)"
              R"("levels":{"a":1},"extra":null})");
    auto back = jsonmap::Parse<Service>(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(jsonmap::ToJsonText(*back), text);
    EXPECT_EQ(jsonmap::ToJsonText(std::vector<demo::Item>{}), "[]");
}

TEST(JsonMap, ReadIntoExistingValueAndCaseOptions) {
    Service s;
    s.major = 9;
    jsonmap::Read(jsonmap::ParseDocument(R"({"isDebug": false})"), s);
    EXPECT_EQ(s.major, 9);
    EXPECT_FALSE(s.isDebug);

    const char* text = R"({"MAJOR": 1, "Major": 2, "ISDEBUG": false})";
    auto strict = jsonmap::Parse<Service>(text);
    EXPECT_EQ(strict->major, 0);
    EXPECT_TRUE(strict->isDebug);
    auto loose = jsonmap::Parse<Service>(R"({"MAJOR": 1, "major": 2, "ISDEBUG": false})", {.ignoreCase = true});
    EXPECT_EQ(loose->major, 2);  // the exact match wins
    EXPECT_FALSE(loose->isDebug);
}

namespace {

std::string Nested(int depth, const char* open, const char* close, const char* inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

}  // namespace

TEST(JsonMap, NestingPastTheLimitIsAnErrorNotACrash) {
    const int limit = jsonmap::MaxNestingDepth;
    // At the limit a document still reads.
    EXPECT_NO_THROW((void)jsonmap::ParseDocument(Nested(limit, "[", "]")));
    EXPECT_NO_THROW((void)jsonmap::ParseDocument(Nested(limit - 1, R"({"a":)", "}", "[]")));

    struct Case { std::string text; };
    const Case cases[] = {
        {Nested(limit + 1, "[", "]")},
        {Nested(limit + 1, R"({"a":)", "}")},
        {Nested(limit, R"({"a":)", "}", "[]")},
        {Nested(30000, "[", "]")},                              // the attack's 60 KB
        {Nested(30000, "[", "")},                               // never closed
        {R"({"major": 1, "extra": )" + Nested(100000, "[", "]") + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        try {
            (void)jsonmap::Parse<Service>(c.text);
            ADD_FAILURE() << "no error";
        } catch (const jsonmap::Error& e) {
            EXPECT_NE(std::string(e.what()).find("unreadable JSON: nested deeper than 200 levels"), std::string::npos)
                << e.what();
        }
    }
    // A caller may allow less.
    EXPECT_THROW((void)jsonmap::ParseDocument(Nested(3, "[", "]"), 2), jsonmap::Error);
}

// The document is what the library's own ordered reader makes of the same text: key order,
// a repeated key in its first place with its last value, numbers, texts, nesting.
TEST(JsonMap, DocumentMatchesTheLibraryReader) {
    std::string manyKeys = "{";
    std::string manyRepeated = "{";
    for (int i = 0; i < 300; ++i) {
        // Keys out of sorted order, so an order kept by sorting would show.
        manyKeys += (i ? "," : "") + std::string("\"k") + std::to_string((i * 7919) % 300) + "\":" + std::to_string(i);
        manyRepeated += (i ? "," : "") + std::string("\"r") + std::to_string(i % 40) + "\":[" + std::to_string(i) + "]";
    }
    manyKeys += "}";
    manyRepeated += "}";
    const std::string texts[] = {
        R"({"b": 1, "a": 2, "c": {"z": [1, 2.5, "x", null, true], "y": {}}})",
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": {"x": 1}, "b": 2, "a": [4]})",
        R"([{"k": 1, "k": {"deep": [1]}}, {"k": 2}])",
        R"({"n": -9223372036854775808, "u": 18446744073709551615, "f": 1e-300, "s": "\u516c\u544a"})",
        R"("only a text")",
        "  42 ",
        manyKeys,
        manyRepeated,
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        const jsonmap::Json ours = jsonmap::ParseDocument(text);
        const jsonmap::Json theirs = jsonmap::Json::parse(text);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.dump(), theirs.dump());  // dump shows the key order as well
    }
}

TEST(JsonMap, LargeMapsAndObjectsKeepTheirOrder) {
    std::map<std::string, int> levels;
    for (int i = 0; i < 2000; ++i) levels["key" + std::to_string(i)] = i;
    Service s;
    s.levels = levels;
    const std::string text = jsonmap::ToJsonText(s);
    auto back = jsonmap::Parse<Service>(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->levels, levels);
    const jsonmap::Json written = jsonmap::ToJson(levels);
    ASSERT_EQ(written.size(), levels.size());
    auto it = written.begin();
    for (const auto& [k, v] : levels) {
        EXPECT_EQ(it.key(), k);
        EXPECT_EQ(it.value(), v);
        ++it;
    }
}
