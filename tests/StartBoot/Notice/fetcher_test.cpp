#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <memory>

#include "StartBoot/NetworkURL.h"
#include "StartBoot/Notice/LocalNoticeFileMgr.h"
#include "StartBoot/ServiceData.h"
#include "core/log.h"
#include "engine/player.h"
#include "engine/prefs.h"
#include "net/web_request.h"
#include "support/loopback_server.h"
#include "platform/net/hostile_replies.h"
#include "support/log_capture.h"

using Quorvane::LocalNoticeFileMgr;
using Quorvane::NoticeType;
using Quorvane::NoticeUIMgr;
using RKGameKit::ENetWorkType;
using RKGameKit::NetworkURL;
using StartBoot::ServerUrl;
using StartBoot::ServiceData;

namespace {

// A 2x1 PNG (red, green), RGBA.
const std::string Png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01"
    "\x08\x06\x00\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0"
    "\x1f\x04\x01\x10\xf8\x03\xfd\x4e\x95\xc1\x6f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    71);

class Runner final : public engine::Component {};

class NoticeFetch : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<engine::ManualClock>();
        player = std::make_unique<engine::Player>(clock);
        engine::PlayerPrefs::Open((dir.Path() / "settings.db").string());
        runner = engine::SceneObject::Create("runner")->AddComponent<Runner>();
        record = std::make_shared<ServiceData>();
        record->serverList = {ServerUrl{ENetWorkType::External, "", server.BaseUrl() + "/cdn/", ""},
                              ServerUrl{ENetWorkType::Intranet, "", "http://127.0.0.1:9/unused", ""}};
        record->ActivityNoticeConfigPath = "activity.json";
        record->UpdateNoticeConfigPath = "update.json";
        record->InfoNoticeConfigPath = "info.json";
        NetworkURL::SetServiceDataForTesting(record);
        NoticeUIMgr::Instance().SetNoticeData(Quorvane::NoticeList{});
        log.emplace();
    }
    void TearDown() override {
        log.reset();
        LocalNoticeFileMgr::Instance().ReleaseTexture();
        NoticeUIMgr::Instance().SetNoticeData(Quorvane::NoticeList{});
        NetworkURL::SetServiceDataForTesting(nullptr);
        player.reset();
        engine::PlayerPrefs::Close();
    }

    // Frames until the predicate holds; the loopback answers come from the I/O thread, so the
    // bound is on real time.
    void RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < deadline) player->Step(0.02);
        ASSERT_TRUE(done()) << "did not finish";
    }
    void FetchLists() {
        bool finished = false;
        auto run = [](LocalNoticeFileMgr& mgr, bool& flag) -> engine::Routine {
            co_await mgr.OnGetNoticeListFromUrl();
            flag = true;
        };
        runner->StartCoroutine(run(LocalNoticeFileMgr::Instance(), finished));
        RunUntil([&] { return finished; });
    }
    static std::vector<int> Ids(NoticeType type) {
        std::vector<int> ids;
        for (const auto& n : *NoticeUIMgr::Instance().GetNoticesByType(type)) ids.push_back(n->noticeId);
        return ids;
    }

    testsupport::LoopbackServer server;
    testsupport::TempDir dir;
    std::shared_ptr<engine::ManualClock> clock;
    std::unique_ptr<engine::Player> player;
    Runner* runner = nullptr;
    std::shared_ptr<ServiceData> record;
    std::optional<testsupport::LogCapture> log;
    std::vector<std::string> Errors() const { return log ? log->Messages(core::LogType::Error) : std::vector<std::string>{}; }
};

}  // namespace

