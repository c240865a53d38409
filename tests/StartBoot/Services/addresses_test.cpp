/*
 * Checks how NetworkURL turns the server entries and notice paths of one ServiceData record into
 * addresses. The fixture hands the record to NetworkURL and pins the clock, so a test fills the
 * record through its own pointer and then calls the static getters, which read the same object.
 * The notice getters and GetCDNURL take the network type as an argument, while the login, register
 * and web getters use the current type. That type, the record and the clock outlive a test, so the
 * fixture puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>

#include "StartBoot/NetworkURL.h"
#include "StartBoot/ServiceData.h"
#include "core/time.h"
#include "support/log_capture.h"

using RKGameKit::ENetWorkType;
using RKGameKit::NetworkURL;
using StartBoot::ServerUrl;
using StartBoot::ServiceData;

namespace {

constexpr double Now = 1700000000.75;  // the "v" value is the whole second: 1700000000

class Addresses : public ::testing::Test {
protected:
    void SetUp() override {
        core::SetWallClockForTesting(Now);
        record = std::make_shared<ServiceData>();
        NetworkURL::SetServiceDataForTesting(record);
    }
    void TearDown() override {
        NetworkURL::SetServiceDataForTesting(nullptr);
        NetworkURL::SetNetWorkType(ENetWorkType::Intranet);
        core::SetWallClockForTesting(std::nullopt);
    }
    // Shared with NetworkURL: what a test writes here is seen by the next getter call without
    // handing the record over again.
    std::shared_ptr<ServiceData> record;
};

}  // namespace

// Kept first: the current type of a fresh process.
TEST_F(Addresses, CurrentTypeStartsAtIntranet) {
    // Proves the start value only while no other test has run, because TearDown also sets Intranet
    // and would make this pass on its own.
    EXPECT_EQ(NetworkURL::GetNetWorkType(), ENetWorkType::Intranet);
}

TEST_F(Addresses, NoticeAddressTrimming) {
    struct Case {
        const char* cdn;
        const char* path;
        const char* expected;
    };
    // Trailing slashes of the CDN address and leading slashes or backslashes of the path go, then
    // one slash joins the two. Inside the path each backslash becomes a slash and repeats are not
    // merged, so a\\b//c/d ends up as a//b//c/d. A path of separators alone shrinks to nothing but
    // still gets the slash and the version, unlike an empty path.
    const Case cases[] = {
        {"http://cdn.test//", "\\notice\\maint.json", "http://cdn.test/notice/maint.json?v=1700000000"},
        {"http://cdn.test", "/\\//a", "http://cdn.test/a?v=1700000000"},
        {"http://cdn.test/", "/\\/\\", "http://cdn.test/?v=1700000000"},
        {"http://cdn.test//", "", "http://cdn.test//"},  // empty path: address as stored, no version
        {"", "notice/a.json", ""},
        {"http://cdn.test", "a\\\\b//c/d", "http://cdn.test/a//b//c/d?v=1700000000"},
        {"http://cdn.test\\", "x?y=1", "http://cdn.test\\/x?y=1?v=1700000000"},  // backslash kept, "?" not inspected
        {"http://cdn.test", "公告/列表.json", "http://cdn.test/公告/列表.json?v=1700000000"},
    };
    for (const auto& c : cases) {
        record->serverList = {ServerUrl{ENetWorkType::External, "", c.cdn, ""}};
        record->MaintenanceNoticeConfigPath = c.path;
        EXPECT_EQ(NetworkURL::GetMaintenanceNoticeConfigURL(ENetWorkType::External), c.expected)
            << c.cdn << " + " << c.path;
    }
}

TEST_F(Addresses, EachNoticePathAndTheTypePassedIn) {
    record->serverList = {ServerUrl{ENetWorkType::External, "", "http://ext", ""},
                          ServerUrl{ENetWorkType::PreExternal, "", "http://pre", ""}};
    // A different letter for each path, so a getter that read its neighbour's path would show in
    // the address.
    record->MaintenanceNoticeConfigPath = "m";
    record->ActivityNoticeConfigPath = "a";
    record->UpdateNoticeConfigPath = "u";
    record->InfoNoticeConfigPath = "i";
    record->ServiceNoticeConfigPath = "s";
    EXPECT_EQ(NetworkURL::GetMaintenanceNoticeConfigURL(ENetWorkType::External), "http://ext/m?v=1700000000");
    EXPECT_EQ(NetworkURL::GetActivityNoticeConfigURL(ENetWorkType::External), "http://ext/a?v=1700000000");
    EXPECT_EQ(NetworkURL::GetUpdateNoticeConfigURL(ENetWorkType::External), "http://ext/u?v=1700000000");
    EXPECT_EQ(NetworkURL::GetInfoNoticeConfigURL(ENetWorkType::External), "http://ext/i?v=1700000000");
    EXPECT_EQ(NetworkURL::GetServiceNoticeConfigURL(ENetWorkType::PreExternal), "http://pre/s?v=1700000000");
    EXPECT_EQ(NetworkURL::GetCDNURL(ENetWorkType::PreExternal), "http://pre");
    // 1700000001.75 is cut to 1700000001: the version is worked out on each call, not kept from
    // the first one.
    core::SetWallClockForTesting(Now + 1);
    EXPECT_EQ(NetworkURL::GetActivityNoticeConfigURL(ENetWorkType::External), "http://ext/a?v=1700000001");
}

TEST_F(Addresses, MissingEntryForTheCurrentType) {
    record->serverList = {ServerUrl{ENetWorkType::External, "http://login", "http://ext", "http://web"}};
    record->InfoNoticeConfigPath = "i";
    testsupport::LogCapture log;
    // The list has no Intranet entry, so the base address is empty and one error is logged. The
    // suffix is appended all the same, which leaves "/login".
    EXPECT_EQ(NetworkURL::LoginURL(), "/login");
    EXPECT_EQ(log.Messages(core::LogType::Error), std::vector<std::string>{"网络类型没有对应的URL，请检查网络类型， Intranet"});
    EXPECT_EQ(NetworkURL::RegisterURL(), "/register");
    EXPECT_EQ(NetworkURL::GetWebURL(), "");
    // Unlike the login address, an empty CDN address gets neither path nor version.
    EXPECT_EQ(NetworkURL::GetInfoNoticeConfigURL(ENetWorkType::Custom), "");
    EXPECT_EQ(log.Messages(core::LogType::Error).size(), 4u);
}

TEST_F(Addresses, CurrentTypeAndCustomLoginAddress) {
    // Two Custom entries show which one the setter writes to: the first changes and the second
    // keeps its address.
    record->serverList = {ServerUrl{ENetWorkType::Intranet, "http://intra", "", "http://intra-web"},
                          ServerUrl{ENetWorkType::Custom, "http://first-custom", "", "http://unused"},
                          ServerUrl{ENetWorkType::Custom, "http://second-custom", "", ""}};
    EXPECT_EQ(NetworkURL::LoginURL(), "http://intra/login");
    EXPECT_EQ(NetworkURL::GetWebURL(), "http://intra-web");

    NetworkURL::SetNetWorkType(ENetWorkType::Custom);
    NetworkURL::SetCustomLoginURL("https://Dev.Box.test:7001/game");
    EXPECT_EQ(NetworkURL::GetNetWorkType(), ENetWorkType::Custom);
    EXPECT_EQ(NetworkURL::LoginURL(), "https://Dev.Box.test:7001/game/login");
    EXPECT_EQ(NetworkURL::RegisterURL(), "https://Dev.Box.test:7001/game/register");
    EXPECT_EQ(NetworkURL::GetWebURL(), "https://dev.box.test:8120");
    EXPECT_EQ(record->serverList[2].loginURL, "http://second-custom");

    // The setter takes the text unchecked; it is parsed when the web address is derived, so the
    // exception comes from the getter.
    NetworkURL::SetCustomLoginURL("not an address");
    EXPECT_THROW(NetworkURL::GetWebURL(), std::invalid_argument);
}

TEST_F(Addresses, CustomLoginWithoutCustomEntryChangesNothing) {
    record->serverList = {ServerUrl{ENetWorkType::Intranet, "http://intra", "http://cdn", "http://w"}};
    // There is no Custom entry to write to, and the setter neither adds one nor changes the
    // current type.
    NetworkURL::SetCustomLoginURL("http://elsewhere");
    EXPECT_EQ(record->serverList.size(), 1u);
    EXPECT_EQ(record->serverList[0].loginURL, "http://intra");
    EXPECT_EQ(NetworkURL::LoginURL(), "http://intra/login");
}
