#include <gtest/gtest.h>

#include <memory>

#include "StartBoot/Notice/NoticeUIMgr.h"
#include "engine/prefs.h"
#include "support/loopback_server.h"

using Quorvane::NoticeInfo;
using Quorvane::NoticeList;
using Quorvane::NoticeType;
using Quorvane::NoticeUIMgr;

namespace {

std::shared_ptr<const NoticeInfo> Notice(int id, NoticeType type, std::int64_t start, std::string title = "") {
    auto n = std::make_shared<NoticeInfo>();
    n->noticeId = id;
    n->noticeType = static_cast<std::int32_t>(type);
    n->startTime = start;
    n->title = std::move(title);
    return n;
}

std::vector<int> Ids(const NoticeList* list) {
    std::vector<int> ids;
    if (list)
        for (const auto& n : *list) ids.push_back(n->noticeId);
    return ids;
}

class NoticeStore : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerPrefs::Open(SettingsFile());
        store.SetNoticeData(NoticeList{});
        store.isLogin = false;
    }
    void TearDown() override {
        store.SetNoticeData(NoticeList{});
        store.isLogin = false;
        engine::PlayerPrefs::Close();
    }
    std::string SettingsFile() const { return (dir.Path() / "settings.db").string(); }
    testsupport::TempDir dir;
    NoticeUIMgr& store = NoticeUIMgr::Instance();
};

}  // namespace

TEST_F(NoticeStore, ListsPerKindNewestFirstWithDuplicatesAndOddKinds) {
    store.SetNoticeData(NoticeList{
        Notice(1, NoticeType::Activity, 100),
        Notice(5, NoticeType::Activity, 300, "A"),
        nullptr,  // skipped
        Notice(2, NoticeType::Activity, 300),
        Notice(5, NoticeType::Activity, 200, "B"),
        Notice(3, NoticeType::Update, 50),
        Notice(8, NoticeType::None, 999),
        Notice(9, static_cast<NoticeType>(9), 999),
        Notice(4, NoticeType::Info, -1),
    });
    EXPECT_EQ(Ids(store.GetNoticesByType(NoticeType::Activity)), (std::vector<int>{5, 2, 5, 1}));
    EXPECT_EQ(Ids(store.GetNoticesByType(NoticeType::Update)), (std::vector<int>{3}));
    EXPECT_EQ(Ids(store.GetNoticesByType(NoticeType::Info)), (std::vector<int>{4}));
    EXPECT_EQ(store.GetNoticeInfo(5)->title, "B");  // the later one wins the id map
    EXPECT_EQ(store.GetNoticeInfo(8)->noticeId, 8);
    EXPECT_EQ(store.GetNoticeInfo(9)->noticeId, 9);
    EXPECT_EQ(store.GetNoticeInfo(77), nullptr);
    EXPECT_EQ(store.GetNoticesByType(NoticeType::None), nullptr);
    EXPECT_EQ(store.GetNoticesByType(static_cast<NoticeType>(9)), nullptr);
    EXPECT_FALSE(store.HaveNoticeData(NoticeType::None));
    EXPECT_TRUE(store.HaveNoticeData(NoticeType::Update));
}

TEST_F(NoticeStore, ReplacingKeepsTheSameListsAndNoListKeepsTheContents) {
    store.SetNoticeData(NoticeList{Notice(1, NoticeType::Info, 1), Notice(2, NoticeType::Info, 2)});
    const NoticeList* info = store.GetNoticesByType(NoticeType::Info);
    store.SetNoticeData(std::nullopt);
    EXPECT_EQ(Ids(info), (std::vector<int>{2, 1}));
    store.SetNoticeData(NoticeList{Notice(3, NoticeType::Info, 0)});
    EXPECT_EQ(info, store.GetNoticesByType(NoticeType::Info));
    EXPECT_EQ(Ids(info), (std::vector<int>{3}));
    EXPECT_EQ(store.GetNoticeInfo(1), nullptr);
    store.SetNoticeData(NoticeList{});
    EXPECT_TRUE(info->empty());
    EXPECT_FALSE(store.HaveNoticeData(NoticeType::Info));
    EXPECT_EQ(store.GetNoticeInfo(3), nullptr);
}

TEST_F(NoticeStore, NothingIsUnreadBeforeLogin) {
    store.SetNoticeData(NoticeList{Notice(7, NoticeType::Activity, 1)});
    EXPECT_FALSE(store.IsNoticeUnread(7));
    EXPECT_FALSE(store.HasAnyUnreadNotice());
    store.MarkNoticeRead(7);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("0Notice_7"));
}

TEST_F(NoticeStore, ReadStatePerUserSurvivesReopeningTheSettingsStore) {
    store.SetNoticeData(NoticeList{Notice(7, NoticeType::Update, 1), Notice(8, NoticeType::None, 1)});
    store.isLogin = true;
    engine::PlayerPrefs::SetInt("UID", 10086);
    EXPECT_TRUE(store.IsNoticeUnread(7));
    EXPECT_TRUE(store.IsNoticeUnread(8));  // known id, in no list
    EXPECT_FALSE(store.IsNoticeUnread(99));
    EXPECT_TRUE(store.HasUnreadNotice(NoticeType::Update));
    EXPECT_FALSE(store.HasUnreadNotice(NoticeType::Activity));
    EXPECT_FALSE(store.HasUnreadNotice(NoticeType::None));
    EXPECT_TRUE(store.HasAnyUnreadNotice());

    store.MarkNoticeRead(7);
    store.MarkNoticeRead(99);  // unknown: nothing stored
    EXPECT_EQ(engine::PlayerPrefs::GetInt("10086Notice_7"), 1);
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("10086Notice_99"));
    EXPECT_FALSE(store.IsNoticeUnread(7));
    EXPECT_FALSE(store.HasAnyUnreadNotice());  // 8 is in no list

    engine::PlayerPrefs::Close();
    engine::PlayerPrefs::Open(SettingsFile());
    EXPECT_FALSE(store.IsNoticeUnread(7));

    engine::PlayerPrefs::SetInt("UID", 10087);  // another user, another key
    EXPECT_TRUE(store.IsNoticeUnread(7));
    engine::PlayerPrefs::SetInt("10087Notice_7", 0);  // 0 stored reads as unread too
    EXPECT_TRUE(store.IsNoticeUnread(7));
    engine::PlayerPrefs::SetInt("10087Notice_7", 2);
    EXPECT_FALSE(store.IsNoticeUnread(7));
}

TEST_F(NoticeStore, RefreshWithoutPictureAnswersAtOnce) {
    int calls = 0;
    auto expectNone = [&calls](std::shared_ptr<net::Texture2D> texture) {
        EXPECT_EQ(texture, nullptr);
        ++calls;
    };
    store.RefreshUIContent(nullptr, expectNone);
    NoticeInfo plain;
    store.RefreshUIContent(&plain, expectNone);
    store.RefreshUIContent(&plain, nullptr);
    EXPECT_EQ(calls, 2);
}

TEST(NoticeInfoText, ContentLinesJoinedWithLineFeeds) {
    struct Case {
        std::vector<std::string> lines;
        const char* expected;
    };
    const Case cases[] = {{{}, ""}, {{"one"}, "one"}, {{"one", "", "three"}, "one\n\nthree"}, {{"", ""}, "\n"}};
    for (const auto& c : cases) {
        NoticeInfo n;
        n.content = c.lines;
        EXPECT_EQ(n.GetContentText(), c.expected);
    }
}
