#pragma once
// The game layer's logger: every line carries the caller's source file, member and line.
// The location arguments default to the call site (evaluated where the call is written);
// a caller may pass them explicitly instead.
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace RKGameKit {

// The calling member's short name. Built implicitly from the call site's source location
// (the bare name of the function, "OnShow" for "void RKGameKit::BasicEntity::OnShow(std::any)"),
// or from a text passed explicitly, which is kept as it is.
class RKCallerMember {
public:
    RKCallerMember(std::source_location location);
    RKCallerMember(std::string_view name) : name_(name) {}
    // A text the caller holds: it outlives the call that takes it.
    RKCallerMember(const std::string& name) : name_(name) {}
    RKCallerMember(const char* name) : name_(name ? std::string_view(name) : std::string_view()) {}
    std::string_view name() const { return name_; }

    // The bare member name in a compiler's function signature.
    static std::string_view ShortName(std::string_view signature);
private:
    std::string_view name_;
};

class RKLog {
public:
    RKLog() = default;

    static void Log(std::string_view str, std::string_view filePath = std::source_location::current().file_name(),
                    RKCallerMember memberName = std::source_location::current(),
                    int lineNumber = static_cast<int>(std::source_location::current().line()));
    static void Log_Red(std::string_view str, std::string_view filePath = std::source_location::current().file_name(),
                        RKCallerMember memberName = std::source_location::current(),
                        int lineNumber = static_cast<int>(std::source_location::current().line()));
    static void Warning(std::string_view str, std::string_view filePath = std::source_location::current().file_name(),
                        RKCallerMember memberName = std::source_location::current(),
                        int lineNumber = static_cast<int>(std::source_location::current().line()));
    static void Error(std::string_view str, std::string_view filePath = std::source_location::current().file_name(),
                      RKCallerMember memberName = std::source_location::current(),
                      int lineNumber = static_cast<int>(std::source_location::current().line()));
    // The engine's exception entry for ex; the location is accepted and not written.
    static void Exception(const std::exception& ex,
                          std::string_view filePath = std::source_location::current().file_name(),
                          RKCallerMember memberName = std::source_location::current(),
                          int lineNumber = static_cast<int>(std::source_location::current().line()));

    // The finished line: "file|member:line|message", or with the message in red markup.
    static std::string FormatLine(std::string_view filePath, std::string_view memberName, int lineNumber,
                                  std::string_view str, bool red);
};

}  // namespace RKGameKit
