#pragma once
// Web requests: GET (text or bytes), GET of a picture decoded into a texture, and POST, over
// http and https (certificates verified against the system's CA bundle), and reads of local
// files by their own explicit call.
//
//   auto req = net::WebRequest::Get(url, 60);      // starts at once
//   co_await req;                                   // in an engine::Routine
//   if (req->Succeeded()) Use(req->Text()); else Show(req->Error());
//
// Where a request may go (Scope):
//   Web        http and https only, also for every redirect. Addresses that come from outside
//              input (the remote service record, notices, pictures) are requested this way, so
//              none of them can make the client read a file or a device of its own.
//   LocalFile  a file of this device, by absolute path or file:// address, and nothing else:
//              GetLocalFile(), for the streaming-assets folder.
//
// Transfers run on the one I/O thread of net::Engine (curl_engine.h), through the WebTransport
// below; the runtime (runtime/runtime.h) makes both. Their results reach the caller only on
// the main thread, at the start of a frame of the engine::Player: IsDone() and every result
// accessor change between frames, never while system code runs (a refused address too).
//
// Every request has a whole-request time limit: the one given, or DefaultTimeoutSeconds when
// none is given (<= 0), because a request that can never end would hold its caller forever.
// Every request also has a size limit on its reply body, counted on the bytes as delivered
// (after any Content-Encoding is unpacked), so neither an endless reply nor a small packed
// body that unpacks to gigabytes can exhaust memory: the one given, or DefaultMaxBodyBytes()
// of its kind. Past it the transfer stops and the request fails with an empty body.
//
// Failure texts (Error()):
//   "Request timed out after 60 s"       the time limit passed (always contains "timed out")
//   "HTTP/1.1 404 Not Found"             a response with status >= 400 (Text() holds its body)
//   "Reply larger than 4194304 bytes"    the size limit passed
//   "Address refused: scheme \"file\" is not allowed here (http and https only)"
//                                        an address outside the request's scope (nothing sent)
//   "Request aborted"                    Dispose() was called before it finished
//   "Cannot decode image: ..."           a picture request whose body is no PNG or JPEG
//   otherwise the transfer library's own description, e.g. "Couldn't connect to server: ..."
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace net {

// Decoded picture: RGBA, 8 bits per channel, rows from the top of the image down.
struct Texture2D {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Pictures larger than this on either side are refused rather than decoded.
inline constexpr int MaxTextureSide = 16384;

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    enum class Kind { Data, Texture };
    enum class Scope { Web, LocalFile };
    static constexpr double DefaultTimeoutSeconds = 30;
    // Records, notice lists and other texts: a few MiB is far above any real one.
    static constexpr std::size_t DefaultMaxDataBytes = 4u << 20;
    // Packed pictures; their decoded size is bounded by MaxTextureSide.
    static constexpr std::size_t DefaultMaxTextureBytes = 32u << 20;
    static constexpr std::size_t DefaultMaxBodyBytes(Kind kind) {
        return kind == Kind::Texture ? DefaultMaxTextureBytes : DefaultMaxDataBytes;
    }

    // Create, optionally set headers or the size limit, then Send(). The helpers below do all
    // of it. A maxBodyBytes of 0 means the kind's default.
    static std::shared_ptr<WebRequest> Create(std::string method, std::string url, double timeoutSeconds = 0,
                                              Kind kind = Kind::Data, Scope scope = Scope::Web);
    static std::shared_ptr<WebRequest> Get(std::string url, double timeoutSeconds = 0, std::size_t maxBodyBytes = 0);
    static std::shared_ptr<WebRequest> GetTexture(std::string url, double timeoutSeconds = 0,
                                                  std::size_t maxBodyBytes = 0);
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body,
                                            std::string contentType = "application/json", double timeoutSeconds = 0);
    // Reads a local file (absolute path or file:// address) through the same client.
    static std::shared_ptr<WebRequest> GetLocalFile(std::string path, double timeoutSeconds = 0,
                                                    std::size_t maxBodyBytes = 0);

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Before Send() only (throws std::logic_error afterwards).
    void SetRequestHeader(const std::string& name, const std::string& value);
    void SetBody(std::string body);
    // The size limit of the reply body in bytes (0: the kind's default).
    void SetMaxBodyBytes(std::size_t bytes);
    // Starts the transfer (throws std::logic_error when sent twice). Must be called on the
    // main thread, like everything here.
    void Send();

    bool IsDone() const { return done_; }
    bool Succeeded() const { return done_ && succeeded_; }
    long ResponseCode() const { return responseCode_; }   // 0 for file:// and when no reply came
    const std::string& Text() const { return body_; }
    std::span<const std::uint8_t> Bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()};
    }
    const std::string& Error() const { return error_; }
    // The decoded picture of a successful texture request, else null.
    const std::shared_ptr<Texture2D>& Texture() const { return texture_; }
    // A response header by name (letter case ignored), empty when absent.
    std::string ResponseHeader(const std::string& name) const;

    const std::string& Url() const { return url_; }          // as given
    const std::string& Method() const { return method_; }
    double TimeoutSeconds() const { return timeoutSeconds_; }
    std::size_t MaxBodyBytes() const { return maxBodyBytes_; }
    Scope RequestScope() const { return scope_; }

    // Aborts a running transfer (the request becomes done with "Request aborted"); a finished
    // request keeps its result. Safe to call more than once.
    void Dispose();

    // An address as the transfer library takes it: absolute paths become file:// addresses.
    static std::string NormalizeUrl(const std::string& url);
    // The scheme of an address as the transfer library reads it, in lower case ("http" for an
    // address without one, "file" for an absolute path); empty when it cannot be read.
    static std::string SchemeOf(const std::string& url);
    // Sets the CA bundle used to verify https servers (empty: the system's default).
    static void SetCaBundleForTesting(std::string path);
    // Requests started and not yet delivered or disposed (for tests and diagnostics).
    static std::size_t InFlightCount();
    // Transfers the I/O thread is running right now (aborted ones leave it shortly after).
    static std::size_t ActiveTransferCount();
    // Requests sent whose result the I/O thread has not handed back yet (queued, running, or
    // aborted and not yet removed), from any thread. While it is 0, nothing of this layer
    // runs in real time beside the frame loop: every result is waiting for the next frame.
    static std::size_t IoPendingCount();

    struct Result;               // filled on the I/O thread, applied on the main thread
    void Apply(Result&& result); // internal: called at the start of a frame

