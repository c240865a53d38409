/*
 * Checks how the JSON service records are read and how they answer address lookups. FromJson gives
 * an empty result for a null document, throws on unreadable text or a value of the wrong type, and
 * otherwise fills a record whose absent keys keep their defaults. Lookups search serverList by
 * network type, take the first match, and log an error when there is none. GetWebURL of a single
 * entry needs no list: a Custom entry derives the address from its login address, while the other
 * types tested return the stored webURL.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "StartBoot/AppConfig.h"
#include "StartBoot/ServiceData.h"
#include "support/log_capture.h"

using RKGameKit::ENetWorkType;
using StartBoot::AppConfig;
using StartBoot::ServerUrl;
using StartBoot::ServiceData;

TEST(ServiceRecords, AbsentKeysKeepDefaultsAndUnknownKeysAreIgnored) {
    auto d = ServiceData::FromJson(R"({"abPath":"http://a/","unknown":{"x":[1,2]},"serverIp":"10.0.0.1"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->abPath, "http://a/");
    EXPECT_EQ(d->serverIp, "10.0.0.1");
    EXPECT_TRUE(d->isDebug);  // absent: debug mode
    EXPECT_FALSE(d->serverOpen);
    // major, minor and build joined by dots; all three are absent here and count as 0.
    EXPECT_EQ(d->GetClientVersion(), "0.0.0");
    EXPECT_TRUE(d->serverList.empty());

    auto signedIn = ServiceData::FromJson(R"({"isDebug":false,"major":1,"minor":4,"build":20,"battle_version":"b7"})");
    ASSERT_TRUE(signedIn);
    EXPECT_FALSE(signedIn->isDebug);
    EXPECT_EQ(signedIn->GetClientVersion(), "1.4.20");
    EXPECT_EQ(signedIn->GetBattleServerVersion(), "b7");

    // "ServiceUrl" comes last, so it would overwrite the first value if keys were matched without
    // regard to case.
    auto cfg = AppConfig::FromJson(R"({"serviceUrl":"http://h/s.json","shortTs":"20240101","ServiceUrl":"other"})");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->serviceUrl, "http://h/s.json");  // keys are case-sensitive
    EXPECT_EQ(cfg->shortTs, "20240101");
}

TEST(ServiceRecords, NullDocumentIsNoRecordAndBadDocumentsThrow) {
    // Blanks around null are accepted, whereas the blank text below holds no document at all and
    // throws.
    EXPECT_FALSE(ServiceData::FromJson(" null "));
    EXPECT_FALSE(AppConfig::FromJson("null"));
    // Values are not converted to fit: 1.5 is not rounded, "false" is not read as a boolean, and
    // 2147483648, one past the largest signed 32-bit number, does not wrap. serverType has to be
    // the number, not the name.
    for (const char* bad : {"", "   ", "{", "[1]", "\"text\"", R"({"major":"1"})", R"({"major":1.5})",
                            R"({"major":2147483648})", R"({"isDebug":"false"})", R"({"abPath":3})",
                            R"({"serverList":{}})", R"({"serverList":[1]})", R"({"serverList":[{"serverType":"Custom"}]})"}) {
        EXPECT_THROW(ServiceData::FromJson(bad), std::runtime_error) << bad;
    }
    EXPECT_THROW(AppConfig::FromJson(R"({"shortTs":1})"), std::runtime_error);
}

TEST(ServiceRecords, LookupsUseTheFirstEntryOfAType) {
    auto d = ServiceData::FromJson(R"({"serverList":[
        {"loginURL":"http://local"},
        {"serverType":2,"cdnURL":"http://cdn-1","loginURL":"http://login-1","webURL":"http://web-1"},
        {"serverType":2,"cdnURL":"http://cdn-2","loginURL":"http://login-2","webURL":"http://web-2"}]})");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->serverList.size(), 3u);
    EXPECT_EQ(d->serverList[0].serverType, ENetWorkType::Local);  // entry without serverType
    // The pointer leads into the record's own list, so it is good only while the record lives and
    // the list is not resized.
    EXPECT_EQ(d->GetServerUrl(ENetWorkType::Local), &d->serverList[0]);
    testsupport::LogCapture log;
    // Both External entries differ in every address, so the endings in -1 prove that the first one
    // answers.
    EXPECT_EQ(d->GetCdnUrl(ENetWorkType::External), "http://cdn-1");
    EXPECT_EQ(d->GetLoginUrl(ENetWorkType::External), "http://login-1");
    EXPECT_EQ(d->GetWebUrl(ENetWorkType::External), "http://web-1");
    EXPECT_TRUE(log.Messages(core::LogType::Error).empty());
}

TEST(ServiceRecords, MissingEntryLogsOncePerCallAndGivesEmptyText) {
    ServiceData d;  // no serverList
    // The plain lookup answers null. It runs before the capture starts, so the three lines counted
    // below come from the text getters alone.
    EXPECT_EQ(d.GetServerUrl(ENetWorkType::Intranet), nullptr);
    testsupport::LogCapture log;
    EXPECT_EQ(d.GetCdnUrl(ENetWorkType::Intranet), "");
    EXPECT_EQ(d.GetLoginUrl(ENetWorkType::Custom), "");
    // The log line has no name for 9 and shows the number instead.
    EXPECT_EQ(d.GetWebUrl(static_cast<ENetWorkType>(9)), "");
    EXPECT_EQ(log.Messages(core::LogType::Error), (std::vector<std::string>{
                                "网络类型没有对应的URL，请检查网络类型， Intranet",
                                "网络类型没有对应的URL，请检查网络类型， Custom",
                                "网络类型没有对应的URL，请检查网络类型， 9",
                            }));
}

TEST(ServiceRecords, WebUrlOfEntries) {
    struct Case {
        ENetWorkType type;
        const char* login;
        const char* web;
        const char* expected;
    };
    // From a Custom login address only scheme and host survive, both in lower case; user name,
    // port, path and query go, and 8120 becomes the port. An IPv6 host keeps its brackets, and
    // surrounding white space is cut off. An empty login address gives empty text, even with a
    // webURL set.
    const Case cases[] = {
        {ENetWorkType::Custom, "https://login.example.test:9000/api/v1?x=1", "http://ignored", "https://login.example.test:8120"},
        {ENetWorkType::Custom, "HTTP://User:Pw@Login.Example.TEST/", "", "http://login.example.test:8120"},
        {ENetWorkType::Custom, "http://127.0.0.1", "", "http://127.0.0.1:8120"},
        {ENetWorkType::Custom, "http://[::1]:81/x", "", "http://[::1]:8120"},
        {ENetWorkType::Custom, " \thttps://Login.Example.TEST:9000/x\r\n", "", "https://login.example.test:8120"},
        {ENetWorkType::Custom, "", "http://web-set", ""},
        {ENetWorkType::External, "http://login:9000", "http://web:1/p", "http://web:1/p"},
        {ENetWorkType::Intranet, "http://login", "", ""},
    };
    for (const auto& c : cases) {
        ServerUrl e{c.type, c.login, "", c.web};
        EXPECT_EQ(e.GetWebURL(), c.expected) << c.login;
    }
    // A Custom entry does not fall back to its webURL when the login address cannot be parsed.
    // White space alone throws too, although an empty login address does not.
    for (const char* bad : {"login.example.test:9000", "/relative/path", "http//x", "http://", "http://host:port/", "1http://x", " \t "}) {
        ServerUrl e{ENetWorkType::Custom, bad, "", "http://web"};
        EXPECT_THROW(e.GetWebURL(), std::invalid_argument) << bad;
    }
}
