/*
 * Chooses the web address for the current server type. Types other than Custom return the stored
 * webURL unchecked; Custom derives it from loginURL, keeping scheme and host and putting a fixed
 * port in place of the rest. A malformed loginURL throws std::invalid_argument, which GetWebURL
 * lets through to its caller.
 */
#include "StartBoot/ServerUrl.h"

#include <cctype>
#include <stdexcept>
#include <string_view>

#include "core/utf8.h"

namespace StartBoot {

namespace {

// Carries its own colon, as it is appended straight to the host.
constexpr const char* CustomWebPort = ":8120";

[[noreturn]] void Invalid(const std::string& url) {
    throw std::invalid_argument("Invalid URI: not an absolute address: \"" + url + "\"");
}

// scheme "://" [user "@"] host [":" port] [path/query/fragment] → lower-case scheme and host.
// Blanks and line breaks around the address are not part of it, as for any address parser.
void ParseSchemeAndHost(const std::string& original, std::string& scheme, std::string& host) {
    const std::string url(core::utf8::TrimView(original, " \t\r\n"));
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) Invalid(url);
    for (std::size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        const bool ok = i == 0 ? std::isalpha(c) : (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        if (!ok) Invalid(url);
    }
    if (url.compare(colon + 1, 2, "//") != 0) Invalid(url);
    const std::size_t authStart = colon + 3;
    std::size_t authEnd = url.find_first_of("/?#\\", authStart);
    if (authEnd == std::string::npos) authEnd = url.size();
    std::string_view authority(url.data() + authStart, authEnd - authStart);
    // User details go first, since they may hold a colon that would be read as the start of the
    // port.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view hostPart = authority;
    std::string_view port;
    // A bracketed IPv6 host contains colons itself, so the port is looked for only after the
    // bracket. The brackets stay in the host, which keeps the rebuilt address valid.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) Invalid(url);
        hostPart = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') Invalid(url);
            port = rest.substr(1);
        }
    } else if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
        hostPart = authority.substr(0, pc);
        port = authority.substr(pc + 1);
    }
    if (hostPart.empty()) Invalid(url);
    for (char c : hostPart) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
            c == '^' || c == '`' || c == '%')
            Invalid(url);
    }
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) Invalid(url);
    // The digit and length checks come first so that std::stoi cannot throw. 65535 passes, 65536
    // does not, and an empty port after the colon is allowed. The port is only checked, never
    // returned.
    if (port.size() > 5 || (!port.empty() && std::stoi(std::string(port)) > 65535)) Invalid(url);

    scheme = core::utf8::ToLowerAscii(std::string_view(url.data(), colon));
    host = core::utf8::ToLowerAscii(hostPart);
}

}  // namespace

std::string ServerUrl::GetWebURL() const {
    if (serverType != RKGameKit::ENetWorkType::Custom) return webURL;
    // An unset login address gives an empty result, not the exception a malformed one causes.
    if (loginURL.empty()) return {};
    std::string scheme, host;
    ParseSchemeAndHost(loginURL, scheme, host);
    // Scheme "HTTP", host "Game-1" and port 9000 become scheme "http", host "game-1" and port
    // 8120, with no path.
    return scheme + "://" + host + CustomWebPort;
}

}  // namespace StartBoot
