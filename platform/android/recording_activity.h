#pragma once
// An activity for tests: it keeps every call (method, arguments, asked result kind) in the
// order made, and answers with scripted results, or the result kind's default (null String,
// 0, false) when nothing was scripted.
#include <map>
#include <string>
#include <vector>

#include "android/java_object.h"

namespace android {

struct RecordedCall {
    std::string method;
    std::vector<JavaArg> args;
    ResultKind result = ResultKind::None;
};

class RecordingActivity final : public JavaObject {
public:
    JavaResult Invoke(const std::string& method, const std::vector<JavaArg>& args, ResultKind result) override;

    const std::vector<RecordedCall>& calls() const { return calls_; }
    void Clear() { calls_.clear(); }

    // Every later call of the method answers this (it should hold the kind the caller asks).
    void SetResult(const std::string& method, JavaResult result);
    // Every later call of the method is recorded and then throws JavaException(message).
    void FailOn(const std::string& method, std::string message);

private:
    std::vector<RecordedCall> calls_;
    std::map<std::string, JavaResult> results_;
    std::map<std::string, std::string> failures_;
};

}  // namespace android
