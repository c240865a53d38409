/*
 * Hands message names and texts to a listener component through ReceiveMessage, then compares the
 * lines its handlers write into trace with the expected ones. The main table covers how receivers
 * turn their text into handler arguments, and a second table tests JsonDocument alone, for its
 * rules on text, integers and booleans. The remaining tests cover texts that cannot be parsed, a
 * handler that throws and a copied listener; in the first two the error ends in the log and does
 * not leave ReceiveMessage. No frame is stepped, because the messages are delivered by direct
 * call.
 */
#include <string>
#include <vector>

#include "sdk_test_support.h"

namespace {

using corvelsdk::JsonDocument;
using corvelsdk::JsonError;
using sdktest::LogCapture;
using sdktest::SdkFixture;
using sdktest::TraceListener;

class ListenerTest : public SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        object = engine::SceneObject::Create("SDK");
        listener = object->AddComponent<TraceListener>();
    }
    std::shared_ptr<engine::SceneObject> object;
    // Comes from AddComponent and is never deleted here; object is held beside it for the length
    // of the test.
    TraceListener* listener = nullptr;
};

// What a user read from {} looks like. Keys that are looked up but missing give '', 0 or false,
// while text fields left unset print as <absent>. Order and spelling must follow the D overload
// for UserInfo.
const std::string EmptyUser =
    "uid='' userName='' token='' age='' open_id='' channel_user_id='' is_guest=0 accountType='' isWhite=false "
    "errMsg='' tp=<absent> extra=<absent> is_new=false ctime=0 corvel_account_ctime=<absent>";

