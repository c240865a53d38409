/*
 * Builds log lines and sends them to the core log at info, warning or error level. When the member
 * name comes from a source location, ShortName cuts it out of the function signature in two scans:
 * forward to the parameter list, then backward to the start of the name. Log_Red is an info line
 * as well and differs from Log only by its markup.
 */
#include "Scripts/RKGameKit/RKLog.h"

#include <charconv>

#include "core/log.h"

namespace RKGameKit {

// Keeps a view into the source location's own text; nothing is copied.
RKCallerMember::RKCallerMember(std::source_location location) : name_(ShortName(location.function_name())) {}

std::string_view RKCallerMember::ShortName(std::string_view signature) {
    // The parameter list starts at the first '(' outside template arguments; "operator()"
    // keeps its own parentheses.
    int depth = 0;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        // Depth hides parentheses inside template arguments: in "Foo<void(int)>::Bar(int)" the
        // scan stops at the one after Bar.
        if (c == '<') ++depth;
        else if (c == '>' && depth > 0) --depth;
        else if (c == '(' && depth == 0) {
            if (signature.substr(0, i).ends_with("operator") && signature.substr(i).starts_with("()")) {
                // Together with the loop's own step this passes both characters of "()", so
                // "X::operator()(int)" is cut at the second "(".
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    // With no parameter list, open is still npos and the whole signature is kept.
    std::string_view head = signature.substr(0, open);
    // Back over trailing template arguments of the member itself, then to the last "::" or blank
    // outside template arguments.
    depth = 0;
    std::size_t start = 0;
    // The condition tests i and then lowers it, so the unsigned index visits the last character
    // down to 0 without wrapping.
    for (std::size_t i = head.size(); i-- > 0;) {
        const char c = head[i];
        if (c == '>') ++depth;
        else if (c == '<' && depth > 0) --depth;
        else if (depth == 0 && (c == ':' || c == ' ' || c == '*' || c == '&')) {
            // In "void A::OnShow" the scan stops at the second colon and returns "OnShow"; in "int
            // *Find" the star ends it. With no separator, start stays 0 and the whole text is the
            // name.
            start = i + 1;
            break;
        }
    }
    return head.substr(start);
}

std::string RKLog::FormatLine(std::string_view filePath, std::string_view memberName, int lineNumber,
                              std::string_view str, bool red) {
    // Room for any 32-bit int, the longest being the 11 characters of -2147483648, so the
    // conversion's error code is not looked at.
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, lineNumber).ptr;
    const std::string_view digits(number, static_cast<std::size_t>(end - number));
    static constexpr std::string_view kRedOpen = "<color=red>";
    static constexpr std::string_view kRedClose = "</color>";
    std::string line;
    // The 3 counts the two bars and the colon, so the line is built in one allocation.
    line.reserve(filePath.size() + memberName.size() + digits.size() + str.size() + 3 +
                 (red ? kRedOpen.size() + kRedClose.size() : 0));
    line.append(filePath).append("|").append(memberName).append(":").append(digits).append("|");
    if (red) line.append(kRedOpen);
    line.append(str);
    if (red) line.append(kRedClose);
    return line;
}

void RKLog::Log(std::string_view str, std::string_view filePath, RKCallerMember memberName, int lineNumber) {
    core::Log::Info(FormatLine(filePath, memberName.name(), lineNumber, str, false));
}

void RKLog::Log_Red(std::string_view str, std::string_view filePath, RKCallerMember memberName, int lineNumber) {
    core::Log::Info(FormatLine(filePath, memberName.name(), lineNumber, str, true));
}

void RKLog::Warning(std::string_view str, std::string_view filePath, RKCallerMember memberName, int lineNumber) {
    core::Log::Warning(FormatLine(filePath, memberName.name(), lineNumber, str, false));
}

void RKLog::Error(std::string_view str, std::string_view filePath, RKCallerMember memberName, int lineNumber) {
    core::Log::Error(FormatLine(filePath, memberName.name(), lineNumber, str, false));
}

void RKLog::Exception(const std::exception& ex, std::string_view, RKCallerMember, int) {
    core::Log::Exception(ex);
}

}  // namespace RKGameKit
