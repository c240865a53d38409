#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/log_capture.h"
#include "Scripts/RKGameKit/RKLog.h"

using RKGameKit::RKCallerMember;
using RKGameKit::RKLog;
using core::LogType;

namespace {

struct Widget {
    int line = 0;
    void Init() {
        line = __LINE__ + 1;
        RKLog::Log("ready");
    }
};

}  // namespace

TEST(RKLog, CallSiteLocationIsFilledIn) {
    testsupport::LogCapture log;
    Widget w;
    w.Init();
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].type, LogType::Log);
    EXPECT_EQ(log.Entries()[0].message, std::string(__FILE__) + "|Init:" + std::to_string(w.line) + "|ready");
}

TEST(RKLog, LevelsAndFormats) {
    testsupport::LogCapture log;
    RKLog::Log("a", "F", "M", 1);
    RKLog::Log_Red("b", "F", "M", 2);
    RKLog::Warning("c", "F", "M", -3);
    RKLog::Error("load failed", "Assets\\Scripts\\RKGameKit\\BasicEntity", "OnShow", 117);
    RKLog::Log_Red("", "F", "M", 5);
    RKLog::Log("", "F", "M", 6);
    RKLog::Log("x|y:z\nw", "F", "M", 7);
    ASSERT_EQ(log.Size(), 7u);
    EXPECT_EQ(log.Entries()[0].message, "F|M:1|a");
    EXPECT_EQ(log.Entries()[0].type, LogType::Log);
    EXPECT_EQ(log.Entries()[1].message, "F|M:2|<color=red>b</color>");
    EXPECT_EQ(log.Entries()[1].type, LogType::Log);
    EXPECT_EQ(log.Entries()[2].message, "F|M:-3|c");
    EXPECT_EQ(log.Entries()[2].type, LogType::Warning);
    EXPECT_EQ(log.Entries()[3].message, "Assets\\Scripts\\RKGameKit\\BasicEntity|OnShow:117|load failed");
    EXPECT_EQ(log.Entries()[3].type, LogType::Error);
    EXPECT_EQ(log.Entries()[4].message, "F|M:5|<color=red></color>");
    EXPECT_EQ(log.Entries()[5].message, "F|M:6|");
    EXPECT_EQ(log.Entries()[6].message, "F|M:7|x|y:z\nw");
}

// A test's body is the member "TestBody" of the class its TEST line makes.
TEST(RKLog, ExplicitFileKeepsCallSiteMemberAndLine) {
    testsupport::LogCapture log;
    const int line = __LINE__ + 1;
    RKLog::Warning("m", "X");
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "X|TestBody:" + std::to_string(line) + "|m");
}

// Every location argument may be passed as the texts a caller holds.
TEST(RKLog, ExplicitLocationFromHeldTexts) {
    testsupport::LogCapture log;
    const std::string file = "Assets\\Scripts\\Hero";
    const std::string member = "OnDamage";
    RKLog::Error("hit", file, member, 42);
    RKLog::Log("temporary", std::string("F") + "2", std::string("Set") + "Hp", 7);
    ASSERT_EQ(log.Size(), 2u);
    EXPECT_EQ(log.Entries()[0].message, "Assets\\Scripts\\Hero|OnDamage:42|hit");
    EXPECT_EQ(log.Entries()[1].message, "F2|SetHp:7|temporary");
}

TEST(RKLog, ExceptionWritesTheEntryAlone) {
    testsupport::LogCapture log;
    RKLog::Exception(std::runtime_error("boom"), "F", "M", 9);
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].type, LogType::Exception);
    EXPECT_EQ(log.Entries()[0].message.find("F|"), std::string::npos);
    EXPECT_NE(log.Entries()[0].message.find("boom"), std::string::npos);
}

TEST(RKLog, ShortMemberNames) {
    const struct { const char* signature; const char* name; } cases[] = {
        {"void RKGameKit::BasicEntity::OnShow(std::any)", "OnShow"},
        {"void Init()", "Init"},
        {"std::vector<int> ns::A<std::map<int, int> >::Get(int) const", "Get"},
        {"bool ns::Logic::Visible(bool)", "Visible"},
        {"void F<T>::Run() [with T = int]", "Run"},
        {"int* ns::Pool::Make(const char*)", "Make"},
        {"void ns::C::operator()(int)", "operator()"},
        {"main", "main"},
    };
    for (const auto& c : cases) EXPECT_EQ(RKCallerMember::ShortName(c.signature), c.name) << c.signature;
}
