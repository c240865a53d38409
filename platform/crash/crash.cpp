/*
 * Writes a text report to a local folder when the process dies from a fatal signal or
 * std::terminate, and then lets it die with the signal's default action. Setup runs on ordinary
 * strings in Config: Init must accept an application id before EnableHandler, which copies the
 * folder, id and endpoint into fixed buffers and installs the handlers. Later changes to Config
 * reach the reports only through another EnableHandler call. At crash time OnSignal and
 * OnTerminate compete for g_state, so one of them calls WriteReport while the others wait or go
 * straight to the end. The endpoint is checked and printed in the report; nothing here sends
 * anything to it.
 */
#include "crash/crash.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>  // the type of the exception being thrown
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <typeinfo>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/file.h"
#include "core/log.h"
#include "core/type_name.h"
#include "engine/application.h"

namespace crash {

namespace {

// ---- configuration (main thread) ----
struct Config {
    std::string endpoint;
    std::string appId;
    std::string folderOverride;
    bool initialized = false;
    bool enabled = false;
};
// Built on first use, so it is ready even for a caller that runs during static initialisation.
Config& Cfg() {
    static Config config;
    return config;
}

// ---- what the handlers read: fixed buffers filled in EnableHandler ----
constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kNameCapacity = 96;   // "/crash-yyyy-MM-dd_HH-mm-ss-<pid>-<n>.txt"
char g_folder[kPathCapacity];
// Room for the 10 characters that IsValidAppId demands, plus the terminator.
char g_appId[16];
char g_endpoint[1024];
// 0 idle, 1 a report is being written, 2 the report is written.
std::atomic<int> g_state{0};

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Same order as kSignals, one saved action for each signal. They are put back by ResetForTesting
// and are not called during a crash.
struct sigaction g_previousActions[sizeof(kSignals) / sizeof(kSignals[0])];
std::terminate_handler g_previousTerminate = nullptr;
// WriteReport puts three Line objects of over 5 KB each on the stack, so a minimum-size signal
// stack would be too small. Keep this in mind when Line or kPathCapacity grows.
alignas(16) char g_altStackMemory[64 * 1024];
stack_t g_previousAltStack;
bool g_altStackInstalled = false;

// Returns literals, so the signal handler needs no allocation or locale lookup for the name.
const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        default: return "signal";
    }
}

