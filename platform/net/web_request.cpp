#include "net/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/live_instance.h"
#include "core/utf8.h"
#include "engine/player.h"
#include "net/curl_engine.h"

namespace net {

struct WebRequest::Result {
    bool succeeded = false;
    long responseCode = 0;
    std::string body;
    std::string error;
    std::shared_ptr<Texture2D> texture;
    std::vector<std::pair<std::string, std::string>> headers;
};

namespace {

// Main thread only.
std::size_t g_inFlight = 0;
std::weak_ptr<char> g_hookAlive;  // expires when the Player that holds our hook ends

std::string FormatSeconds(double s) {
    if (s == std::floor(s) && s < 1e12) return std::to_string(static_cast<long long>(s));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

const char* ReasonPhrase(long code) {
    switch (code) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One transfer, owned by the I/O thread from the moment it is queued.
struct Transfer {
    std::uint64_t id = 0;
    std::weak_ptr<WebRequest> owner;
    WebRequest::Kind kind = WebRequest::Kind::Data;
    double timeoutSeconds = 0;
    std::size_t maxBodyBytes = 0;
    bool tooLarge = false;   // the body passed maxBodyBytes; the transfer was stopped
    std::string body;        // request body (kept alive while curl reads it)
    CurlList headerList;     // outlives the handle that points at it
    CurlEasy easy;           // with the engine while the transfer runs
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;  // of the last response (after redirects)
    WebRequest::Result result;
};

std::string TooLargeText(std::size_t limit) { return "Reply larger than " + std::to_string(limit) + " bytes"; }

// Counts the bytes as the transfer library hands them over, that is after any Content-Encoding
// was unpacked; answering short stops the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n > t->maxBodyBytes - std::min(t->maxBodyBytes, t->result.body.size())) {
        t->tooLarge = true;
        return 0;  // any count other than n stops the transfer
    }
    t->result.body.append(data, n);
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (redirect, 100 Continue): only the last one's headers count.
        t->statusLine = core::utf8::Trim(line);
        t->result.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t->result.headers.emplace_back(core::utf8::Trim(line.substr(0, colon)), core::utf8::Trim(line.substr(colon + 1)));
    }
    return size * count;
}

}  // namespace

// Requests on the shared transfer engine: started and cancelled there, finished results handed
// to the main thread.
class Transport {
public:
    // The transport that lives now: Instance() for what needs one, Current() (null when none)
    // for what only ends work or reads counts, which is then already ended or zero.
    static Transport& Instance() { return current_.Get(); }
    static Transport* Current() { return current_.Current(); }

    Transport() {
        Engine::Instance();   // throws without one: the transport runs on it
        current_.Claim(this);
    }
    ~Transport() {
        current_.Release(this);
        // Waits for the I/O thread however long it is held: the task uses this transport.
        Engine::Instance().Call([this] {
            for (auto& [id, t] : running_) Engine::Instance().Remove(t->handle);
            running_.clear();
        });
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void Start(std::shared_ptr<Transfer> transfer) {
        pending_.fetch_add(1);
        Engine::Instance().Post([this, transfer] { Begin(transfer); });
    }
    void Cancel(std::uint64_t id) {
        Engine::Instance().Post([this, id] {
            auto it = running_.find(id);
            if (it == running_.end()) return;
            Engine::Instance().Remove(it->second->handle);
            running_.erase(it);
            active_.store(running_.size());
            pending_.fetch_sub(1);
        });
    }

    // Any thread (the main thread for a result that never needed a transfer): the result is
    // handed over by work posted to the Player, which takes in its posted work as a frame
    // begins. A frame so sees the results that had arrived before it began, and one that
    // arrives while it runs waits for the next, however fast the answer came.
    void Complete(std::weak_ptr<WebRequest> owner, WebRequest::Result result) {
        std::uint64_t number;
        {
            std::lock_guard lock(mutex_);
            number = ++completedCount_;
            completed_.push_back({number, std::move(owner), std::move(result)});
        }
        engine::Player::Post([number] {
            if (Transport* transport = Current()) transport->DeliverUpTo(number);
        });
    }

    // Main thread, from a FrameStart hook: results whose posted delivery was dropped with an
    // ended Player, those that had arrived by the hook of the frame before.
    void DeliverLeftOver() {
        DeliverUpTo(leftOverUpTo_);
        std::lock_guard lock(mutex_);
        leftOverUpTo_ = completedCount_;
    }

    std::size_t Active() const { return active_.load(); }
    std::size_t Pending() const { return pending_.load(); }

private:
    struct Completed {
        std::uint64_t number;   // in the order of arrival
        std::weak_ptr<WebRequest> owner;
        WebRequest::Result result;
    };

    // Main thread: hands the results up to that number to their requests.
    void DeliverUpTo(std::uint64_t number) {
        std::vector<Completed> done;
        {
            std::lock_guard lock(mutex_);
            while (!completed_.empty() && completed_.front().number <= number) {
                done.push_back(std::move(completed_.front()));
                completed_.pop_front();
            }
        }
        for (auto& c : done)
            if (auto request = c.owner.lock()) request->Apply(std::move(c.result));
    }

    // Set and cleared on the main thread by the runtime; the counts are read from any thread.
    static inline core::LiveInstance<Transport> current_{"net", "a", "web transport"};

    // I/O thread.
    void Begin(const std::shared_ptr<Transfer>& t) {
        CURL* e = t->handle;
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        running_.emplace(t->id, t);
        active_.store(running_.size());
        Engine::Instance().Add(std::move(t->easy), [this, t](CurlEasy easy, CURLcode code) {
            t->easy = std::move(easy);
            running_.erase(t->id);
            active_.store(running_.size());
            Finish(*t, code);
        });
    }

    void Finish(Transfer& t, CURLcode code) {
        auto& r = t.result;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &r.responseCode);
        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            r.error = TooLargeText(t.maxBodyBytes);
            r.body.clear();
            r.body.shrink_to_fit();
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            r.error = "Request timed out after " + FormatSeconds(t.timeoutSeconds) + " s";
        } else if (code != CURLE_OK) {
            r.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
        } else if (r.responseCode >= 400) {
            r.error = t.statusLine.empty() ? "HTTP " + std::to_string(r.responseCode) : t.statusLine;
            // HTTP/2 status lines carry no reason phrase.
            if (r.error.find(' ', r.error.find(' ') + 1) == std::string::npos && *ReasonPhrase(r.responseCode))
                r.error += std::string(" ") + ReasonPhrase(r.responseCode);
        } else if (t.kind == WebRequest::Kind::Texture) {
            try {
                r.texture = std::make_shared<Texture2D>(DecodeImage(
                    {reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size()}));
                r.succeeded = true;
            } catch (const std::exception& ex) {
                r.error = std::string("Cannot decode image: ") + ex.what();
            }
        } else {
            r.succeeded = true;
        }
        Complete(std::move(t.owner), std::move(r));
        pending_.fetch_sub(1);   // after the result is queued for the next frame
    }

    std::mutex mutex_;
    std::deque<Completed> completed_;   // under mutex_, as are the two counts
    std::uint64_t completedCount_ = 0;
    std::uint64_t leftOverUpTo_ = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> running_;  // I/O thread only
    std::atomic<std::size_t> active_{0};
    std::atomic<std::size_t> pending_{0};   // started and not yet finished or removed
};