TEST_F(NoticeFetch, AllThreeListsInOrderWithTheirKindsStamped) {
    NetworkURL::SetNetWorkType(ENetWorkType::Intranet);  // lists always come from External
    server.Route("/cdn/activity.json",
                 {.body = R"([{"noticeId":1,"noticeType":3,"startTime":10,"title":"活动","imglink":"http://img/a.png"},
                               {"NOTICEID":2,"startTime":20,"Content":["x",null]}])"});
    server.Route("/cdn/update.json", {.body = "[]"});
    server.Route("/cdn/info.json", {.body = R"([{"noticeId":1,"startTime":5,"title":"info wins the id"}])"});
    FetchLists();

    auto& mgr = LocalNoticeFileMgr::Instance();
    EXPECT_TRUE(mgr.LastRequestSucceeded());
    EXPECT_EQ(mgr.LastErrorMessage(), "");
    EXPECT_EQ(Ids(NoticeType::Activity), (std::vector<int>{2, 1}));
    EXPECT_TRUE(NoticeUIMgr::Instance().GetNoticesByType(NoticeType::Update)->empty());
    EXPECT_EQ(Ids(NoticeType::Info), (std::vector<int>{1}));
    const auto& activity = *NoticeUIMgr::Instance().GetNoticesByType(NoticeType::Activity);
    EXPECT_EQ(activity[1]->noticeType, static_cast<int>(NoticeType::Activity));
    EXPECT_EQ(activity[1]->ImgLink, "http://img/a.png");
    EXPECT_EQ(activity[0]->content, (std::vector<std::string>{"x", ""}));
    EXPECT_EQ(NoticeUIMgr::Instance().GetNoticeInfo(1)->title, "info wins the id");
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/cdn/activity.json");
    EXPECT_EQ(seen[1].path, "/cdn/update.json");
    EXPECT_EQ(seen[2].path, "/cdn/info.json");
    EXPECT_NE(seen[0].target.find("?v="), std::string::npos);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(NoticeFetch, EachFailureTextJoinedInSourceOrder) {
    server.Route("/cdn/activity.json", {.status = 404, .body = "gone"});
    server.Route("/cdn/update.json", {.body = ""});
    server.Route("/cdn/info.json", {.body = R"([{"noticeId":4}])"});
    NoticeUIMgr::Instance().SetNoticeData(Quorvane::NoticeList{std::make_shared<Quorvane::NoticeInfo>()});
    FetchLists();

    auto& mgr = LocalNoticeFileMgr::Instance();
    EXPECT_FALSE(mgr.LastRequestSucceeded());
    const std::string activityUrl = NetworkURL::GetActivityNoticeConfigURL(ENetWorkType::External);
    const std::string prefix = "Get notice config failed: Activity, url: " +
                               activityUrl.substr(0, activityUrl.find("?v=") + 3);
    ASSERT_EQ(mgr.LastErrorMessage().rfind(prefix, 0), 0u) << mgr.LastErrorMessage();
    EXPECT_NE(mgr.LastErrorMessage().find(", error: "), std::string::npos);
    const std::string tail = " | Update公告返回为空";
    EXPECT_EQ(mgr.LastErrorMessage().substr(mgr.LastErrorMessage().size() - tail.size()), tail);
    ASSERT_EQ(Errors().size(), 1u);  // only the failed request is logged here
    EXPECT_EQ(Errors()[0], mgr.LastErrorMessage().substr(0, mgr.LastErrorMessage().find(" | ")));
    EXPECT_EQ(Ids(NoticeType::Info), (std::vector<int>{4}));  // the earlier contents are gone
    EXPECT_TRUE(NoticeUIMgr::Instance().GetNoticesByType(NoticeType::Activity)->empty());
}

TEST_F(NoticeFetch, DocumentsThatAreNotListsOfRecords) {
    struct Case {
        const char* body;
        const char* reason;  // what the text after "Info公告解析失败: " contains; "" for any
    };
    const Case cases[] = {
        {"   ", ""},
        {"null", "the document is null"},
        {R"({"noticeId":1})", "the document is not an array"},
        {R"([{"noticeId":1},null])", "element 1 is null"},
        {R"([{"noticeId":"one"}])", "noticeId"},
        {"[{", ""},
    };
    server.Route("/cdn/activity.json", {.body = R"([{"noticeId":1}])"});
    server.Route("/cdn/update.json", {.body = "[]"});
    for (const auto& c : cases) {
        server.Route("/cdn/info.json", {.body = c.body});
        FetchLists();
        auto& mgr = LocalNoticeFileMgr::Instance();
        EXPECT_FALSE(mgr.LastRequestSucceeded()) << c.body;
        EXPECT_EQ(mgr.LastErrorMessage().rfind("Info公告解析失败: ", 0), 0u) << mgr.LastErrorMessage();
        EXPECT_NE(mgr.LastErrorMessage().find(c.reason), std::string::npos) << mgr.LastErrorMessage();
        EXPECT_EQ(mgr.LastErrorMessage().find(" | "), std::string::npos);
        EXPECT_EQ(Ids(NoticeType::Activity), (std::vector<int>{1}));
        EXPECT_TRUE(NoticeUIMgr::Instance().GetNoticesByType(NoticeType::Info)->empty());
    }
}

TEST_F(NoticeFetch, NoExternalEntrySendsNothingAndKeepsTheStore) {
    auto earlier = std::make_shared<Quorvane::NoticeInfo>();
    earlier->noticeId = 42;
    earlier->noticeType = static_cast<int>(NoticeType::Info);
    NoticeUIMgr::Instance().SetNoticeData(Quorvane::NoticeList{earlier});
    record->serverList = {ServerUrl{ENetWorkType::Intranet, "", server.BaseUrl() + "/cdn", ""}};
    FetchLists();
    auto& mgr = LocalNoticeFileMgr::Instance();
    EXPECT_FALSE(mgr.LastRequestSucceeded());
    EXPECT_EQ(mgr.LastErrorMessage(), "Activity公告地址为空 | Update公告地址为空 | Info公告地址为空");
    EXPECT_EQ(Errors(), std::vector<std::string>(3, "网络类型没有对应的URL，请检查网络类型， External"));
    EXPECT_EQ(server.TotalCount(), 0);
    EXPECT_EQ(Ids(NoticeType::Info), (std::vector<int>{42}));  // not wiped by a run that brought nothing

    // The next run starts its status afresh.
    record->serverList = {ServerUrl{ENetWorkType::External, "", server.BaseUrl() + "/cdn", ""}};
    for (const char* p : {"/cdn/activity.json", "/cdn/update.json", "/cdn/info.json"}) server.Route(p, {.body = "[]"});
    FetchLists();
    EXPECT_TRUE(mgr.LastRequestSucceeded());
    EXPECT_EQ(mgr.LastErrorMessage(), "");
    EXPECT_EQ(NoticeUIMgr::Instance().GetNoticeInfo(42), nullptr);  // three empty lists replace it
}

TEST_F(NoticeFetch, EverySourceFailingKeepsTheStore) {
    for (const char* p : {"/cdn/activity.json", "/cdn/update.json", "/cdn/info.json"})
        server.Route(p, {.body = R"([{"noticeId":7,"startTime":1}])"});
    FetchLists();
    EXPECT_TRUE(NoticeUIMgr::Instance().HaveNoticeData(NoticeType::Update));
    server.Route("/cdn/activity.json", {.status = 500});
    server.Route("/cdn/update.json", {.body = "not json"});
    server.Route("/cdn/info.json", {.body = ""});
    FetchLists();
    auto& mgr = LocalNoticeFileMgr::Instance();
    EXPECT_FALSE(mgr.LastRequestSucceeded());
    EXPECT_EQ(std::count(mgr.LastErrorMessage().begin(), mgr.LastErrorMessage().end(), '|'), 2);
    EXPECT_EQ(Ids(NoticeType::Activity), (std::vector<int>{7}));
    EXPECT_EQ(Ids(NoticeType::Update), (std::vector<int>{7}));
    EXPECT_EQ(Ids(NoticeType::Info), (std::vector<int>{7}));
}

TEST_F(NoticeFetch, PicturesReplaceEachOtherWithoutPullingThemFromCallers) {
    server.Route("/img/a.png", {.body = Png, .contentType = "image/png"});
    server.Route("/img/b.png", {.body = Png, .contentType = "image/png"});
    server.Route("/img/bad.png", {.body = "not a picture", .contentType = "image/png"});
    auto& mgr = LocalNoticeFileMgr::Instance();
    mgr.ReleaseTexture();  // nothing current: nothing happens
    EXPECT_EQ(mgr.curTexture(), nullptr);

    std::shared_ptr<net::Texture2D> first, second;
    int answers = 0;
    mgr.GetNoticeImg(1, server.Url("/img/a.png"), [&](std::shared_ptr<net::Texture2D> t) { first = t; ++answers; });
    RunUntil([&] { return answers == 1; });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 2);
    EXPECT_EQ(first->height, 1);
    std::weak_ptr<net::Texture2D> firstWeak = first;

    Quorvane::NoticeInfo withPicture;
    withPicture.noticeId = 2;
    withPicture.ImgLink = server.Url("/img/b.png");
    NoticeUIMgr::Instance().RefreshUIContent(&withPicture, [&](std::shared_ptr<net::Texture2D> t) { second = t; ++answers; });
    RunUntil([&] { return answers == 2; });
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mgr.curTexture(), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->pixels.size(), 8u);  // the caller's copy is still whole
    first.reset();
    EXPECT_TRUE(firstWeak.expired());  // the manager no longer holds the older picture

    std::shared_ptr<net::Texture2D> failed = second;
    mgr.GetNoticeImg(3, server.Url("/img/bad.png"), [&](std::shared_ptr<net::Texture2D> t) { failed = t; ++answers; });
    RunUntil([&] { return answers == 3; });
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(mgr.curTexture(), second);  // unchanged by a failure
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind("Get notice image failed: 3, url: " + server.Url("/img/bad.png") + ", error: ", 0), 0u)
        << Errors()[0];

    mgr.GetNoticeImg(4, "", [&](std::shared_ptr<net::Texture2D> t) { failed = t; ++answers; });
    EXPECT_EQ(answers, 4);  // at once, nothing sent
    EXPECT_EQ(server.Count("/img/a.png") + server.Count("/img/b.png") + server.Count("/img/bad.png"), 3);

    mgr.ReleaseTexture();
    EXPECT_EQ(mgr.curTexture(), nullptr);
    EXPECT_EQ(second->width, 2);
}