// Cuts src to capacity - 1 bytes and always terminates dst; src needs no terminator. capacity must
// be at least 1, or the subtraction wraps round.
void CopyInto(char* dst, std::size_t capacity, std::string_view src) {
    std::size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// A fixed buffer that only uses async-signal-safe operations.
class Line {
public:
    // Null counts as empty text, and whatever does not fit is dropped. One byte is held back for
    // the terminator.
    Line& Add(const char* text) {
        while (text && *text && len_ < sizeof(buf_) - 1) buf_[len_++] = *text++;
        buf_[len_] = '\0';
        return *this;
    }
    // Digits come out lowest first, are padded with zeros and then copied in reverse: Add(7, 2)
    // gives "07". The do loop makes sure that 0 still prints one digit. 24 places are enough, as a
    // 64-bit value has at most 20 digits.
    Line& Add(std::uint64_t value, int minDigits = 1) {
        char digits[24];
        int n = 0;
        do { digits[n++] = static_cast<char>('0' + value % 10); value /= 10; } while (value && n < 24);
        while (n < minDigits && n < 24) digits[n++] = '0';
        while (n > 0 && len_ < sizeof(buf_) - 1) buf_[len_++] = digits[--n];
        buf_[len_] = '\0';
        return *this;
    }
    Line& AddHex(std::uintptr_t value) {
        Add("0x");
        // Two hexadecimal digits for each byte of the address.
        char digits[2 * sizeof(value)];
        int n = 0;
        do { digits[n++] = "0123456789abcdef"[value & 0xf]; value >>= 4; } while (value);
        while (n > 0 && len_ < sizeof(buf_) - 1) buf_[len_++] = digits[--n];
        buf_[len_] = '\0';
        return *this;
    }
    void Reset() { len_ = 0; buf_[0] = '\0'; }
    const char* c_str() const { return buf_; }
    void WriteTo(int fd) const {
        std::size_t done = 0;
        while (done < len_) {
            // write may take only part of the data, so the loop goes on from what is done. An
            // error or a zero count ends it silently, since a crashing process has nobody to tell.
            ssize_t n = ::write(fd, buf_ + done, len_ - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
private:
    // Left uninitialised: c_str is meaningful only after Reset or an Add. The size covers a full
    // folder path and file name, plus 1024 bytes for other text.
    char buf_[kPathCapacity + kNameCapacity + 1024];
    std::size_t len_ = 0;
};

struct Civil { std::uint64_t year, month, day, hour, minute, second; };

// UTC calendar fields by arithmetic alone (gmtime is not async-signal-safe).
Civil CivilFromUnix(std::int64_t secs) {
    std::int64_t days = secs / 86400, rem = secs % 86400;
    // Division truncates towards zero, so times before 1970 need a step down: -1 becomes day -1
    // with 86399 seconds, which is 23:59:59 on 31 December 1969.
    if (rem < 0) { rem += 86400; --days; }
    std::int64_t z = days + 719468;
    // Rounds towards minus infinity for negative z, so that doe stays within 0 to 146096.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // Takes out the leap days already passed before dividing by 365, which gives a year of the era
    // from 0 to 399.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, every five months have 153 days, so this line and the next turn a day of the
    // year into month and day without a table.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    if (m <= 2) ++y;
    return {static_cast<std::uint64_t>(y), static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(d),
            static_cast<std::uint64_t>(rem / 3600), static_cast<std::uint64_t>(rem / 60 % 60),
            static_cast<std::uint64_t>(rem % 60)};
}

// Opens a new report file; -1 when none can be made. `path` receives the file's path.
int OpenReport(Line& path, const Civil& t) {
    // The first try has no number; later ones add -1 to -99, for a second report by the same
    // process in the same second.
    for (std::uint64_t attempt = 0; attempt < 100; ++attempt) {
        path.Reset();
        path.Add(g_folder).Add("/crash-").Add(t.year, 4).Add("-").Add(t.month, 2).Add("-").Add(t.day, 2)
            .Add("_").Add(t.hour, 2).Add("-").Add(t.minute, 2).Add("-").Add(t.second, 2)
            .Add("-").Add(static_cast<std::uint64_t>(::getpid()));
        if (attempt) path.Add("-").Add(attempt);
        path.Add(".txt");
        // O_EXCL makes an existing file fail with EEXIST, so an earlier report is not overwritten.
        // Mode 0600 keeps the report to its owner.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Another name helps only against a name clash. Any other error, such as a missing folder
        // or a full disk, returns the -1 at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Writes one report. Only async-signal-safe calls (backtrace was warmed up at install).
void WriteReport(const char* kind, const char* detail1, const char* detail2, bool withAddress, const void* address) {
    // Runs inside the signal handler, so the time comes from clock_gettime and CivilFromUnix and
    // all text goes through Line.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Civil t = CivilFromUnix(now.tv_sec);
    Line path;
    int fd = OpenReport(path, t);

    Line line;
    line.Add("Quorv crash report\nreason: ").Add(kind);
    if (detail1 && *detail1) line.Add(" ").Add(detail1);
    if (detail2 && *detail2) line.Add(": ").Add(detail2);
    // withAddress is a flag of its own because null is a real faulting address: a null dereference
    // must still print "0x0".
    if (withAddress) line.Add("\naddress: ").AddHex(reinterpret_cast<std::uintptr_t>(address));
    line.Add("\ntime (UTC): ").Add(t.year, 4).Add("-").Add(t.month, 2).Add("-").Add(t.day, 2)
        .Add(" ").Add(t.hour, 2).Add(":").Add(t.minute, 2).Add(":").Add(t.second, 2)
        .Add("\napp id: ").Add(g_appId)
        .Add("\nendpoint: ").Add(g_endpoint)
        .Add("\npid: ").Add(static_cast<std::uint64_t>(::getpid()))
        .Add("\nstack:\n");
    if (fd >= 0) {
        // The header goes out before the stack is walked, so the reason is already in the file if
        // the walk itself fails.
        line.WriteTo(fd);
        void* frames[64];
        int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, fd);
        ::close(fd);
    }

    Line note;
    // The short form goes to stderr even when no file could be opened, and then names the folder
    // that was tried.
    note.Add("[Exception] crash: ").Add(kind);
    if (detail1 && *detail1) note.Add(" ").Add(detail1);
    if (detail2 && *detail2) note.Add(": ").Add(detail2);
    if (fd >= 0) note.Add("; report written to ").Add(path.c_str());
    else note.Add("; no report could be written in ").Add(g_folder);
    note.Add("\n");
    note.WriteTo(STDERR_FILENO);
}

void DieWithDefault(int sig) {
    struct sigaction dfl {};
    // The default action must be back before raise, or the signal would enter OnSignal again.
    // Ending by the same signal keeps the true cause in the exit status.
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Pending while the handler runs (the signal is blocked), delivered on return.
    ::raise(sig);
}

void OnSignal(int sig, siginfo_t* info, void*) {
    int expected = 0;
    // Only the caller that moves g_state from 0 to 1 writes. A different fatal signal inside
    // WriteReport finds 1 here and cannot start a second report.
    if (g_state.compare_exchange_strong(expected, 1)) {
        // The faulting address, when the kernel raised the signal for a fault.
        bool fault = info && info->si_code > 0 && sig != SIGABRT;
        // si_code is zero or negative for a signal sent by kill or raise; si_addr holds no fault
        // address then, so none is passed on.
        WriteReport("fatal signal", SignalName(sig), nullptr, fault, fault ? info->si_addr : nullptr);
        g_state.store(2);
    } else {
        // Another thread is writing the report: give it a moment before the process ends.
        for (int i = 0; i < 200 && g_state.load() == 1; ++i) {
            timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    DieWithDefault(sig);
}

[[noreturn]] void OnTerminate() {
    int expected = 0;
    if (g_state.compare_exchange_strong(expected, 1)) {
        // Plain arrays, so the texts outlive the temporary string from TypeName and the exception
        // object that owns what().
        char type[256] = "";
        char what[1024] = "";
        const char* kind = "std::terminate called without an active exception";
        if (std::exception_ptr current = std::current_exception()) {
            kind = "uncaught exception";
            // Gives the type of any thrown object, also one not derived from std::exception: throw
            // 42 is reported as "int".
            if (const std::type_info* ti = abi::__cxa_current_exception_type()) {
                CopyInto(type, sizeof(type), core::TypeName(*ti).c_str());
            }
            try {
                // Rethrowing is the way to reach what() from an exception_ptr. The catch-all is
                // needed because an exception must not leave a terminate handler.
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                CopyInto(what, sizeof(what), e.what());
            } catch (...) {
            }
        }
        WriteReport(kind, type, what, false, nullptr);
        // Must come before abort, or the SIGABRT handler would wait its full two seconds for a
        // report that is already finished.
        g_state.store(2);
    }
    std::abort();   // the SIGABRT handler sees the report is written and only ends the process
}

}  // namespace

// A file that is unreadable, is not a JSON object or has a value of the wrong type throws
// std::runtime_error. A missing or null key leaves its field as it was. The values are not
// validated here; SetEndpoint and Init do that.
Settings LoadSettings(const std::string& path) {
    const std::optional<std::string> text = core::ReadWholeFile(path);
    if (!text) throw std::runtime_error("cannot read the client settings file " + path);
    // With exceptions off, a syntax error gives a discarded value, which the next check turns into
    // an error that names the file.
    nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        throw std::runtime_error("the client settings file " + path + " is not a JSON object");
    Settings s;
    auto read = [&](const char* key, std::string& out) {
        auto it = doc.find(key);
        if (it == doc.end() || it->is_null()) return;
        if (!it->is_string())
            throw std::runtime_error(std::string("the client settings key \"") + key + "\" in " + path + " is not a text");
        out = it->get<std::string>();
    };
    read("crashEndpoint", s.endpoint);
    read("crashAppId", s.appId);
    return s;
}

bool IsValidEndpoint(std::string_view url, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return fail("not an https address");
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return fail("not an https address");
    std::string_view rest = url.substr(scheme.size());
    // Tested before the query is cut off, so a '#' inside the query is refused as well.
    if (rest.find('#') != std::string_view::npos) return fail("a fragment is not allowed");
    rest = rest.substr(0, rest.find('?'));   // a query is the service's business
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (authority.empty()) return fail("no host");
    if (authority.find('@') != std::string_view::npos) return fail("a user part is not allowed");
    std::string_view host = authority;
    std::size_t colon = authority.rfind(':');
    // A bracketed IPv6 host contains colons, so the last colon need not start a port; only one
    // right after ']' does. "[::1]:8443" has close = 4, host "[::1]" and colon = 5.
    if (authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("bad host");
        host = authority.substr(0, close + 1);
        colon = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
        if (colon != std::string_view::npos && authority[colon] != ':') return fail("bad host");
    } else if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
    }
    if (host.empty() || host == "[]") return fail("no host");
    if (authority.front() != '[') {
        // Only the last colon was split off, so "a:b:1" leaves "a:b" here and fails on its colon.
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return fail("bad host");
    }
    if (colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        // Five digits at most keep value below 100000, so the sum cannot overflow; 65536 is then
        // caught by the range test.
        if (port.empty() || port.size() > 5) return fail("bad port");
        unsigned value = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return fail("bad port");
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return fail("bad port");
    }
    // An exact match: a missing path or an extra trailing slash is refused.
    if (path != "/pb/async") return fail("the path must be \"/pb/async\"");
    return true;
}

bool IsValidAppId(std::string_view appId) {
    if (appId.size() != 10) return false;
    for (char c : appId)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

void CrashReport::SetEndpoint(std::string_view url) {
    std::string why;
    if (!IsValidEndpoint(url, &why)) {
        // A bad address also discards an earlier good one, so the next EnableHandler records
        // "(none)".
        Cfg().endpoint.clear();
        // The address itself is not repeated: a malformed one may carry a user part.
        core::Log::Error("Crash reporting: invalid upload endpoint: " + why);
        return;
    }
    Cfg().endpoint = std::string(url);
}

bool CrashReport::Init(std::string_view appId, bool /*forceOnUiThread*/) {
    if (!IsValidAppId(appId)) {
        // A bad id undoes an earlier successful Init, and EnableHandler refuses until a valid one
        // is given.
        Cfg().initialized = false;
        Cfg().appId.clear();
        core::Log::Error("Crash reporting: invalid application id \"" + std::string(appId) +
                         "\" (expected 10 lowercase hexadecimal characters)");
        return false;
    }
    Cfg().appId = std::string(appId);
    Cfg().initialized = true;
    return true;
}

void CrashReport::SetReportFolder(std::string folder) { Cfg().folderOverride = std::move(folder); }

// The override wins; setting it to an empty string brings back the default. An empty result means
// that no folder is known, which EnableHandler treats as an error.
std::string CrashReport::reportFolder() {
    if (!Cfg().folderOverride.empty()) return Cfg().folderOverride;
    const std::string& data = engine::Application::persistentDataPath();
    return data.empty() ? std::string() : data + "/crashes";
}

// May be called again to refresh the buffers; the handlers are installed just once. Each failure
// is logged and returns false before the buffers are touched.
bool CrashReport::EnableHandler() {
    Config& c = Cfg();
    if (!c.initialized) {
        core::Log::Error("Crash reporting: handler not enabled: not initialised with a valid application id");
        return false;
    }
    std::string folder = reportFolder();
    if (folder.empty()) {
        core::Log::Error("Crash reporting: handler not enabled: no persistent-data folder");
        return false;
    }
    // CopyInto would cut a longer path silently, and the reports would be aimed at a different
    // folder.
    if (folder.size() >= kPathCapacity) {
        core::Log::Error("Crash reporting: handler not enabled: report folder path too long");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        core::Log::Error("Crash reporting: handler not enabled: cannot create " + folder + ": " + ec.message());
        return false;
    }
    CopyInto(g_folder, sizeof(g_folder), folder);
    CopyInto(g_appId, sizeof(g_appId), c.appId);
    CopyInto(g_endpoint, sizeof(g_endpoint), c.endpoint.empty() ? std::string_view("(none)") : c.endpoint);
    // Back to idle, so the next crash can claim the report.
    g_state.store(0);

    // backtrace loads its unwinder on first use, which may allocate: do it now, not in a crash.
    void* warm[4];
    ::backtrace(warm, 4);

    // A second installation would save OnSignal and OnTerminate as the previous handlers, and
    // ResetForTesting could no longer restore the real ones.
    if (!c.enabled) {
        // A stack of its own, so an overflowed stack still gets its report.
        stack_t alt{};
        alt.ss_sp = g_altStackMemory;
        alt.ss_size = sizeof(g_altStackMemory);
        // Acts on the calling thread. If it fails, the handlers still work on the normal stack,
        // and the flag keeps ResetForTesting from restoring a stack that was never saved.
        g_altStackInstalled = ::sigaltstack(&alt, &g_previousAltStack) == 0;

        struct sigaction action {};
        action.sa_sigaction = &OnSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_previousActions[i]);
        g_previousTerminate = std::set_terminate(&OnTerminate);
        c.enabled = true;
    }
    core::Log::Info("Crash reporting: reports are kept in " + folder);
    return true;
}

// This and appId return references into Config, so later setter calls change what the caller sees.
const std::string& CrashReport::endpoint() { return Cfg().endpoint; }
const std::string& CrashReport::appId() { return Cfg().appId; }
bool CrashReport::initialized() { return Cfg().initialized; }
bool CrashReport::handlerEnabled() { return Cfg().enabled; }

void CrashReport::ResetForTesting() {
    Config& c = Cfg();
    if (c.enabled) {
        // Signal actions go back before the alternate stack, so OnSignal is already detached when
        // its stack is taken away.
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previousActions[i], nullptr);
        std::set_terminate(g_previousTerminate);
        if (g_altStackInstalled) ::sigaltstack(&g_previousAltStack, nullptr);
        g_altStackInstalled = false;
    }
    // Also clears enabled, so the next EnableHandler installs everything afresh.
    c = Config{};
    g_state.store(0);
}

}  // namespace crash
