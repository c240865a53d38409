#pragma once
// The Android bridge as the system uses it: the current activity (absent when there is
// none) and calls of an object's methods by name with arguments of the kinds Java methods
// take here (String or null, boolean, int, int[] or null) and results of the kinds the
// system reads (none, String, int, boolean). A failing call raises JavaException.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace android {

// Declared before the alias Text below, whose name its enumerator shares.
enum class ResultKind { None, Text, Int, Bool };

// A text that may be absent; an absent one reaches Java as a null reference.
using Text = std::optional<std::string>;
using IntArray = std::vector<std::int32_t>;

// A null reference (an absent String or int[]).
struct JavaNull {
    friend bool operator==(JavaNull, JavaNull) = default;
};

using JavaArg = std::variant<JavaNull, std::string, bool, std::int32_t, IntArray>;

using JavaResult = std::variant<std::monostate, Text, std::int32_t, bool>;

class JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Argument conversions. Only the kinds above are accepted: another integer type or a
// pointer is a compile error rather than a silent conversion.
inline JavaArg ToJava(JavaArg a) { return a; }
inline JavaArg ToJava(std::nullptr_t) { return JavaNull{}; }
inline JavaArg ToJava(std::nullopt_t) { return JavaNull{}; }
inline JavaArg ToJava(const std::string& s) { return s; }
inline JavaArg ToJava(const char* s) { return s ? JavaArg(std::string(s)) : JavaArg(JavaNull{}); }
inline JavaArg ToJava(const Text& t) { return t ? JavaArg(*t) : JavaArg(JavaNull{}); }
inline JavaArg ToJava(bool b) { return b; }
inline JavaArg ToJava(std::int32_t i) { return i; }
inline JavaArg ToJava(const IntArray& a) { return a; }
inline JavaArg ToJava(const std::optional<IntArray>& a) { return a ? JavaArg(*a) : JavaArg(JavaNull{}); }
template <class T>
JavaArg ToJava(const T&) = delete;

// A readable form of an argument, for test output only (never for logs: it shows values).
std::string Describe(const JavaArg& arg);
const char* ResultKindName(ResultKind kind);

// An Android object whose methods are called by name.
class JavaObject {
public:
    virtual ~JavaObject() = default;

    // Calls the method. Throws JavaException when there is no such method for these
    // arguments or the method fails. The result holds the asked kind (monostate for None).
    virtual JavaResult Invoke(const std::string& method, const std::vector<JavaArg>& args, ResultKind result) = 0;

    void Call(const std::string& method, const std::vector<JavaArg>& args) { Invoke(method, args, ResultKind::None); }
    template <class... A>
    void Call(const std::string& method, const A&... args) {
        Invoke(method, std::vector<JavaArg>{ToJava(args)...}, ResultKind::None);
    }

    // R is Text, std::int32_t or bool.
    template <class R>
    R CallList(const std::string& method, const std::vector<JavaArg>& args);
    template <class R, class... A>
    R Call(const std::string& method, const A&... args) {
        return CallList<R>(method, std::vector<JavaArg>{ToJava(args)...});
    }
};

template <class R>
R JavaObject::CallList(const std::string& method, const std::vector<JavaArg>& args) {
    ResultKind kind;
    if constexpr (std::is_same_v<R, Text>) kind = ResultKind::Text;
    else if constexpr (std::is_same_v<R, std::int32_t>) kind = ResultKind::Int;
    else if constexpr (std::is_same_v<R, bool>) kind = ResultKind::Bool;
    else static_assert(sizeof(R) == 0, "a bridge call returns Text, std::int32_t or bool");
    JavaResult r = Invoke(method, args, kind);
    if (auto* v = std::get_if<R>(&r)) return *v;
    throw JavaException("method " + method + " did not return a " + ResultKindName(kind));
}

// The engine's hold on the current activity. Absent until the client (or a test) sets one.
class Bridge {
public:
    static std::shared_ptr<JavaObject> CurrentActivity();
    static void SetCurrentActivity(std::shared_ptr<JavaObject> activity);
};

}  // namespace android