// Every receiver, reached by its message name as the SDK calls it, with the texts its
// reading rules cover.
TEST_F(ListenerTest, EveryReceiverReadsItsTextAndCallsItsHandler) {
    // Failure texts are treated in two ways: onInitFailed and onLoginFailed pass the raw text on,
    // even if it is JSON, while onSwitchAccountFailed takes its msg key. A login leaves extra,
    // is_new and ctime unread, so "e", true and 5 in the text come out as <absent>, false and 0.
    // Integers may be quoted and padded, so " 88 " reads 88, but "1.0" is no integer and
    // "9999999999" exceeds 32 bits, so both read 0. onNotchFailed accepts text that is not JSON,
    // and acceptAgreement takes "true" but not "True" as consent.
    struct Case {
        const char* receiver;
        std::string text;
        std::string expected;
    } cases[] = {
        {"onInitSuccess", "anything", "onInitSuccess()"},
        {"onInitFailed", "{\"msg\":\"x\"}", "onInitFailed(errMsg='{\"msg\":\"x\"}' tp=<absent>)"},
        {"onLoginSuccess", "{}", "onLoginSuccess(" + EmptyUser + ")"},
        {"onLoginSuccess",
         R"({"uid":10086,"open_id":"o-1","channel_user_id":"c-1","token":"t-1","userName":"\u5f20\u4e09","is_guest":"3",)"
         R"("age":18,"msg":"ok","account_type":"Phone","is_white":"TRUE","extra":"e","is_new":true,"ctime":5})",
         "onLoginSuccess(uid='10086' userName='张三' token='t-1' age='18' open_id='o-1' channel_user_id='c-1' is_guest=3 "
         "accountType='Phone' isWhite=true errMsg='ok' tp=<absent> extra=<absent> is_new=false ctime=0 "
         "corvel_account_ctime=<absent>)"},
        // A top-level array is an object without keys.
        {"onLoginSuccess", "[1, 2]", "onLoginSuccess(" + EmptyUser + ")"},
        {"onSwitchAccountSuccess", R"({"uid":"u","account_type":"Phone","is_guest":2.5,"is_white":"0"})",
         "onSwitchAccountSuccess(uid='u' userName='' token='' age='' open_id='' channel_user_id='' is_guest=0 "
         "accountType=<absent> isWhite=true errMsg='' tp=<absent> extra=<absent> is_new=false ctime=0 "
         "corvel_account_ctime=<absent>)"},
        {"onSwitchAccountFailed", R"({"msg":"gone"})", "onSwitchAccountFailed(errMsg='gone' tp=<absent>)"},
        {"onLoginFailed", R"({"msg":"not parsed"})", R"(onLoginFailed(errMsg='{"msg":"not parsed"}' tp=<absent>))"},
        {"onLoginCancel", "closed", "onLoginCancel(errMsg='closed' tp=<absent>)"},
        {"onLogoutSuccess", "", "onLogoutSuccess()"},
        {"onLogoutFailed", "x", "onLogoutFailed()"},
        {"onExitSuccess", "", "onExitSuccess()"},
        {"onExitFailed", "", "onExitFailed()"},
        {"onGuestUpgradeSuccess", "", "onGuestUpgradeSuccess()"},
        {"onGuestUpgradeFailed", "later", "onGuestUpgradeFailed(errMsg='later' tp=<absent>)"},
        {"onOpenPageSuccess", "", "onOpenPageSuccess()"},
        {"onOpenPageComplete", R"({"tp":7})", "onOpenPageComplete(tp='7')"},
        {"onOpenPageComplete", R"({"tp":{"a":1}})", "onOpenPageComplete(tp='')"},
        {"onOpenPageFailed", "404", "onOpenPageFailed(errMsg='404' tp=<absent>)"},
        {"onBackDownSuccess", "", "onBackDownSuccess()"},
        {"onNotchSuccess", R"({"has_notch":"True","top":" 88 ","bottom":-4,"left":"1.0","right":"9999999999"})",
         "onNotch(hasNotch=true top=88 bottom=-4 left=0 right=0)"},
        {"onNotchSuccess", R"({"has_notch":true,"top":0,"bottom":0,"left":12,"right":"34"})",
         "onNotch(hasNotch=true top=0 bottom=0 left=12 right=34)"},
        {"onNotchSuccess", R"({"has_notch":false})", "onNotch(hasNotch=false top=0 bottom=0 left=0 right=0)"},
        {"onNotchFailed", "not even json", "onNotch(hasNotch=false top=0 bottom=0 left=0 right=0)"},
        {"onExtendNativeSuccess", R"({"mod_name":"scan","msg":{"a":1}})", "onExtendSuccess('scan', '')"},
        {"onExtendNativeSuccess", R"({"mod_name":"scan","msg":"{\"a\":1}"})", R"(onExtendSuccess('scan', '{"a":1}'))"},
        {"onExtendNativeFailed", R"({"mod_name":"scan","msg":"no"})", "onExtendFailed('scan', errMsg='no' tp=<absent>)"},
        {"onStorageNativeSuccess", "{\"v\":1}", "onStorageSuccess('{\"v\":1}')"},
        {"onStorageNativeFailed", "none", "onStorageFailed(errMsg='none' tp=<absent>)"},
        {"onSuccess", "infos", "onSucceed('infos')"},
        {"onFail", "why", "onFailed('why')"},
        {"onSharedSuccess", "", "onSharedSuccess()"},
        {"onSharedCancel", "", "onSharedCancel()"},
        {"onSharedNativeFail", R"({"code":"-2","msg":"denied"})", "onSharedFail(-2, 'denied')"},
        {"acceptAgreement", "true", "onAcceptAgreement(true)"},
        {"acceptAgreement", "True", "onAcceptAgreement(false)"},
        {"acceptAgreement", "false", "onAcceptAgreement(false)"},
        {"acceptAgreement", "", "onAcceptAgreement(false)"},
        {"onNativeIsSupportRewardedVideoAd", R"({"status":1})", "onIsSupportRewardedVideoAd(1)"},
        {"onNativeRewardedVideoAdShow", R"({"type":"reward","status":"2"})", "onRewardedVideoAdShow('reward', 2)"},
        {"onNativeShareQuery", R"({"openId":"o","serverId":"s","roleId":"r"})", "onShareQuery('o', 's', 'r')"},
        {"onNativeMsgSecCheck", R"({"content":"c","suggest":"pass","label":100})", "onMsgSecCheck('c', 'pass', 100)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.receiver) + " " + c.text);
        listener->trace.clear();
        EXPECT_TRUE(listener->ReceiveMessage(c.receiver, c.text));
        // Comparing with a one-element vector also proves that no second handler ran.
        EXPECT_EQ(listener->trace, std::vector<std::string>{c.expected});
    }
}

// The document model's reading rules for one value under a key.
TEST(SdkJsonReadingRules, TextIntegerAndBooleanOfAValue) {
    // Text gives a number as written, so 1.50 keeps its zero; null reads "null", and objects and
    // arrays read as empty. The integer needs the whole text to be digits, with an optional sign
    // and white space around it, inside the 32-bit range: " -7 " gives -7, while 2.5, 1e2 and
    // 2147483648 give 0. The boolean is false for an empty text, for false in any letter case and
    // for objects and arrays; the other values are true, even "0", null and "abc".
    struct Case {
        const char* value;
        const char* text;
        std::int32_t integer;
        bool boolean;
    } cases[] = {
        {R"("3")", "3", 3, true},
        {"3", "3", 3, true},
        {"2.5", "2.5", 0, true},
        {"1.50", "1.50", 0, true},   // as written
        {"1e2", "1e2", 0, true},
        {"-0", "-0", 0, true},
        {"-0.0", "-0.0", 0, true},
        {"1E+2", "1E+2", 0, true},
        {R"("abc")", "abc", 0, true},
        {R"(" -7 ")", " -7 ", -7, true},
        {R"("+7")", "+7", 7, true},
        {R"("\t12\n")", "\t12\n", 12, true},
        {"2147483647", "2147483647", 2147483647, true},
        {"2147483648", "2147483648", 0, true},
        {"-2147483648", "-2147483648", INT32_MIN, true},
        {"-2147483649", "-2147483649", 0, true},
        {"18446744073709551616", "18446744073709551616", 0, true},
        {"true", "true", 0, true},
        {R"("TRUE")", "TRUE", 0, true},
        {R"("True")", "True", 0, true},
        {"false", "false", 0, false},
        {R"("FaLsE")", "FaLsE", 0, false},
        {R"("1")", "1", 1, true},
        {R"("0")", "0", 0, true},
        {R"("yes")", "yes", 0, true},
        {R"("")", "", 0, false},
        {"null", "null", 0, true},
        {R"({"a":1})", "", 0, false},
        {"[1]", "", 0, false},
        {R"("a\u00e9\n\"")", "aé\n\"", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is pasted in as it stands, so a row that means a string brings its own quotes.
        auto doc = JsonDocument::Parse(std::string("{\"k\":") + c.value + "}");
        EXPECT_EQ(doc.GetText("k"), c.text);
        EXPECT_EQ(doc.GetInt("k"), c.integer);
        EXPECT_EQ(doc.GetBool("k"), c.boolean);
    }
    // Numbers elsewhere in the text, and digits inside strings, do not shift what a key reads.
    auto mixed = JsonDocument::Parse(R"({"a-1":"x-1\"2","b":-0,"c":[1,-0,{"n":-0}],"d":-0,"e":7})");
    // -0 stands at four places here: under b and d, in the array and in the object inside that
    // array. The nested ones must not disturb what d and e read.
    EXPECT_EQ(mixed.GetText("a-1"), "x-1\"2");
    EXPECT_EQ(mixed.GetText("b"), "-0");
    EXPECT_EQ(mixed.GetText("d"), "-0");
    EXPECT_EQ(mixed.GetText("e"), "7");

    auto doc = JsonDocument::Parse(R"({"Key":"v"})");
    EXPECT_EQ(doc.GetText("key"), "") << "keys match with their letter case";
    // A missing key reads as empty, 0 and false. That differs from a key whose value is null,
    // which gives the text "null" and true.
    EXPECT_EQ(doc.GetInt("missing"), 0);
    EXPECT_FALSE(doc.GetBool("missing"));
}

