// The SDK's JSON texts through each receiver of the callback listener: called directly (where
// only JsonError may come out) and delivered as a message (where nothing may come out).
#include <memory>

#include "StartBoot/SDK/CorvelSdkListener.h"
#include "fuzz_support.h"

namespace {

using corvelsdk::CorvelSdkListener;

// Callbacks that do nothing, neither throwing nor keeping state, so what a run reports comes from
// decoding or dispatching the text and one instance can serve all runs.
class Listener final : public CorvelSdkListener {
public:
    void onInitSuccess() override {}
    void onInitFailed(const corvelsdk::ErrorMsg&) override {}
    void onLoginSuccess(const corvelsdk::UserInfo&) override {}
    void onLoginFailed(const corvelsdk::ErrorMsg&) override {}
    void onLoginCancel(const corvelsdk::ErrorMsg&) override {}
    void onSwitchAccountSuccess(const corvelsdk::UserInfo&) override {}
    void onSwitchAccountFailed(const corvelsdk::ErrorMsg&) override {}
    void onSwitchAccountCancel() override {}
    void onLogoutSuccess() override {}
    void onLogoutFailed() override {}
    void onOpenPageSuccess() override {}
    void onOpenPageComplete(const corvelsdk::PageResult&) override {}
    void onOpenPageFailed(const corvelsdk::ErrorMsg&) override {}
    void onGuestUpgradeSuccess() override {}
    void onGuestUpgradeFailed(const corvelsdk::ErrorMsg&) override {}
    void onBackDownSuccess() override {}
    void onSucceed(const std::string&) override {}
    void onFailed(const std::string&) override {}
    void onNotch(const corvelsdk::NotchResult&) override {}
    void onExtendSuccess(const std::string&, const std::string&) override {}
    void onExtendFailed(const std::string&, const corvelsdk::ErrorMsg&) override {}
    void onStorageSuccess(const std::string&) override {}
    void onStorageFailed(const corvelsdk::ErrorMsg&) override {}
    void onExitSuccess() override {}
    void onExitFailed() override {}
    void onSharedSuccess() override {}
    void onSharedCancel() override {}
    void onSharedFail(std::int32_t, const std::string&) override {}
    void onReferrer(const std::string&) override {}
    void onLocalNotificationClickSuccess(const std::string&) override {}
    // Two overloads share this name. A string literal would pick the bool one, because pointer to
    // bool is a standard conversion and ranks ahead of building a std::string, so text must arrive
    // as a std::string.
    void onAcceptAgreement(bool) override {}
    void onAcceptAgreement(const std::string&) override {}
    void onIsSupportRewardedVideoAd(std::int32_t) override {}
    void onRewardedVideoAdShow(const std::string&, std::int32_t) override {}
    void onShareQuery(const std::string&, const std::string&, const std::string&) override {}
    void onMsgSecCheck(const std::string&, const std::string&, std::int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<Listener> listener = std::make_shared<Listener>();
    std::string_view input = fuzz::Bytes(data, size);
    const auto& names = CorvelSdkListener::ReceiverNames();
    // The modulo maps the selector byte onto the list: with 30 names, 65 would give index 5.
    // Adding or reordering names therefore sends saved inputs to other receivers. TakeByte also
    // shortens input, so the text has to be copied after this line.
    const std::string& name = names[fuzz::TakeByte(input) % names.size()];
    const std::string text(input);
    try {
        // The name was taken from ReceiverNames, so a false result means that the list and the
        // dispatch disagree. An exception other than JsonError is not caught and ends the run.
        FUZZ_CHECK(listener->CallReceiver(name, text), "no receiver called " + name);
    } catch (const corvelsdk::JsonError&) {
    }
    // Runs even when the direct call threw, so malformed text is delivered as a message too. It
    // stays outside a try block because an escaping exception is itself the finding.
    FUZZ_CHECK(listener->ReceiveMessage(name, text), "no receiver for " + name);

    // The document model itself, with the readers of its numbers.
    try {
        // A text that does not parse skips the loop, and a JsonError from one conversion also
        // leaves the remaining keys unread.
        const auto doc = corvelsdk::JsonDocument::Parse(text);
        for (const char* key : {"uid", "status", "label", "code", "is_white", ""}) {
            (void)doc.GetInt(key);
            (void)doc.GetBool(key);
            (void)corvelsdk::JsonDocument::ToLong(doc.GetText(key));
            (void)corvelsdk::JsonDocument::ToFloat(doc.GetText(key));
        }
    } catch (const corvelsdk::JsonError&) {
    }
    return 0;
}
