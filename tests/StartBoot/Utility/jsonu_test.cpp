/*
 * Exercises JsonU, which turns the JSON text of a config table into a JsonTable of rows by key,
 * and writes a table back to a file. QUORV_JSON_RECORD lists the fields that are read and written,
 * and QUORV_JSON_ROW gives a row class its registered name and the fields found by name. A load
 * reads the wrapper, takes the key field from m_sKey and files the rows in text order. On a
 * failure LoadU logs and throws, while the other loads throw without that line. LoadU and
 * LoadUNoErr first rewrite the text of rows registered as "Quorvane.DRCPNAI".
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "core/file.h"
#include "support/log_capture.h"
#include "StartBoot/Utility/JsonU.h"

using core::LogType;

namespace Quorvane {
struct Sub {
    std::int32_t a = 0;
};
QUORV_JSON_RECORD(Sub, a)

struct DRItem {
    // Plain fields keep their initial value when the text has no key or a null for them, such as
    // 1.5 for m_fRate. Optional ones can also tell absent from empty, which DataAnalysis depends
    // on.
    std::int32_t m_nKey = 0;
    std::optional<std::string> m_sName;
    std::optional<std::vector<std::int32_t>> m_szIds;
    float m_fRate = 1.5f;
    std::optional<Sub> m_Sub;
    std::int64_t m_lWide = 0;
    // Left out of the record list below, so it is not part of the JSON; it stands in the row list,
    // where GetValue finds it by name.
    static inline std::int32_t s_Version = 3;
};
QUORV_JSON_RECORD(DRItem, m_nKey, m_sName, m_szIds, m_fRate, m_Sub, m_lWide)

struct Pair {
    std::int32_t a = 0;
    std::int32_t b = 0;
};
QUORV_JSON_RECORD(Pair, a, b)

// A row whose construction sets its nested record to something else than the record's own
// defaults.
struct DRBox {
    std::int32_t m_nKey = 0;
    Pair m_Inner{7, 8};
};
QUORV_JSON_RECORD(DRBox, m_nKey, m_Inner)

struct DRName {
    // Optional because it serves as a text key that a row may lack.
    std::optional<std::string> m_sId;
    std::int32_t m_nLevel = 0;
};
QUORV_JSON_RECORD(DRName, m_sId, m_nLevel)
}  // namespace Quorvane

namespace kittest {
struct Skill {
    std::int32_t id = 0;
};
QUORV_JSON_RECORD(Skill, id)
struct MonsterAi {
    std::int32_t m_nKey = 0;
    std::optional<std::vector<Skill>> m_szBossSkillModelList;
};
QUORV_JSON_RECORD(MonsterAi, m_nKey, m_szBossSkillModelList)
struct OtherAi {
    // Same fields as MonsterAi. Only the registered name differs, so any difference in how the two
    // load comes from that name.
    std::int32_t m_nKey = 0;
    std::optional<std::vector<Skill>> m_szBossSkillModelList;
};
QUORV_JSON_RECORD(OtherAi, m_nKey, m_szBossSkillModelList)
}  // namespace kittest

// The quoted name is what converters, "$type" and the monster-AI rewrite go by, not the C++ name:
// kittest::MonsterAi counts as Quorvane.DRCPNAI.
QUORV_JSON_ROW(Quorvane::DRItem, "Quorvane.DRItem", m_nKey, m_sName, m_szIds, m_fRate, m_Sub, m_lWide, s_Version)
QUORV_JSON_ROW(Quorvane::DRName, "Quorvane.DRName", m_sId, m_nLevel)
QUORV_JSON_ROW(Quorvane::DRBox, "Quorvane.DRBox", m_nKey, m_Inner)
QUORV_JSON_ROW(kittest::MonsterAi, "Quorvane.DRCPNAI", m_nKey, m_szBossSkillModelList)
QUORV_JSON_ROW(kittest::OtherAi, "Quorvane.DROtherAI", m_nKey, m_szBossSkillModelList)

using Quorvane::DRItem;
using Quorvane::DRName;

namespace {

using ItemTable = JsonTable<std::int32_t, DRItem>;

// Puts rows, given as JSON objects joined by commas, into a wrapper. Both arguments are pasted in
// without escaping, and empty rows give an empty list, not an absent one.
std::string Items(const std::string& key, const std::string& rows) {
    return R"({"m_sClass":"DRItem","m_sKey":")" + key + R"(","m_szItems":[)" + rows + "]}";
}

// Runs the call and returns the text of its exception, so that a test can search for part of a
// message. Exceptions not derived from std::exception pass through.
template <class F>
std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(JsonU, EveryLoadKeysRowsInTextOrder) {
    const std::string text = Items("m_nKey", R"({"m_nKey":3,"m_sName":"c","m_fRate":null},{"m_nKey":1,"m_szIds":[4,5],"extra":1},{"m_nKey":2})");
    // One signature for all four loads, so that the same checks run against each.
    const std::vector<std::function<ItemTable()>> loads = {
        [&] { return JsonU::Load<std::int32_t, DRItem>(text); },
        [&] { return JsonU::LoadMulU<std::int32_t, DRItem>(text); },
        [&] { return JsonU::LoadU<std::int32_t, DRItem>(text); },
        [&] { return JsonU::LoadUNoErr<std::int32_t, DRItem>(text); },
    };
    for (const auto& load : loads) {
        testsupport::LogCapture log;
        const ItemTable table = load();
        std::vector<int> keys;
        // Walks the table in its own order; 3, 1, 2 is the order of the text, not sorted by key.
        for (const auto& [k, row] : table) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<int>{3, 1, 2}));
        EXPECT_EQ(table.at(3).m_sName, std::optional<std::string>("c"));
        EXPECT_EQ(table.at(3).m_fRate, 1.5f);  // null keeps the value of construction
        EXPECT_EQ(table.at(1).m_szIds, (std::optional<std::vector<int>>{{4, 5}}));
        EXPECT_FALSE(table.at(2).m_sName.has_value());
        EXPECT_TRUE(log.Entries().empty());
    }
}

TEST(JsonU, RepeatedKeyNamesThePositionOfTheSecondRow) {
    const std::string text = Items("m_nKey", R"({"m_nKey":7},{"m_nKey":1},{"m_nKey":2},{"m_nKey":3},{"m_nKey":7})");
    testsupport::LogCapture log;
    EXPECT_THROW((JsonU::LoadU<std::int32_t, DRItem>(text)), JsonUError);
    const auto errors = log.Of(LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    // The second row with key 7 is the fifth one, so its index 4 stands right before the class
    // name: "4DRItem".
    EXPECT_TRUE(errors[0].message.starts_with("当前配表数据有误，配表序列化失败,  4DRItem error msg:An item with the same key has already been added. Key: 7\n"))
        << errors[0].message;
    EXPECT_TRUE(errors[0].message.ends_with("JsonUError"));

    log.Clear();
    // The same repeated key fails these three loads as well, but they leave the log empty.
    EXPECT_THROW((JsonU::LoadUNoErr<std::int32_t, DRItem>(text)), JsonUError);
    EXPECT_THROW((JsonU::LoadMulU<std::int32_t, DRItem>(text)), JsonUError);
    EXPECT_THROW((JsonU::Load<std::int32_t, DRItem>(text)), JsonUError);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(JsonU, UnreadableTextAndMissingWrapper) {
    testsupport::LogCapture log;
    EXPECT_THROW((JsonU::LoadU<std::int32_t, DRItem>("{not json")), std::exception);
    ASSERT_EQ(log.Size(), 1u);
    // The text fails before a row is reached, so the position in front of the class name is still
    // 0.
    EXPECT_TRUE(log.Entries()[0].message.starts_with("当前配表数据有误，配表序列化失败,  0DRItem error msg:"));
    log.Clear();
    EXPECT_THROW((JsonU::LoadMulU<std::int32_t, DRItem>("{not json")), std::exception);
    EXPECT_THROW((JsonU::LoadUNoErr<std::int32_t, DRItem>("{not json")), std::exception);
    EXPECT_TRUE(log.Entries().empty());

    // No wrapper, or no row list: an empty table with a line, or silently; Load fails.
    for (const std::string text : {"null", R"({"m_sKey":"m_nKey"})"}) {
        log.Clear();
        EXPECT_TRUE((JsonU::LoadMulU<std::int32_t, DRItem>(text)).empty());
        EXPECT_TRUE((JsonU::LoadU<std::int32_t, DRItem>(text)).empty());
        EXPECT_TRUE((JsonU::LoadUNoErr<std::int32_t, DRItem>(text)).empty());
        // Three calls but two lines: LoadMulU and LoadU log one each, LoadUNoErr none.
        ASSERT_EQ(log.Size(), 2u);
        EXPECT_EQ(log.Entries()[0].message, "JSON反序列化失败: jsonWarp为null");
        EXPECT_EQ(log.Entries()[1].message, "JSON反序列化失败: jsonWarp为null");
        EXPECT_THROW((JsonU::Load<std::int32_t, DRItem>(text)), JsonUError);
    }
    log.Clear();
    // A row list that is present but empty is a valid table and is not reported.
    EXPECT_TRUE((JsonU::LoadU<std::int32_t, DRItem>(Items("m_nKey", ""))).empty());
    EXPECT_TRUE(log.Entries().empty());
}

TEST(JsonU, TextKeysAbsentAreSkippedExceptByLoad) {
    const std::string text =
        R"({"m_sKey":"m_sId","m_szItems":[{"m_sId":"a"},{"m_sId":null,"m_nLevel":2},{"m_nLevel":3},{"m_sId":"b"}]})";
    // Four rows, of which the second has a null key and the third none. Both count as absent,
    // which leaves "a" and "b".
    EXPECT_EQ((JsonU::LoadMulU<std::string, DRName>(text)).size(), 2u);
    EXPECT_EQ((JsonU::LoadU<std::string, DRName>(text)).size(), 2u);
    EXPECT_EQ((JsonU::LoadUNoErr<std::string, DRName>(text)).size(), 2u);
    EXPECT_NE(ErrorOf([&] { JsonU::Load<std::string, DRName>(text); }).find("holds no value"), std::string::npos);
}

TEST(JsonU, KeysOfAnotherTypeOrFieldFail) {
    testsupport::LogCapture log;
    // A 64-bit field does not key a 32-bit table, and an integer field no text table.
    const std::string wide = Items("m_lWide", R"({"m_lWide":1})");
    // The types have to match exactly: the value 1 would fit into 32 bits, but the 64-bit field is
    // refused all the same.
    EXPECT_NE(ErrorOf([&] { JsonU::LoadMulU<std::int32_t, DRItem>(wide); }).find("key type"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { JsonU::LoadMulU<std::string, DRItem>(Items("m_nKey", R"({"m_nKey":1})")); }).find("key type"),
              std::string::npos);
    EXPECT_TRUE(log.Entries().empty());

    // A key field the row class lacks: one line per row, then an integer key fails.
    const std::string missing = Items("m_nNope", R"({"m_nKey":1},{"m_nKey":2})");
    EXPECT_THROW((JsonU::LoadMulU<std::int32_t, DRItem>(missing)), JsonUError);
    // Two rows lack the field, but the first already fails the load, because an integer key cannot
    // be absent. The second row is not reached.
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "field m_nNope not found.");
    log.Clear();
    // With a text key the rows without a value are skipped instead, so both are visited and each
    // logs its line.
    EXPECT_TRUE((JsonU::LoadMulU<std::string, DRName>(R"({"m_sKey":"x","m_szItems":[{},{}]})")).empty());
    EXPECT_EQ(log.Size(), 2u);
}

TEST(JsonU, LoadMulUKeyFieldOverridesTheWrapper) {
    const std::string text = R"({"m_sKey":"m_nLevel","m_szItems":[{"m_sId":"a","m_nLevel":1},{"m_sId":"b","m_nLevel":2}]})";
    const auto byLevel = JsonU::LoadMulU<std::int32_t, DRName>(text);
    EXPECT_TRUE(byLevel.Contains(2));
    // The second argument wins over the m_sKey of the wrapper, so the same text is now keyed by
    // m_sId.
    const auto byId = JsonU::LoadMulU<std::string, DRName>(text, "m_sId");
    EXPECT_EQ(byId.at("b").m_nLevel, 2);
}

TEST(JsonU, GetValueReadsInstanceAndStaticFields) {
    DRItem row;
    row.m_nKey = 9;
    EXPECT_EQ(std::any_cast<std::int32_t>(JsonU::GetValue(&row, "m_nKey")), 9);
    EXPECT_EQ(std::any_cast<std::int32_t>(JsonU::GetValue(&row, "s_Version")), 3);
    // An absent optional gives an empty any, just as an unknown field does below, so the result
    // alone does not tell the two apart.
    EXPECT_FALSE(JsonU::GetValue(&row, "m_sName").has_value());
    testsupport::LogCapture log;
    // Field names are case-sensitive; a wrong one gives a log line and an empty result, whereas a
    // null instance throws.
    EXPECT_FALSE(JsonU::GetValue(&row, "M_NKEY").has_value());
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "field M_NKEY not found.");
    EXPECT_THROW(JsonU::GetValue<DRItem>(nullptr, "m_nKey"), JsonUError);
}

TEST(JsonU, MonsterAiSingleModuleIsReadAsAnArray) {
    // Row one holds a lone object where a list belongs, row two does so without an m_nKey, row
    // three has a proper list, and the fourth element is plain text.
    const std::string text =
        R"({"m_sKey":"m_nKey","m_szItems":[{"m_nKey":11,"m_szBossSkillModelList":{"id":5}},)"
        R"({"m_szBossSkillModelList":{"id":6}},{"m_nKey":13,"m_szBossSkillModelList":[{"id":7},{"id":8}]},"odd"]})";
    testsupport::LogCapture log;
    // The last element is no object: the rewrite skips it and the reader then fails on it.
    EXPECT_THROW((JsonU::LoadUNoErr<std::int32_t, kittest::MonsterAi>(text)), std::exception);
    const auto errors = log.Of(LogType::Error);
    // One line for each row that was wrapped, the second with "unknown" in place of the absent
    // key. The row with a proper list is not reported. These lines appear even under LoadUNoErr,
    // which does not log its own failures.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message, "MonsterAI m_szBossSkillModelList 使用了单模块简写格式，已自动按数组兼容。AIId=11，如果需要多个出招模块请在配表中使用数组。");
    EXPECT_EQ(errors[1].message, "MonsterAI m_szBossSkillModelList 使用了单模块简写格式，已自动按数组兼容。AIId=unknown，如果需要多个出招模块请在配表中使用数组。");

    log.Clear();
    const std::string good = R"({"m_sKey":"m_nKey","m_szItems":[{"m_nKey":11,"m_szBossSkillModelList":{"id":5}},)"
                             R"({"m_nKey":13,"m_szBossSkillModelList":[{"id":7},{"id":8}]}]})";
    const auto table = JsonU::LoadU<std::int32_t, kittest::MonsterAi>(good);
    ASSERT_EQ(table.size(), 2u);
    ASSERT_TRUE(table.at(11).m_szBossSkillModelList);
    // The lone object {"id":5} has become a list with one element.
    ASSERT_EQ(table.at(11).m_szBossSkillModelList->size(), 1u);
    EXPECT_EQ((*table.at(11).m_szBossSkillModelList)[0].id, 5);
    EXPECT_EQ(table.at(13).m_szBossSkillModelList->size(), 2u);
    EXPECT_EQ(log.Size(), 1u);

    // Another row class reads the same text unchanged: the object is no list.
    log.Clear();
    // OtherAi has the same fields, so this failure shows that the rewrite is chosen by the
    // registered row name.
    EXPECT_THROW((JsonU::LoadUNoErr<std::int32_t, kittest::OtherAi>(good)), jsonmap::Error);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(JsonU, MonsterAiRewriteFailureLoadsTheTextUnchanged) {
    testsupport::LogCapture log;
    EXPECT_THROW((JsonU::LoadUNoErr<std::int32_t, kittest::MonsterAi>("[1,2]")), std::exception);
    // The root is an array, so the rewrite finds no wrapper and logs that; the exception then
    // comes from loading the original text.
    ASSERT_GE(log.Size(), 1u);
    EXPECT_TRUE(log.Entries()[0].message.starts_with("MonsterAI m_szBossSkillModelList 简写格式兼容失败，请检查配置。error msg:"));
}

// Converter for one field of one row class. A load asks CanConvert with the registered class name
// and the field name, hands the raw JSON value of a match to ReadJson, and reads the field from
// what that returns.
struct UpperName : JsonConverter {
    bool CanConvert(std::string_view rowClass, std::string_view field) const override {
        return rowClass == "Quorvane.DRItem" && field == "m_sName";
    }
    // The result is JSON again, not the C++ value, so it must be readable as the field's type: the
    // number 42 becomes the text "N42", which fits m_sName. Throwing here fails the whole load.
    jsonmap::Json ReadJson(const jsonmap::Json& value) const override {
        if (!value.is_number()) throw JsonUError("m_sName: a number was expected");
        return "N" + value.dump();
    }
};

TEST(JsonU, ConvertersAndTypeNames) {
    const JsonConverters converters{std::make_shared<UpperName>()};
    const auto table = JsonU::LoadU<std::int32_t, DRItem>(Items("m_nKey", R"({"m_nKey":1,"m_sName":42})"), &converters);
    EXPECT_EQ(table.at(1).m_sName, std::optional<std::string>("N42"));
    testsupport::LogCapture log;
    // LoadU treats the converter's exception like a reading error: it logs the message with the
    // row position and passes the same exception type on.
    EXPECT_THROW((JsonU::LoadU<std::int32_t, DRItem>(Items("m_nKey", R"({"m_nKey":1,"m_sName":"x"})"), &converters)),
                 JsonUError);
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_NE(log.Entries()[0].message.find("0DRItem error msg:m_sName: a number was expected"), std::string::npos);

    // Type names: known classes are read, "$values" unwrap; an unknown name fails.
    JsonU::RegisterTypeName("Quorvane.Sub");
    // The part after the comma in "Quorvane.DRItem, Game" does not count, and that name needs no
    // registration of its own here. The list carries the name of a row class and still loads as
    // integers: a "$type" has to be known, but it does not choose the C++ type.
    const auto typed = JsonU::LoadMulU<std::int32_t, DRItem>(Items(
        "m_nKey", R"({"$type":"Quorvane.DRItem, Game","m_nKey":1,"m_Sub":{"$type":"Quorvane.Sub","a":4},)"
                  R"("m_szIds":{"$type":"Quorvane.DRItem","$values":[1,2]}})"));
    EXPECT_EQ(typed.at(1).m_Sub->a, 4);
    EXPECT_EQ(typed.at(1).m_szIds->size(), 2u);
    EXPECT_NE(ErrorOf([] { JsonU::LoadMulU<std::int32_t, DRItem>(Items("m_nKey", R"({"$type":"Evil.Thing","m_nKey":1})")); })
                  .find("Evil.Thing"),
              std::string::npos);
}

// Assembly parts go, also inside generic arguments, so qualified and generic names resolve.
TEST(JsonU, GenericAndAssemblyQualifiedTypeNamesResolve) {
    // A name is cut at the first comma outside brackets, and each argument in double brackets is
    // cut the same way at every depth. In single brackets a comma separates arguments, so "[Ns.A,
    // Ns.B]" keeps both and loses just the blank. "[,]" is the rank of an array and stays as it
    // is.
    const struct { const char* name; const char* classPart; } cases[] = {
        {"Quorvane.Sub", "Quorvane.Sub"},
        {" Quorvane.Sub , Game, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null", "Quorvane.Sub"},
        {"System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=4.0.0.0]], mscorlib",
         "System.Collections.Generic.List`1[[System.Int32]]"},
        {"Ns.Map`2[[Ns.A, Game],[Ns.List`1[[Ns.B, Game]], Game]], Game", "Ns.Map`2[[Ns.A],[Ns.List`1[[Ns.B]]]]"},
        {"Ns.Map`2[Ns.A, Ns.B]", "Ns.Map`2[Ns.A,Ns.B]"},
        {"System.Int32[], mscorlib", "System.Int32[]"},
        {"System.Int32[,]", "System.Int32[,]"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonU::ClassPartOfTypeName(c.name), c.classPart) << c.name;

    JsonU::RegisterTypeName("Quorvane.Sub");
    // Registered without a version, while the text below carries version, culture and token. Both
    // shrink to the same class part, so they match.
    JsonU::RegisterTypeName("System.Collections.Generic.List`1[[System.Int32, mscorlib]], mscorlib");
    const auto typed = JsonU::LoadMulU<std::int32_t, DRItem>(Items(
        "m_nKey",
        R"({"$type":"Quorvane.DRItem, Game, Version=1.0.0.0","m_nKey":1,)"
        R"("m_Sub":{"$type":"Quorvane.Sub, Game, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null","a":4},)"
        R"("m_szIds":{"$type":"System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=4.0.0.0, )"
        R"(Culture=neutral, PublicKeyToken=b77a5c561934e089]], mscorlib","$values":[1,2]}})"));
    ASSERT_TRUE(typed.Contains(1));
    EXPECT_EQ(typed.at(1).m_Sub->a, 4);
    EXPECT_EQ(typed.at(1).m_szIds, (std::vector<std::int32_t>{1, 2}));

    // A generic argument of no known class fails the load, named without its assembly.
    const std::string error = ErrorOf([] {
        JsonU::LoadMulU<std::int32_t, DRItem>(Items(
            "m_nKey", R"({"m_nKey":1,"m_szIds":{"$type":"System.Collections.Generic.List`1[[Evil.Thing, Game]], )"
                      R"(mscorlib","$values":[1]}})"));
    });
    EXPECT_NE(error.find("'System.Collections.Generic.List`1[[Evil.Thing]]'"), std::string::npos) << error;
}

// A nested record in the text replaces the one the row was built with; an absent or null one
// keeps it.
TEST(JsonU, NestedRecordReplacesTheConstructedOne) {
    const std::string text =
        R"({"m_sKey":"m_nKey","m_szItems":[{"m_nKey":1,"m_Inner":{"a":1}},{"m_nKey":2},{"m_nKey":3,"m_Inner":null}]})";
    auto check = [](const JsonTable<std::int32_t, Quorvane::DRBox>& table) {
        // ASSERT_EQ returns from this lambda only: a wrong count skips the at() calls below, and
        // the next load is still checked.
        ASSERT_EQ(table.size(), 3u);
        EXPECT_EQ(table.at(1).m_Inner.a, 1);
        // The text gives only a, so b is 0 from Pair itself and not the 8 that DRBox sets: the
        // nested record is built anew, not merged into the old one.
        EXPECT_EQ(table.at(1).m_Inner.b, 0);
        EXPECT_EQ(table.at(2).m_Inner.a, 7);
        EXPECT_EQ(table.at(2).m_Inner.b, 8);
        EXPECT_EQ(table.at(3).m_Inner.b, 8);
    };
    check(JsonU::LoadMulU<std::int32_t, Quorvane::DRBox>(text));
    check(JsonU::LoadU<std::int32_t, Quorvane::DRBox>(text));
    check(JsonU::LoadUNoErr<std::int32_t, Quorvane::DRBox>(text));
}

TEST(JsonU, SaveWritesLogAndFileWithByteOrderMark) {
    std::random_device rd;
    // The random number keeps runs at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() / ("quorv-jsonu-" + std::to_string(rd()) + ".json");
    JsonWarp<DRName> warp;
    warp.m_sClass = "DRName";
    warp.m_sKey = "m_sId";
    warp.m_szItems = std::vector<DRName>{{std::string("名"), 2}};
    testsupport::LogCapture log;
    JsonU::Save(path.string(), warp);
    // Written without blanks and in the order the fields are listed, not sorted: m_sId comes
    // before m_nLevel.
    const std::string json = R"({"m_sClass":"DRName","m_sKey":"m_sId","m_szItems":[{"m_sId":"名","m_nLevel":2}]})";
    ASSERT_EQ(log.Size(), 2u);
    // The JSON text itself goes to the log as an error entry ahead of the write; the success line
    // follows only after it.
    EXPECT_EQ(log.Entries()[0].type, LogType::Error);
    EXPECT_EQ(log.Entries()[0].message, json);
    EXPECT_EQ(log.Entries()[1].type, LogType::Log);
    EXPECT_EQ(log.Entries()[1].message, "保存成功");
    // The three bytes EF BB BF are the UTF-8 byte order mark; code that reads the file back has to
    // expect them before the first brace.
    EXPECT_EQ(core::ReadWholeFile(path), "\xEF\xBB\xBF" + json);
    std::filesystem::remove(path);

    log.Clear();
    // The directory is missing, so the write fails after the JSON has been logged and before
    // success is reported.
    EXPECT_THROW(JsonU::Save("/nonexistent-dir/x/y.json", warp), std::runtime_error);
    ASSERT_EQ(log.Size(), 1u);  // the JSON line only, no success line
}

TEST(JsonU, DataAnalysisFillsOnlyAbsentFieldsOfKnownTypes) {
    DRItem row;
    row.m_fRate = 2.5f;
    // Changes the row in place: absent text becomes "" and an absent list an empty one, while the
    // nested record stays absent because its type is not among those filled. m_fRate already holds
    // 2.5 and keeps it.
    JsonU::DataAnalysis(row);
    EXPECT_EQ(row.m_sName, std::optional<std::string>(""));
    EXPECT_EQ(row.m_szIds, (std::optional<std::vector<int>>{std::vector<int>{}}));
    EXPECT_EQ(row.m_fRate, 2.5f);
    EXPECT_FALSE(row.m_Sub.has_value());
    DRItem kept;
    kept.m_sName = "k";
    // A value that is present stays, and the call also returns the record, so it can be used in an
    // expression.
    EXPECT_EQ(JsonU::DataAnalysis(kept).m_sName, std::optional<std::string>("k"));
}

}  // namespace

// Builds that many nested empty arrays: a depth of 3 gives "[[[]]]".
std::string DeepArray(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Tables nested past the reader's limit fail like unreadable text; nothing walks them deeper.
TEST(JsonU, NestingPastTheLimitFailsTheLoad) {
    // The first depth equals the limit by itself, but wrapper, row list and row add three levels
    // around it, which takes 200 to 203. The second checks that extreme nesting fails in the same
    // way. The arrays sit under a key that no field has, so ignored values count towards the depth
    // too.
    const std::string depths[] = {DeepArray(jsonmap::MaxNestingDepth), DeepArray(30000)};
    for (const auto& deep : depths) {
        const std::string text = Items("m_nKey", R"({"m_nKey":1,"unknown":)" + deep + "}");
        testsupport::LogCapture log;
        EXPECT_THROW((JsonU::LoadU<std::int32_t, DRItem>(text)), jsonmap::Error);
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_TRUE(log.Entries()[0].message.starts_with(
            "当前配表数据有误，配表序列化失败,  0DRItem error msg:unreadable JSON: nested deeper than 200 levels"))
            << log.Entries()[0].message;
        EXPECT_THROW((JsonU::LoadMulU<std::int32_t, DRItem>(text)), jsonmap::Error);
        EXPECT_THROW((JsonU::Load<std::int32_t, DRItem>(text)), jsonmap::Error);

        // The monster-AI rewrite reads the text first: its failure is logged, then the load fails.
        log.Clear();
        const std::string ai = R"({"m_sKey":"m_nKey","m_szItems":[{"m_nKey":1,"m_szBossSkillModelList":{"id":1,"x":)" +
                               deep + "}}]}";
        EXPECT_THROW((JsonU::LoadUNoErr<std::int32_t, kittest::MonsterAi>(ai)), jsonmap::Error);
        // The single line comes from the rewrite; LoadUNoErr adds none for its own failure.
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_EQ(log.Entries()[0].message,
                  "MonsterAI m_szBossSkillModelList 简写格式兼容失败，请检查配置。error msg:unreadable JSON: nested "
                  "deeper than 200 levels");
    }
    // Within the limit (the rewrite adds one level) the table loads.
    const std::string fits = DeepArray(jsonmap::MaxNestingDepth - 8);
    testsupport::LogCapture log;
    // 200 - 8 gives 192 levels. Wrapper, row list, row and module object add four and the array
    // put in by the rewrite a fifth, so 197 stays under the limit.
    const auto table = JsonU::LoadU<std::int32_t, kittest::MonsterAi>(
        R"({"m_sKey":"m_nKey","m_szItems":[{"m_nKey":1,"m_szBossSkillModelList":{"id":1,"x":)" + fits + "}}]}");
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ((*table.at(1).m_szBossSkillModelList)[0].id, 1);
}