// A text the model cannot read: an error line in the log, no handler, nothing of the text shown.
TEST_F(ListenerTest, AnUnreadableJsonTextLogsAnErrorAndCallsNoHandler) {
    // 42 and "tp" are valid JSON on their own, yet they are refused, while a top-level array is
    // accepted elsewhere in these tests. The other rows break the syntax: no text at all, a bare
    // word, a surplus or missing brace, a trailing comma or the wrong closing bracket.
    struct Case {
        const char* receiver;
        const char* text;
    } cases[] = {
        {"onLoginSuccess", ""},
        {"onLoginSuccess", "plainword"},
        {"onLoginSuccess", R"({"token":"TOPSECRET"}})"},
        {"onLoginSuccess", R"({"token":"TOPSECRET)"},
        {"onLoginSuccess", "42"},
        {"onSwitchAccountSuccess", R"({"token":"TOPSECRET",})"},
        {"onNotchSuccess", "{"},
        {"onOpenPageComplete", "\"tp\""},
        {"onExtendNativeSuccess", "[}"},
        {"onNativeMsgSecCheck", "nope"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.receiver) + " " + c.text);
        LogCapture logs;
        listener->trace.clear();
        listener->ReceiveMessage(c.receiver, c.text);
        EXPECT_TRUE(listener->trace.empty());
        // ASSERT ends the test here if the count is wrong, so lines[0] is never read from an empty
        // capture.
        ASSERT_EQ(logs.lines.size(), 1u);
        EXPECT_EQ(logs.lines[0].first, core::LogType::Error);
        EXPECT_NE(logs.lines[0].second.find(std::string("CorvelSdkListener.") + c.receiver), std::string::npos);
        EXPECT_FALSE(logs.Mentions("TOPSECRET"));
    }
    // Called directly, the receiver raises the error to its caller.
    corvelsdk::CorvelSdkListener& base = *listener;
    // The call goes through the base type because TraceListener's onLoginSuccess for a UserInfo
    // hides the string receiver of the same name. ReceiveMessage is what turns the exception into
    // a log line; without it the JsonError reaches the caller.
    EXPECT_THROW(base.onLoginSuccess(std::string("{")), JsonError);
}

