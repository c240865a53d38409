#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StartBoot/SDK/SharedContent.h"
#include "sdk_test_support.h"

namespace {

using android::JavaArg;
using android::JavaNull;
using sdktest::LogCapture;
using sdktest::SdkFixture;
using Args = std::vector<JavaArg>;
using Builder = SharedContent::Builder;

JavaArg S(const char* s) { return std::string(s); }

std::shared_ptr<LinkContent> Link(const char* url) {
    auto l = std::make_shared<LinkContent>();
    l->setUrl(url ? corvelsdk::Text(url) : std::nullopt);
    return l;
}
std::shared_ptr<PictureLocalContent> File(const char* path) {
    auto p = std::make_shared<PictureLocalContent>();
    p->setPath(path);
    return p;
}
std::shared_ptr<PictureUrlContent> Address(const char* url) {
    auto p = std::make_shared<PictureUrlContent>();
    p->setUrl(url);
    return p;
}
std::shared_ptr<VideoContent> Video(const char* description, const char* path) {
    auto v = std::make_shared<VideoContent>();
    v->setDescription(description);
    v->setVideoPath(path);
    return v;
}

class ShareTest : public SdkFixture {};

TEST_F(ShareTest, EachKindCallsItsShareMethodWithItsArguments) {
    struct Case {
        const char* name;
        std::function<void(Builder&)> build;
        const char* method;   // nullptr: nothing is called
        Args args;
    } cases[] = {
        {"text only: no kind", [](Builder& b) { b.setText("hi"); }, nullptr, {}},
        {"app", [](Builder& b) { b.setText("hi").sharedApp(); }, "sharedApp", {}},
        {"link", [](Builder& b) { b.setText("see").shareLink(Link("https://l.invalid")); }, "sharedLink",
         {S("see"), S("https://l.invalid")}},
        {"link without url or text", [](Builder& b) { b.shareLink(Link(nullptr)); }, "sharedLink", {JavaNull{}, JavaNull{}}},
        {"first of two files", [](Builder& b) { b.setText("t").addPictureLocal(File("a.png")).addPictureLocal(File("b.png")); },
         "sharedPictureLocal", {S("t"), S("a.png")}},
        {"first of two addresses", [](Builder& b) { b.setText("t").addPictureUrl(Address("u1")).addPictureUrl(Address("u2")); },
         "sharedPictureUrl", {S("t"), S("u1")}},
        {"the last kind wins", [](Builder& b) { b.setText("t").addPictureUrl(Address("x")).addPictureLocal(File("y")); },
         "sharedPictureLocal", {S("t"), S("y")}},
        {"link then app", [](Builder& b) { b.shareLink(Link("l")).sharedApp(); }, "sharedApp", {}},
        {"video: description, text, path", [](Builder& b) { b.setText("t").addVideo(Video("d", "/v.mp4")); },
         "sharedVideo", {S("d"), S("t"), S("/v.mp4")}},
        {"absent picture changes nothing", [](Builder& b) { b.shareLink(Link("l")).addPictureLocal(nullptr).addPictureUrl(nullptr); },
         "sharedLink", {JavaNull{}, S("l")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        activity->Clear();
        auto builder = SharedContent::newBuilder();
        c.build(*builder);
        EXPECT_NO_THROW(Sdk().shared(builder->build()));
        if (!c.method) {
            EXPECT_TRUE(activity->calls().empty());
            continue;
        }
        ASSERT_EQ(activity->calls().size(), 1u);
        EXPECT_EQ(activity->calls()[0].method, c.method);
        EXPECT_EQ(activity->calls()[0].args, c.args);
    }
}

TEST_F(ShareTest, ABuiltRecordSharesItsBuilder) {
    auto builder = SharedContent::newBuilder();
    builder->addPictureLocal(nullptr);
    EXPECT_EQ(builder->mSharedType, 0);
    EXPECT_EQ(builder->pictureLocalList, nullptr);
    auto record = builder->setText("before").sharedApp().build();
    builder->setText("after").addPictureLocal(File("late.png"));
    EXPECT_EQ(record->getSharedType(), SharedContent::SHARED_PICTURE_PATH);
    EXPECT_EQ(record->getPictureLocalList(), builder->pictureLocalList);
    Sdk().shared(record);
    ASSERT_EQ(activity->calls().size(), 1u);
    EXPECT_EQ(activity->calls()[0].args, (Args{S("after"), S("late.png")}));
    Builder onTheStack;
    EXPECT_THROW(onTheStack.build(), std::logic_error);
}

// A share that lacks what its call sends is refused with a line in the log, never sent.
TEST_F(ShareTest, AShareMissingItsContentIsRefused) {
    struct Case {
        std::function<std::shared_ptr<SharedContent>()> make;
        const char* line;
    } cases[] = {
        {[] { return SharedContent::newBuilder()->shareLink(nullptr).build(); }, "sharedLink:参数错误"},
        {[] { return SharedContent::newBuilder()->addVideo(nullptr).build(); }, "sharedVideo:参数错误"},
        {[] {
             auto r = SharedContent::newBuilder()->addPictureLocal(File("a")).build();
             r->getPictureLocalList()->clear();
             return r;
         },
         "sharedPictureLocal:参数错误"},
        {[] {
             auto b = SharedContent::newBuilder();
             b->mSharedType = SharedContent::SHARED_PICTURE_PATH;
             return b->build();
         },
         "sharedPictureLocal:参数错误"},
        {[] {
             auto r = SharedContent::newBuilder()->addPictureUrl(Address("u")).build();
             r->getPictureUrlList()->clear();
             return r;
         },
         "sharedPictureUrl:参数错误"},
        {[] { return std::shared_ptr<SharedContent>(); }, "shared:参数错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture logs;
        EXPECT_NO_THROW(Sdk().shared(c.make()));
        EXPECT_TRUE(logs.Has(core::LogType::Error, c.line));
        EXPECT_TRUE(activity->calls().empty());
    }
    // The bridge's own check comes before the activity's: no activity, same line, no error raised.
    UseActivity(nullptr);
    LogCapture logs;
    EXPECT_NO_THROW(corvelsdk::CorvelAndroidSupport::getInstance()->sharedPictureLocal(nullptr));
    EXPECT_TRUE(logs.Has(core::LogType::Error, "sharedPictureLocal:参数错误"));
}

}  // namespace
