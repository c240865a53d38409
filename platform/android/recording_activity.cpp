/*
 * Invoke records the call first, then picks its answer: a scripted failure wins over a scripted
 * result, and that wins over the default for the asked kind.
 */
#include "android/recording_activity.h"

namespace android {

JavaResult RecordingActivity::Invoke(const std::string& method, const std::vector<JavaArg>& args, ResultKind result) {
    calls_.push_back(RecordedCall{method, args, result});
    if (auto f = failures_.find(method); f != failures_.end()) throw JavaException(f->second);
    // Returned as scripted, whatever kind was asked for; `result` matters only to the defaults
    // below.
    if (auto r = results_.find(method); r != results_.end()) return r->second;
    switch (result) {
        case ResultKind::None: return std::monostate{};
        case ResultKind::Text: return Text{};
        case ResultKind::Int: return std::int32_t{0};
        case ResultKind::Bool: return false;
    }
    return std::monostate{};
}

void RecordingActivity::SetResult(const std::string& method, JavaResult result) { results_[method] = std::move(result); }

void RecordingActivity::FailOn(const std::string& method, std::string message) { failures_[method] = std::move(message); }

}  // namespace android