// Addresses of the remote record that name local files, or replies that never end, fail their
// source like any unreachable one: nothing of the device reaches the store or the picture.
TEST_F(NoticeFetch, HostileAddressesAndRepliesFailTheirSourceAndReadNothing) {
    testsupport::TempDir local;
    for (const char* name : {"activity.json", "update.json", "info.json"})
        local.Write(name, R"([{"noticeId":99,"title":"local file"}])");
    const auto picture = local.Write("p.png", Png);
    hostile::EndlessServer endless;

    struct Case { std::string cdn; std::string error; };
    const Case cases[] = {
        {"file://" + local.Path().string() + "/",
         "Address refused: scheme \"file\" is not allowed here (http and https only)"},
        {endless.Url("/cdn"), "Reply larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cdn);
        record->serverList = {ServerUrl{ENetWorkType::External, "", c.cdn, ""}};
        log->Clear();
        FetchLists();
        auto& mgr = LocalNoticeFileMgr::Instance();
        EXPECT_FALSE(mgr.LastRequestSucceeded());
        const std::string& text = mgr.LastErrorMessage();
        EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 2) << text;
        std::size_t at = 0, found = 0;
        while ((at = text.find(", error: " + c.error, at)) != std::string::npos) ++found, ++at;
        EXPECT_EQ(found, 3u) << text;
        EXPECT_EQ(Errors().size(), 3u);
        EXPECT_EQ(NoticeUIMgr::Instance().GetNoticeInfo(99), nullptr);
    }
    EXPECT_EQ(endless.Requests(), 3);

    std::shared_ptr<net::Texture2D> got = std::make_shared<net::Texture2D>();
    bool answered = false;
    log->Clear();
    auto& mgr = LocalNoticeFileMgr::Instance();
    const std::string link = "file://" + picture.string();
    mgr.GetNoticeImg(5, link, [&](std::shared_ptr<net::Texture2D> t) { got = t; answered = true; });
    RunUntil([&] { return answered; });
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(mgr.curTexture(), nullptr);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Get notice image failed: 5, url: " + link +
                                               ", error: Address refused: scheme \"file\" is not allowed here "
                                               "(http and https only)"});
}