namespace {

// Results are also delivered from a FrameStart hook of the current Player, so that a result
// whose posted delivery was dropped with an ended Player still arrives in the next one (a
// frame later than it would have).
void EnsureHook() {
    if (!g_hookAlive.expired()) return;
    engine::Player* player = engine::Player::Current();
    if (!player) return;
    auto alive = std::make_shared<char>();
    g_hookAlive = alive;
    player->AddHook(engine::FramePhase::FrameStart, [alive] {
        if (Transport* transport = Transport::Current()) transport->DeliverLeftOver();
    });
}

std::string PercentEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

WebRequest::WebRequest(std::string method, std::string url, double timeoutSeconds, Kind kind, Scope scope)
    : method_(std::move(method)),
      url_(std::move(url)),
      timeoutSeconds_(timeoutSeconds > 0 && std::isfinite(timeoutSeconds) ? timeoutSeconds : DefaultTimeoutSeconds),
      kind_(kind),
      scope_(scope),
      maxBodyBytes_(DefaultMaxBodyBytes(kind)) {}

WebRequest::~WebRequest() { Dispose(); }

std::shared_ptr<WebRequest> WebRequest::Create(std::string method, std::string url, double timeoutSeconds, Kind kind,
                                               Scope scope) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(method), std::move(url), timeoutSeconds, kind, scope));
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, double timeoutSeconds, std::size_t maxBodyBytes) {
    auto r = Create("GET", std::move(url), timeoutSeconds);
    r->SetMaxBodyBytes(maxBodyBytes);
    r->Send();
    return r;
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(std::string url, double timeoutSeconds, std::size_t maxBodyBytes) {
    auto r = Create("GET", std::move(url), timeoutSeconds, Kind::Texture);
    r->SetMaxBodyBytes(maxBodyBytes);
    r->Send();
    return r;
}

std::shared_ptr<WebRequest> WebRequest::GetLocalFile(std::string path, double timeoutSeconds,
                                                     std::size_t maxBodyBytes) {
    auto r = Create("GET", std::move(path), timeoutSeconds, Kind::Data, Scope::LocalFile);
    r->SetMaxBodyBytes(maxBodyBytes);
    r->Send();
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType,
                                             double timeoutSeconds) {
    auto r = Create("POST", std::move(url), timeoutSeconds);
    r->SetRequestHeader("Content-Type", contentType);
    r->SetBody(std::move(body));
    r->Send();
    return r;
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (id_) throw std::logic_error("net: request headers are set before Send()");
    if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("net: invalid request header '" + name + "'");
    requestHeaders_.emplace_back(name, value);
}

void WebRequest::SetBody(std::string body) {
    if (id_) throw std::logic_error("net: the request body is set before Send()");
    requestBody_ = std::move(body);
    hasBody_ = true;
}

void WebRequest::SetMaxBodyBytes(std::size_t bytes) {
    if (id_) throw std::logic_error("net: the size limit is set before Send()");
    maxBodyBytes_ = bytes ? bytes : DefaultMaxBodyBytes(kind_);
}

void WebRequest::Send() {
    if (id_) throw std::logic_error("net: request already sent");
    Transport::Instance();   // throws, before anything counts this request, when none runs
    static std::uint64_t nextId = 0;
    id_ = ++nextId;
    ++g_inFlight;
    EnsureHook();

    const bool local = scope_ == Scope::LocalFile;
    // Checked here for a clear text; the transfer library is held to the same schemes below.
    if (const std::string scheme = SchemeOf(url_);
        !scheme.empty() && (local ? scheme != "file" : scheme != "http" && scheme != "https")) {
        Result r;
        r.error = "Address refused: scheme \"" + scheme + "\" is not allowed here (" +
                  (local ? "local files only" : "http and https only") + ")";
        Transport::Instance().Complete(weak_from_this(), std::move(r));
        return;
    }

    auto t = std::make_shared<Transfer>();
    t->id = id_;
    t->owner = weak_from_this();
    t->kind = kind_;
    t->timeoutSeconds = timeoutSeconds_;
    t->maxBodyBytes = maxBodyBytes_;
    try {
        t->easy = NewTransfer(local ? NormalizeUrl(url_) : url_, local ? Protocols::LocalFile : Protocols::Web, 32);
    } catch (const std::exception& e) {
        Result r;
        r.error = e.what();
        Transport::Instance().Complete(weak_from_this(), std::move(r));
        return;
    }
    CURL* e = t->handle = t->easy.get();
    // Refuses at once a reply whose announced length is already too large. That length counts
    // packed bytes, so it gets room for the packing's overhead; the exact limit on unpacked
    // bytes is kept by OnBody.
    const std::size_t announced = std::min<std::size_t>(maxBodyBytes_, std::size_t{1} << 60);
    const std::size_t slack = local ? 0 : announced / 256 + 4096;
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(announced + slack));
    // Rounded up: a limit under a millisecond would truncate to 0, which the transfer
    // library reads as "no limit at all".
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::clamp(std::ceil(timeoutSeconds_ * 1000.0), 1.0, 2.0e9)));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (method_ == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method_ == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_.c_str());
    }
    if (hasBody_) {
        t->body = std::move(requestBody_);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    }
    for (const auto& [name, value] : requestHeaders_) {
        curl_slist* list = curl_slist_append(t->headerList.get(), (name + ": " + value).c_str());
        if (list) {
            t->headerList.release();
            t->headerList.reset(list);
        }
    }
    if (t->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList.get());
    Transport::Instance().Start(std::move(t));
}