private:
    WebRequest(std::string method, std::string url, double timeoutSeconds, Kind kind, Scope scope);

    std::string method_;
    std::string url_;
    double timeoutSeconds_;
    Kind kind_;
    Scope scope_;
    std::size_t maxBodyBytes_;
    std::vector<std::pair<std::string, std::string>> requestHeaders_;
    std::string requestBody_;
    bool hasBody_ = false;

    std::uint64_t id_ = 0;       // 0 until sent
    bool done_ = false;
    bool succeeded_ = false;
    long responseCode_ = 0;
    std::string body_;
    std::string error_;
    std::shared_ptr<Texture2D> texture_;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
};

// Decodes a PNG or JPEG into RGBA8; throws std::runtime_error with the reason otherwise.
Texture2D DecodeImage(std::span<const std::uint8_t> bytes);

class Transport;

// The requests' transport: starts, cancels and finishes their transfers on the I/O engine.
// One at a time, made after the engine and ended before it (the runtime does both). Its end
// waits until the I/O thread has stopped every transfer it still runs; their requests never
// finish. With none, Send() throws std::logic_error, while Dispose() and the counts, having
// nothing to end or count, do nothing and read 0.
class WebTransport {
public:
    WebTransport();
    ~WebTransport();
    WebTransport(const WebTransport&) = delete;
    WebTransport& operator=(const WebTransport&) = delete;
private:
    std::unique_ptr<Transport> transport_;
};

}  // namespace net