// This receiver logs its text before parsing it, so a bad text leaves two lines instead of one:
// first the text as a plain Log entry, then the error. The order of the two is part of the check.
TEST_F(ListenerTest, ASharedFailureTextIsLoggedWholeBeforeItIsRead) {
    LogCapture logs;
    listener->ReceiveMessage("onSharedNativeFail", "not json");
    EXPECT_TRUE(listener->trace.empty());
    ASSERT_EQ(logs.lines.size(), 2u);
    EXPECT_EQ(logs.lines[0], std::make_pair(core::LogType::Log, std::string("not json")));
    EXPECT_EQ(logs.lines[1].first, core::LogType::Error);
}

TEST_F(ListenerTest, AHandlerThatThrowsIsLoggedAndTheFrameGoesOn) {
    struct Throwing : TraceListener {
        void onInitSuccess() override { throw std::runtime_error("handler broke"); }
    };
    // A second listener on the same scene object. The message is handed straight to it, so the
    // fixture's own listener takes no part.
    auto* bad = object->AddComponent<Throwing>();
    LogCapture logs;
    EXPECT_NO_THROW(bad->ReceiveMessage("onInitSuccess", ""));
    // LogCapture joins the two parts of a log entry with a line break: the exception's what() text
    // comes first, its type name second. Has compares the complete string, so both must match.
    EXPECT_TRUE(logs.Has(core::LogType::Exception, "handler broke\nstd::runtime_error"));
}

// The receivers of a copied listener must act on the copy: the line has to land in copy.trace, and
// the source's trace has to stay empty. The copy is a plain local that was not made by
// AddComponent, and ReceiveMessage works on it all the same.
TEST_F(ListenerTest, ACopyAnswersMessagesItself) {
    TraceListener copy(*listener);
    copy.ReceiveMessage("onExitSuccess", "");
    EXPECT_EQ(copy.trace, std::vector<std::string>{"onExitSuccess()"});
    EXPECT_TRUE(listener->trace.empty());
}

}  // namespace
