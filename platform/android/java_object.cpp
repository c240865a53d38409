#include "android/java_object.h"

namespace android {

namespace {
std::mutex g_activityMutex;
std::shared_ptr<JavaObject> g_activity;
}  // namespace

std::string Describe(const JavaArg& arg) {
    struct V {
        std::string operator()(JavaNull) const { return "null"; }
        std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(const IntArray& a) const {
            std::string out = "int[";
            for (std::size_t i = 0; i < a.size(); ++i) out += (i ? "," : "") + std::to_string(a[i]);
            return out + "]";
        }
    };
    return std::visit(V{}, arg);
}

const char* ResultKindName(ResultKind kind) {
    switch (kind) {
        case ResultKind::None: return "void";
        case ResultKind::Text: return "String";
        case ResultKind::Int: return "int";
        case ResultKind::Bool: return "boolean";
    }
    return "void";
}

std::shared_ptr<JavaObject> Bridge::CurrentActivity() {
    std::lock_guard lock(g_activityMutex);
    return g_activity;
}

void Bridge::SetCurrentActivity(std::shared_ptr<JavaObject> activity) {
    std::lock_guard lock(g_activityMutex);
    g_activity = std::move(activity);
}

}  // namespace android