void WebRequest::Apply(Result&& result) {
    if (done_) return;  // disposed meanwhile
    done_ = true;
    --g_inFlight;
    succeeded_ = result.succeeded;
    responseCode_ = result.responseCode;
    body_ = std::move(result.body);
    error_ = std::move(result.error);
    texture_ = std::move(result.texture);
    responseHeaders_ = std::move(result.headers);
}

void WebRequest::Dispose() {
    if (!id_ || done_) return;
    done_ = true;
    --g_inFlight;
    succeeded_ = false;
    error_ = "Request aborted";
    // Without a transport (it ended first) no transfer of this request runs any more.
    if (Transport* transport = Transport::Current()) transport->Cancel(id_);
}

std::string WebRequest::ResponseHeader(const std::string& name) const {
    for (const auto& [k, v] : responseHeaders_)
        if (SameIgnoringCase(k, name)) return v;
    return {};
}

std::string WebRequest::NormalizeUrl(const std::string& url) {
    if (!url.empty() && url[0] == '/') return "file://" + PercentEncodePath(url);
    return url;
}

std::string WebRequest::SchemeOf(const std::string& url) {
    if (!url.empty() && url[0] == '/') return "file";
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string scheme;
    // The same reading the transfer library gives CURLOPT_URL: an address without a scheme
    // is taken as http (or guessed from its host name).
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) {
            scheme = core::utf8::ToLowerAscii(part);
        }
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    return scheme;
}

void WebRequest::SetCaBundleForTesting(std::string path) { Engine::Instance().SetCaBundle(std::move(path)); }

std::size_t WebRequest::InFlightCount() { return g_inFlight; }

std::size_t WebRequest::ActiveTransferCount() {
    const Transport* transport = Transport::Current();
    return transport ? transport->Active() : 0;
}

std::size_t WebRequest::IoPendingCount() {
    const Transport* transport = Transport::Current();
    return transport ? transport->Pending() : 0;
}

WebTransport::WebTransport() : transport_(std::make_unique<Transport>()) {}
WebTransport::~WebTransport() = default;

}  // namespace net
