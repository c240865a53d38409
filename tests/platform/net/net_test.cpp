/*
 * Drives WebRequest against real servers on the loopback address and checks what a frame gets to
 * see. Transfers run on an I/O thread, and their results reach a request when player starts a
 * frame, so a test waits either with frames running (Await, pace) or with them standing still
 * (WaitFor), and that choice decides what it can assert next. Replies come from the fixture's
 * server, from hostile::EndlessServer, or from RawReplyServer where the status line must be exact
 * to the byte. A route or fault has to be set before the request that relies on it is sent. The
 * counters and the CA bundle setting are static, so they belong to the process and not to one
 * test.
 */
#include "net/web_request.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stb_image_write.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/object.h"
#include "engine/player.h"
#include "net/curl_engine.h"
#include "support/io_pacing.h"
#include "support/loopback_server.h"
#include "platform/net/hostile_replies.h"

using net::WebRequest;
using testsupport::Reply;

namespace {

// GoogleTest builds a new fixture for each test, so routes and request counts start empty while
// net::Engine::Instance() lives on. The order of the fields matters: player is built from clock,
// and pace from player.
class NetTest : public ::testing::Test {
protected:
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
    engine::Player player{clock};
    testsupport::LoopbackServer server;

    // The callback gives the pacer the number of requests whose I/O still runs, which is how
    // simulated frames can keep step with real network time.
    testsupport::IoPacer pace{player, [] { return WebRequest::IoPendingCount(); }};

    // Runs frames until the request is done; the frames wait for the real I/O (bounded).
    void Await(const std::shared_ptr<WebRequest>& r, double limitSeconds = 15) {
        // The limit stays in the shared pacer after this call, so a later direct pace.Until in the
        // same test runs with the value of the last Await.
        pace.waitLimitSeconds = limitSeconds;
        pace.Until([&] { return r->IsDone(); });
        // A failed ASSERT returns from Await only, not from the test that called it; the caller's
        // next lines still run, on a request that is not done.
        ASSERT_TRUE(r->IsDone()) << "request did not finish: " << r->Url();
    }
    // Waits, without running frames, until cond holds (bounded).
    static bool WaitFor(const std::function<bool()>& cond, double limitSeconds = 10) {
        // The steady clock keeps the limit right when the system time is changed during the wait.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Asks once more after the loop, so a condition that came true during the last sleep still
        // counts. cond is therefore called at least twice and must not change what it tests.
        return cond();
    }
};

// Packs 8-bit RGBA rows into a PNG held in memory. The writer takes a plain C callback, which
// cannot capture, so the target string travels through the context pointer, and appending lets the
// data come in several pieces. rgba must hold w * h * 4 bytes, which is not checked here; the last
// argument is the length of a row in bytes, for example 12 for a width of 3.
std::string Png(int w, int h, const std::vector<std::uint8_t>& rgba) {
    std::string out;
    stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                           &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// Works like Png but takes three bytes a pixel and no row length. JPEG loses detail even at
// quality 95, so a test can compare decoded pixels only within a tolerance.
std::string Jpeg(int w, int h, const std::vector<std::uint8_t>& rgb) {
    std::string out;
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                           &out, w, h, 3, rgb.data(), 95);
    return out;
}

}  // namespace

// WaitFor runs no frame, so the test can catch the moment when the transfer is over and the
// request still knows nothing of it. With Await in its place, the check that the request is not
// done would fail.
TEST_F(NetTest, GetDeliversTextOnlyAtTheStartOfAFrame) {
    server.Route("/service.dat", {.body = "{\"v\":\"中文\"}", .contentType = "application/json", .headers = {{"X-Tag", "7"}}});
    auto r = WebRequest::Get(server.Url("/service.dat"), 60);
    // In flight means sent and not yet delivered: the count stays at 1 after the transfer itself
    // has ended and drops to 0 with the frame that hands the result over.
    EXPECT_EQ(WebRequest::InFlightCount(), 1u);
    // The transfer finishes on the I/O thread; nothing changes until the next frame starts.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/service.dat") == 1 && WebRequest::ActiveTransferCount() == 0; }));
    EXPECT_FALSE(r->IsDone());
    // One step is enough, because the result was already queued when this frame began.
    player.Step(0.016);
    ASSERT_TRUE(r->IsDone());
    EXPECT_TRUE(r->Succeeded());
    EXPECT_EQ(r->ResponseCode(), 200);
    EXPECT_EQ(r->Text(), "{\"v\":\"中文\"}");
    // Both sizes count bytes, not characters: in UTF-8 the two Chinese characters take six bytes,
    // so the body is 14 bytes long.
    EXPECT_EQ(r->Bytes().size(), r->Text().size());
    EXPECT_EQ(r->Error(), "");
    // The server sent the name as X-Tag; the lookup ignores case.
    EXPECT_EQ(r->ResponseHeader("x-tag"), "7");
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
}

// The layer says how much of its I/O still runs beside the frame loop: a request counts from
// Send until its result is queued for the next frame (held on the server: still counted),
// and an aborted one until the I/O thread has let it go.
// A frame sees the results that had arrived before it began: one that arrives while a frame
// runs waits for the next, however quickly the server answered.
TEST_F(NetTest, AResultArrivingDuringAFrameIsSeenInTheNextOne) {
    server.Route("/quick", {.body = "q"});
    Await(WebRequest::Get(server.Url("/quick"), 10));   // the frames' delivery is in place
    std::shared_ptr<WebRequest> r;
    // The posted function runs inside the next Step, so the request is both sent and answered
    // while that frame is under way. It blocks the frame until the count is 0, which makes the
    // early arrival certain instead of a matter of luck.
    engine::Player::Post([&] {
        r = WebRequest::Get(server.Url("/quick"), 10);
        // Its answer arrives before the rest of this frame runs.
        EXPECT_TRUE(WaitFor([] { return WebRequest::IoPendingCount() == 0; }));
    });
    player.Step(1.0 / 60);
    // Shows that the posted function ran in this very step; without that, the next check would
    // have no request to look at.
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->IsDone());
    player.Step(1.0 / 60);
    EXPECT_TRUE(r->IsDone());
    EXPECT_EQ(r->Text(), "q");
}

// A request sent while the I/O thread waits in its poll wakes it at once, rather than leaving
// it to the end of the poll's interval.
TEST_F(NetTest, ARequestWakesTheWaitingIoThread) {
    server.Route("/w", {.body = "w"});
    // The engine is shared by all tests in the process, so its counter may already have risen;
    // only the growth from here on says something about this request.
    const std::uint64_t before = net::Engine::Instance().WakeUps();
    auto r = WebRequest::Get(server.Url("/w"), 10);
    Await(r);
    EXPECT_EQ(r->Text(), "w");
    EXPECT_GT(net::Engine::Instance().WakeUps(), before);
}

// Follows the count through its stages: 2 after both sends, 1 once the aborted request is let go,
// 0 when the held one has its answer, and only then a frame that delivers it.
TEST_F(NetTest, IoPendingCountsRequestsUntilTheirResultWaitsForAFrame) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    server.Handle("/held", [&](const httplib::Request&, int) {
        std::unique_lock lock(m);
        // The predicate is read under the lock, so a release set before this wait begins is seen
        // and not missed. The ten seconds bound the wait if the test never gets as far as
        // releasing it.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        return testsupport::Reply{.body = "late"};
    });
    server.Route("/other", {.body = "x"});
    auto held = WebRequest::Get(server.Url("/held"), 60);
    auto aborted = WebRequest::Get(server.Url("/held"), 60);
    EXPECT_EQ(WebRequest::IoPendingCount(), 2u);
    // Both requests must have reached the server before the abort; otherwise Dispose might hit one
    // that has not left yet, which is a different case.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/held") == 2; }));
    aborted->Dispose();
    // The abort is carried out by the I/O thread, so the count falls a little later than Dispose
    // returns and has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return WebRequest::IoPendingCount() == 1; }));
    EXPECT_FALSE(held->IsDone());
    {
        std::lock_guard lock(m);
        release = true;
    }
    // Both handler calls may be waiting, since the server side of the aborted request knows
    // nothing of the abort; waking all of them spares that one its full ten seconds.
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return WebRequest::IoPendingCount() == 0; }));
    EXPECT_FALSE(held->IsDone()) << "results wait for the next frame";
    player.Step(0.016);
    ASSERT_TRUE(held->IsDone());
    EXPECT_EQ(held->Text(), "late");
    EXPECT_EQ(aborted->Error(), "Request aborted");
}

TEST_F(NetTest, FailuresCarryTheirErrorText) {
    server.Route("/missing", {.status = 404, .body = "no such page"});
    server.Route("/broken", {.status = 503, .body = "down"});
    server.Route("/drop", {.body = "never", .delivery = {.dropBeforeReply = true}});
    server.Route("/cut", {.body = std::string(4000, 'x'), .delivery = {.dropAfterBytes = 1000}});
    // Borrows a port from a server that is gone at the end of the block, which gives a number that
    // was free a moment ago and has no listener of ours.
    int closedPort = 0;
    {
        testsupport::LoopbackServer gone;
        closedPort = gone.Port();
    }
    // The code is 0 where no status line arrived. The error is looked for as a part of the text,
    // and an empty one matches everything, so those rows ask only that some text is there. An
    // empty text skips the body check.
    struct Case { std::string url; long code; std::string error; std::string text; };
    // The cut reply shows that a status of 200 is not success: 4000 bytes were announced and 1000
    // sent, so the text speaks of 3000 remaining.
    const std::vector<Case> cases = {
        {server.Url("/missing"), 404, "HTTP/1.1 404 Not Found", "no such page"},
        {server.Url("/broken"), 503, "HTTP/1.1 503 Service Unavailable", "down"},
        {server.Url("/drop"), 0, "Empty reply from server", ""},
        {server.Url("/cut"), 200, "transfer closed with 3000 bytes remaining", ""},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", 0, "", ""},
        {"ftp://127.0.0.1/x", 0, "", ""},
        {"file:///no/such/dir/service.dat", 0, "", ""},
        {"not a url at all", 0, "", ""},
    };
    std::vector<std::shared_ptr<WebRequest>> requests;
    // All requests are sent before the first wait, so they run side by side and a later Await may
    // find its request already done.
    for (const auto& c : cases) requests.push_back(WebRequest::Get(c.url, 10));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        Await(requests[i]);
        EXPECT_FALSE(requests[i]->Succeeded());
        EXPECT_FALSE(requests[i]->Error().empty());
        EXPECT_EQ(requests[i]->ResponseCode(), cases[i].code);
        EXPECT_NE(requests[i]->Error().find(cases[i].error), std::string::npos) << requests[i]->Error();
        if (!cases[i].text.empty()) {
            EXPECT_EQ(requests[i]->Text(), cases[i].text);
        }
    }
}

TEST_F(NetTest, TimeLimitEndsTheRequestWithATimeoutText) {
    // The reply comes after three seconds, well past both limits used below, so only the time
    // limit can end these requests.
    server.Route("/slow", {.body = "late", .delivery = {.delaySeconds = 3}});
    auto r = WebRequest::Get(server.Url("/slow"), 1);
    Await(r);
    EXPECT_FALSE(r->Succeeded());
    EXPECT_EQ(r->Error(), "Request timed out after 1 s");
    EXPECT_EQ(r->Text(), "");
    // A limit below one millisecond is still a limit, not an endless wait.
    auto tiny = WebRequest::Get(server.Url("/slow"), 0.0004);
    Await(tiny);
    EXPECT_EQ(tiny->Error(), "Request timed out after 0.0004 s");
    EXPECT_EQ(tiny->Text(), "");
    // Without a limit from the caller a request still gets one.
    EXPECT_EQ(WebRequest::Create("GET", server.Url("/slow"))->TimeoutSeconds(), WebRequest::DefaultTimeoutSeconds);
    // A negative limit counts as none given. These requests are created but never sent, so the
    // server sees nothing of them.
    EXPECT_EQ(WebRequest::Create("GET", server.Url("/slow"), -5)->TimeoutSeconds(), WebRequest::DefaultTimeoutSeconds);
}

TEST_F(NetTest, ReadsLocalFilesByAddressAndByPlainPath) {
    testsupport::TempDir dir;
    const auto plain = dir.Write("service.dat", "{\"serviceUrl\":\"x\"}");
    // The name holds a space, letters outside ASCII, and the characters # and %, which would mean
    // a fragment and an escape if the path were used as an address unchanged.
    const auto odd = dir.Write("流 媒体/a#b%c.dat", "odd");
    for (const std::string& url : {plain.string(), "file://" + plain.string(), odd.string()}) {
        SCOPED_TRACE(url);
        auto r = WebRequest::GetLocalFile(url, 60);
        EXPECT_EQ(r->RequestScope(), WebRequest::Scope::LocalFile);
        Await(r);
        EXPECT_TRUE(r->Succeeded()) << r->Error();
        EXPECT_EQ(r->Text(), testsupport::TempDir::Read(url.starts_with("file://") ? plain : std::filesystem::path(url)));
    }
    auto missing = WebRequest::GetLocalFile((dir.Path() / "nope.dat").string(), 60);
    Await(missing);
    EXPECT_FALSE(missing->Succeeded());
    EXPECT_FALSE(missing->Error().empty());

    // In a plain path # and ? are part of the name and become %23 and %3F, while the slashes stay.
    // In the web address below, ? keeps its meaning and nothing is rewritten.
    EXPECT_EQ(WebRequest::NormalizeUrl("/a b/c#d?.txt"), "file:///a%20b/c%23d%3F.txt");
    EXPECT_EQ(WebRequest::NormalizeUrl("https://h/p?q=1"), "https://h/p?q=1");
}

// Addresses from outside input (records, notices, pictures) go out as web requests: those
// reach http and https only, also through redirects, and read nothing of this device.
TEST_F(NetTest, WebRequestsReachOnlyHttpAndHttps) {
    testsupport::TempDir dir;
    const auto secret = dir.Write("secret.txt", "local secret");
    // Sixteen bytes make a 2 by 2 picture. It is a valid one, so the refusal of the texture
    // request comes from its address and not from decoding.
    std::vector<std::uint8_t> rgba(4 * 4, 255);
    const auto picture = dir.Write("p.png", Png(2, 2, rgba));
    server.Route("/to-file", {.status = 302, .headers = {{"Location", "file://" + secret.string()}}});
    server.Route("/to-web", {.status = 302, .headers = {{"Location", server.Url("/web")}}});
    server.Route("/web", {.body = "web"});

    const std::string refusedFile = "Address refused: scheme \"file\" is not allowed here (http and https only)";
    struct Case { std::string url; WebRequest::Kind kind; std::string error; };
    // The file rows differ in spelling: upper case, no slashes after the colon, or a bare path.
    // All must lead to the same text, with the scheme in lower case.
    const std::vector<Case> cases = {
        {"file://" + secret.string(), WebRequest::Kind::Data, refusedFile},
        {"FILE://" + secret.string(), WebRequest::Kind::Data, refusedFile},
        {"file:" + secret.string(), WebRequest::Kind::Data, refusedFile},
        {secret.string(), WebRequest::Kind::Data, refusedFile},
        {"file://" + picture.string(), WebRequest::Kind::Texture, refusedFile},
        {"file:///dev/zero", WebRequest::Kind::Data, refusedFile},
        {"ftp://127.0.0.1/x", WebRequest::Kind::Data,
         "Address refused: scheme \"ftp\" is not allowed here (http and https only)"},
        {"gopher://127.0.0.1/x", WebRequest::Kind::Data,
         "Address refused: scheme \"gopher\" is not allowed here (http and https only)"},
        // Refused by the transfer library when the redirect arrives; its own text.
        {server.Url("/to-file"), WebRequest::Kind::Data, "Protocol \"file\" not supported or disabled in libcurl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = WebRequest::Create("GET", c.url, 10, c.kind);
        r->Send();
        // A refusal arrives like any result, at the start of a frame.
        EXPECT_FALSE(r->IsDone());
        Await(r);
        EXPECT_FALSE(r->Succeeded());
        EXPECT_EQ(r->Error(), c.error);
        EXPECT_EQ(r->Text().find("local secret"), std::string::npos);
        EXPECT_FALSE(r->Texture());
    }
    EXPECT_EQ(server.TotalCount(), 1);  // only the redirecting page was asked

    auto redirected = WebRequest::Get(server.Url("/to-web"), 10);
    Await(redirected);
    EXPECT_EQ(redirected->Text(), "web");

    // The local way in reads local files only.
    auto web = WebRequest::GetLocalFile(server.Url("/web"), 10);
    Await(web);
    EXPECT_EQ(web->Error(), "Address refused: scheme \"http\" is not allowed here (local files only)");
    // The one request counted is the followed redirect from above; the local request was refused
    // without asking the server.
    EXPECT_EQ(server.Count("/web"), 1);

    EXPECT_EQ(WebRequest::SchemeOf("HTTPS://h/p"), "https");
    // An address without a scheme is read as http, and the part before the port's colon is not
    // mistaken for a scheme. A leading slash makes it a file.
    EXPECT_EQ(WebRequest::SchemeOf("127.0.0.1:8080/x"), "http");
    EXPECT_EQ(WebRequest::SchemeOf("/etc/passwd"), "file");
}

// Replies past the size limit end the request with a clear text instead of filling memory;
// the limit counts the bytes as unpacked.
TEST_F(NetTest, RepliesPastTheSizeLimitFail) {
    hostile::EndlessServer endless;
    const std::string bomb = hostile::GzipBomb(std::size_t{64} << 20);   // 64 MiB of zeros
    // The packed body is far below the limit of 4194304 bytes while the unpacked one is 16 times
    // that limit, so only a count of unpacked bytes can refuse it.
    ASSERT_LT(bomb.size(), 100u << 10);
    server.Route("/bomb", {.body = bomb, .contentType = "application/octet-stream",
                           .headers = {{"Content-Encoding", "gzip"}}});
    server.Route("/over", {.body = std::string(WebRequest::DefaultMaxDataBytes + 1, 'o')});
    // Refused from its Content-Length, before the body is read.
    server.Route("/big", {.body = std::string(2 * WebRequest::DefaultMaxDataBytes, 'b'),
                          .contentType = "application/octet-stream"});
    server.Route("/exact", {.body = std::string(1000, 'e'), .contentType = "application/octet-stream"});
    // Incompressible bytes: packed, they are longer than the limit, unpacked they are not.
    std::string noise(1000, '\0');
    std::uint32_t seed = 12345;
    // A fixed seed gives the same bytes on each run. The unsigned arithmetic wraps around by
    // definition, and the top eight bits of each step become one character.
    for (char& c : noise) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    // Level 0 stores the data as it is, so the gzip wrapper alone pushes the body past 1000 bytes.
    const std::string packedNoise = hostile::Gzip(noise, Z_NO_COMPRESSION);
    ASSERT_GT(packedNoise.size(), 1000u);
    server.Route("/noise", {.body = packedNoise, .contentType = "application/octet-stream",
                            .headers = {{"Content-Encoding", "gzip"}}});

    struct Case { const char* name; std::shared_ptr<WebRequest> request; std::string error; std::string text; };
    // Each request starts as its row is added, so those further down run while earlier ones are
    // awaited.
    std::vector<Case> cases;
    cases.push_back({"endless", WebRequest::Get(endless.Url("/endless"), 30), "Reply larger than 4194304 bytes", ""});
    // Pictures have a limit of their own, 33554432 bytes, eight times that of data, although the
    // server sends the same endless body.
    cases.push_back({"endless picture", WebRequest::GetTexture(endless.Url("/p.png"), 30),
                     "Reply larger than 33554432 bytes", ""});
    cases.push_back({"gzip bomb", WebRequest::Get(server.Url("/bomb"), 30), "Reply larger than 4194304 bytes", ""});
    cases.push_back({"one byte over", WebRequest::Get(server.Url("/over"), 30), "Reply larger than 4194304 bytes", ""});
    cases.push_back({"announced too long", WebRequest::Get(server.Url("/big"), 30), "Reply larger than 4194304 bytes", ""});
    cases.push_back({"caller's limit, one byte over", WebRequest::Get(server.Url("/exact"), 30, 999),
                     "Reply larger than 999 bytes", ""});
    // The limit itself is still allowed: 1000 bytes pass with a limit of 1000 and fail with 999 in
    // the row above.
    cases.push_back({"caller's limit, exactly", WebRequest::Get(server.Url("/exact"), 30, 1000), "", std::string(1000, 'e')});
    cases.push_back({"packed longer than the limit", WebRequest::Get(server.Url("/noise"), 30, 1000), "", noise});
    cases.push_back({"a device read through the local way", WebRequest::GetLocalFile("/dev/zero", 30, 1 << 20),
                     "Reply larger than 1048576 bytes", ""});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Await(c.request, 30);
        EXPECT_EQ(c.request->Error(), c.error);
        // Success and an empty error text must go together, in both directions.
        EXPECT_EQ(c.request->Succeeded(), c.error.empty());
        EXPECT_EQ(c.request->Text(), c.text);
    }
    // One request for each of the two endless rows: a reply that grew too long is not asked for
    // again.
    EXPECT_EQ(endless.Requests(), 2);
    EXPECT_EQ(WebRequest::Create("GET", "http://h/")->MaxBodyBytes(), WebRequest::DefaultMaxDataBytes);
    EXPECT_EQ(WebRequest::Create("GET", "http://h/", 0, WebRequest::Kind::Texture)->MaxBodyBytes(),
              WebRequest::DefaultMaxTextureBytes);
    auto sent = WebRequest::Get(server.Url("/exact"), 30);
    // The limit is fixed once the request is sent; changing it then is a programming error and
    // throws, and the request still runs on to its end.
    EXPECT_THROW(sent->SetMaxBodyBytes(10), std::logic_error);
    Await(sent);
}

TEST_F(NetTest, ManyRequestsRunAtOnce) {
    // Every handler waits until all requests are inside the server at the same time, which
    // happens only when the client runs them in parallel.
    constexpr int count = 24;
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    // Each reply carries the number from its own query, so a mix-up between parallel requests
    // would show in the text.
    server.Handle("/all", [&](const httplib::Request& req, int) {
        std::unique_lock lock(m);
        ++inside;
        cv.notify_all();
        // The last of the 24 to enter makes the condition true for all. If they never meet, the
        // wait gives up after 10 seconds and answers "alone:", ahead of the client's own limit of
        // 20, so the failure shows its cause and not a timeout.
        bool together = cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside >= count; });
        return Reply{.body = (together ? "together:" : "alone:") + req.get_param_value("i")};
    });
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < count; ++i) requests.push_back(WebRequest::Get(server.Url("/all?i=" + std::to_string(i)), 20));
    for (int i = 0; i < count; ++i) {
        Await(requests[i], 20);
        EXPECT_EQ(requests[i]->Text(), "together:" + std::to_string(i));
    }
    EXPECT_EQ(server.Count("/all"), count);
}

TEST_F(NetTest, DisposeAbortsARunningTransfer) {
    server.Route("/hang", {.body = "x", .delivery = {.delaySeconds = 30}});
    server.Route("/quick", {.body = "kept"});
    auto r = WebRequest::Get(server.Url("/hang"), 60);
    auto dropped = WebRequest::Get(server.Url("/hang"), 60);
    // Makes sure both transfers are really running; the server holds their replies for 30 seconds,
    // so neither can finish by itself during the test.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/hang") == 2; }));
    r->Dispose();
    // Unlike a normal result, an abort shows at once, with no frame in between.
    EXPECT_TRUE(r->IsDone());
    EXPECT_FALSE(r->Succeeded());
    EXPECT_EQ(r->Error(), "Request aborted");
    // A second Dispose must change nothing.
    r->Dispose();
    dropped.reset();  // letting go of a running request aborts it too
    EXPECT_EQ(WebRequest::InFlightCount(), 0u);
    // The requests stop counting as in flight at once, but the transfers end on the I/O thread,
    // hence a check above and a wait here.
    EXPECT_TRUE(WaitFor([] { return WebRequest::ActiveTransferCount() == 0; }));
    // Runs a frame after the abort to show that nothing left over from the transfer replaces the
    // error text.
    player.Step(0.016);
    EXPECT_EQ(r->Error(), "Request aborted");

    auto q = WebRequest::Get(server.Url("/quick"), 60);
    Await(q);
    q->Dispose();  // a finished request keeps its result
    EXPECT_TRUE(q->Succeeded());
    EXPECT_EQ(q->Text(), "kept");
}

namespace {
// Awaits one request through its shared pointer and one through a reference to the object. In both
// cases the routine's local variable keeps the request alive while the routine is suspended.
struct Fetcher : engine::Component {
    std::string url;
    std::string got;
    bool finished = false;
    engine::Routine Fetch() {
        auto r = WebRequest::Get(url, 60);
        co_await r;
        // An error goes into the same string as the text, so a failed fetch shows its reason when
        // the test compares got.
        got = r->Succeeded() ? r->Text() : "error: " + r->Error();
        auto again = WebRequest::Get(url, 60);
        co_await *again;
        got += "|" + again->Text();
        finished = true;
    }
};
}  // namespace

TEST_F(NetTest, RoutinesAwaitRequests) {
    server.Route("/r", {.body = "body"});
    auto obj = engine::SceneObject::Create("fetcher");
    auto* f = obj->AddComponent<Fetcher>();
    f->url = server.Url("/r");
    f->StartCoroutine(f->Fetch());
    EXPECT_FALSE(f->finished);
    // The requests are local to the routine, so the test cannot use Await and watches the flag
    // instead. The second request is sent only after the first has been delivered, so this takes
    // more than one frame.
    pace.Until([&] { return f->finished; });
    ASSERT_TRUE(f->finished);
    EXPECT_EQ(f->got, "body|body");
}

TEST_F(NetTest, PicturesDecodeIntoTextures) {
    // Six pixels for a 3 by 2 picture. The third is blue with an alpha of 0: its colour must come
    // back unchanged, which would fail if colours were multiplied by alpha on the way.
    std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 1, 2, 3, 4, 5, 6, 7, 8};
    server.Route("/p.png", {.body = Png(3, 2, rgba), .contentType = "image/png"});
    std::vector<std::uint8_t> rgb(16 * 8 * 3, 200);
    server.Route("/p.jpg", {.body = Jpeg(16, 8, rgb), .contentType = "image/jpeg"});
    std::string png = Png(3, 2, rgba);
    // Half of the file still starts like a PNG, so it is recognised as one and fails later, in
    // decoding, with another text than the HTML page.
    server.Route("/cut.png", {.body = png.substr(0, png.size() / 2)});
    server.Route("/garbage", {.body = "<html>not a picture</html>"});
    // A valid header that claims a picture 20000 pixels wide.
    std::string huge = Png(1, 1, {0, 0, 0, 0});
    // In a PNG the width follows the 8-byte signature, the chunk length and the chunk type, so it
    // sits at bytes 16 to 19, highest byte first: 0x4E20 is 20000. The height stays 1. The
    // header's checksum is left as it was, and the text expected below is still the one about
    // size.
    huge[16] = 0; huge[17] = 0; huge[18] = 0x4E; huge[19] = 0x20;
    server.Route("/huge.png", {.body = huge});
    server.Route("/gone.png", {.status = 404});

    auto p = WebRequest::GetTexture(server.Url("/p.png"));
    auto j = WebRequest::GetTexture(server.Url("/p.jpg"));
    EXPECT_EQ(p->TimeoutSeconds(), WebRequest::DefaultTimeoutSeconds);
    Await(p);
    Await(j);
    ASSERT_TRUE(p->Succeeded()) << p->Error();
    ASSERT_TRUE(p->Texture());
    EXPECT_EQ(p->Texture()->width, 3);
    EXPECT_EQ(p->Texture()->height, 2);
    // PNG is lossless, so each byte must match, alpha included.
    EXPECT_EQ(p->Texture()->pixels, rgba);
    ASSERT_TRUE(j->Succeeded()) << j->Error();
    EXPECT_EQ(j->Texture()->width, 16);
    EXPECT_EQ(j->Texture()->height, 8);
    // A JPEG has three channels, but textures hold four: 16 * 8 * 4 is 512 bytes, with alpha
    // filled in as 255.
    ASSERT_EQ(j->Texture()->pixels.size(), 16u * 8 * 4);
    EXPECT_NEAR(j->Texture()->pixels[0], 200, 3);
    EXPECT_EQ(j->Texture()->pixels[3], 255);

    struct Case { const char* path; const char* error; };
    // Errors are matched in part, so the PNG row leaves the decoder's own wording open. A 404
    // keeps its status line as the error and is not reported as a picture that cannot be decoded.
    for (const Case& c : {Case{"/garbage", "Cannot decode image: not a PNG or JPEG image"}, Case{"/cut.png", "Cannot decode image: PNG"},
                          Case{"/huge.png", "Cannot decode image: picture of 20000x1 is too large"},
                          Case{"/gone.png", "HTTP/1.1 404 Not Found"}}) {
        SCOPED_TRACE(c.path);
        auto r = WebRequest::GetTexture(server.Url(c.path), 10);
        Await(r);
        EXPECT_FALSE(r->Succeeded());
        EXPECT_FALSE(r->Texture());
        EXPECT_NE(r->Error().find(c.error), std::string::npos) << r->Error();
    }
}

TEST_F(NetTest, PostSendsBodyAndHeaders) {
    server.Handle("/echo", [](const httplib::Request& req, int) {
        return Reply{.body = req.method + " " + req.get_header_value("Content-Type") + " " + req.body};
    });
    auto r = WebRequest::Post(server.Url("/echo"), "{\"a\":1}", "application/json", 10);
    Await(r);
    EXPECT_EQ(r->Text(), "POST application/json {\"a\":1}");

    // Create does not send, which leaves room for headers; Send closes that stage, and both a
    // further header and a second Send then throw.
    auto h = WebRequest::Create("GET", server.Url("/echo"), 10);
    h->SetRequestHeader("Range", "bytes=0-");
    // A line break in a value would begin a new header line on the wire, so it is refused. The
    // request stays usable afterwards.
    EXPECT_THROW(h->SetRequestHeader("X-Bad", "a\r\nInjected: 1"), std::invalid_argument);
    h->Send();
    EXPECT_THROW(h->Send(), std::logic_error);
    EXPECT_THROW(h->SetRequestHeader("X", "y"), std::logic_error);
    Await(h);
    EXPECT_EQ(server.Requests().back().range, "bytes=0-");
}

TEST_F(NetTest, HttpsVerifiesTheServerCertificate) {
    testsupport::TempDir dir;
    auto tls = testsupport::MakeTestCertificate(dir.Path());
    if (!tls) GTEST_SKIP() << "openssl tool not available";
    testsupport::LoopbackServer secure(*tls);
    secure.Route("/s", {.body = "secret"});

    // The certificate was made for this test and no known authority vouches for it, so the first
    // attempt has to fail.
    auto refused = WebRequest::Get(secure.Url("/s"), 10);
    Await(refused);
    EXPECT_FALSE(refused->Succeeded());
    EXPECT_NE(refused->Error().find("certificate"), std::string::npos) << refused->Error();

    // This setting is static and would reach later tests too, so it is set again right after the
    // wait, before the results are checked.
    WebRequest::SetCaBundleForTesting(tls->certificate.string());
    auto trusted = WebRequest::Get(secure.Url("/s"), 10);
    Await(trusted);
    WebRequest::SetCaBundleForTesting("");
    EXPECT_TRUE(trusted->Succeeded()) << trusted->Error();
    EXPECT_EQ(trusted->Text(), "secret");
}

// The shared loopback fixture's folder serving and fault injection, seen through this client.
TEST_F(NetTest, FixtureServesFoldersWithRangesAndFaults) {
    testsupport::TempDir dir;
    std::string data;
    // The letters repeat every 26 bytes, so a range that starts a few bytes off gives a different
    // text.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
    dir.Write("pkg/a.bundle", data);
    server.ServeFolder("/cdn", dir.Path());
    // The parts of the fault apply one after another: two requests fail with 500, the next is cut
    // after 100 bytes, and the ones after that are served whole.
    server.SetFault("/cdn/pkg/a.bundle", {.failFirst = 2, .delivery = {.dropAfterBytes = 100}, .times = 1});

    // Sends one request and waits for it before returning. The fault counts requests as they
    // arrive, so running these side by side would mix up the rows.
    auto get = [&](const std::string& path, const std::string& range) {
        auto r = WebRequest::Create("GET", server.Url(path), 10);
        if (!range.empty()) r->SetRequestHeader("Range", range);
        r->Send();
        Await(r);
        return r;
    };
    struct Case { const char* path; const char* range; long code; std::string body; std::string contentRange; };
    // The order of the first four rows follows the fault. Ranges include both ends, so 10-19 is
    // ten bytes; "2990-" runs to the last byte, 2999; "-5" means the final five, from 2995. A
    // start of 5000 lies past the 3000 bytes and gets 416 with the full size.
    const std::vector<Case> cases = {
        {"/cdn/pkg/a.bundle", "", 500, "injected failure", ""},           // failFirst 1 of 2
        {"/cdn/pkg/a.bundle", "bytes=10-19", 500, "injected failure", ""}, // 2 of 2: no range on a failure
        {"/cdn/pkg/a.bundle", "", 200, "", ""},                            // cut after 100 bytes (once)
        {"/cdn/pkg/a.bundle", "", 200, data, ""},
        {"/cdn/pkg/a.bundle", "bytes=10-19", 206, data.substr(10, 10), "bytes 10-19/3000"},
        {"/cdn/pkg/a.bundle", "bytes=2990-", 206, data.substr(2990), "bytes 2990-2999/3000"},
        {"/cdn/pkg/a.bundle", "bytes=-5", 206, data.substr(2995), "bytes 2995-2999/3000"},
        {"/cdn/pkg/a.bundle", "bytes=5000-", 416, "", "bytes */3000"},
        {"/cdn/pkg/missing.bundle", "", 404, "not found", ""},
        {"/cdn/pkg", "", 404, "not found", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::to_string(i) + " " + c.path + " " + c.range);
        auto r = get(c.path, c.range);
        EXPECT_EQ(r->ResponseCode(), c.code);
        // This row is the cut reply: 3000 bytes announced less 100 sent leaves 2900. Its text and
        // range header are not compared.
        if (i == 2) {
            EXPECT_FALSE(r->Succeeded());
            EXPECT_NE(r->Error().find("2900 bytes remaining"), std::string::npos) << r->Error();
            continue;
        }
        EXPECT_EQ(r->Text(), c.body);
        EXPECT_EQ(r->ResponseHeader("Content-Range"), c.contentRange);
    }
    // Eight rows name this file, and failed, cut and out-of-range replies count like the others.
    EXPECT_EQ(server.Count("/cdn/pkg/a.bundle"), 8);

    server.SetFault("/cdn/pkg/a.bundle", {.delivery = {.corruptAt = 5}});
    auto bad = get("/cdn/pkg/a.bundle", "");
    std::string expected = data;
    // A corrupted byte has all its bits inverted: byte 5 is 'f', 0x66, and arrives as 0x99. The
    // length stays the same, so nothing in the transfer itself reports an error.
    expected[5] = static_cast<char>(~expected[5]);
    EXPECT_EQ(bad->Text(), expected);
    server.ClearFault("/cdn/pkg/a.bundle");
    EXPECT_EQ(get("/cdn/pkg/a.bundle", "")->Text(), data);
}

namespace {

// A server on 127.0.0.1 that answers each connection with one reply written byte for byte,
// status line included, then closes it.
class RawReplyServer {
public:
    // Port 0 lets the system pick a free port, which getsockname then reads back. The socket
    // listens before the constructor returns, so a client may connect at once and waits in the
    // queue until Serve accepts it. The thread starts last because it reads replies_ and
    // listener_.
    explicit RawReplyServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("raw reply server: cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // On Linux, shutting down the listener makes an accept that is still waiting return with an
    // error, so Serve ends and the join can finish even if some replies were never asked for.
    ~RawReplyServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    // Serves connections one at a time and hands out the replies in their order, whatever was
    // asked for. After the last reply the thread ends and accepts nothing more.
    void Serve() {
        for (const auto& reply : replies_) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            std::string request;
            char buffer[1024];
            // Reads up to the blank line that ends the headers, which may arrive in several
            // pieces. Closing a socket with unread input can reset the connection and cost the
            // client the reply.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            for (std::size_t sent = 0; sent < reply.size();) {
                // send may take only part of the data, so the loop goes on from where it stopped.
                // With MSG_NOSIGNAL a client that has left gives an error here, where SIGPIPE
                // would end the whole test process.
                const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(connection);
        }
    }
    std::vector<std::string> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

// A status line without a reason phrase gets the standard one; a server's own phrase stays,
// and a code without a standard phrase stays bare.
TEST_F(NetTest, StatusLinesWithoutAReasonPhraseGetTheStandardOne) {
    struct Case { std::string statusLine, error; };
    std::vector<Case> cases = {
        {"HTTP/1.1 503 ", "HTTP/1.1 503 Service Unavailable"},
        {"HTTP/1.1 404 Nowhere To Be Seen", "HTTP/1.1 404 Nowhere To Be Seen"},
        {"HTTP/1.1 418", "HTTP/1.1 418"},
    };
    // Every code with a standard phrase, each answered with a bare status line.
    const std::pair<int, const char*> standard[] = {
        {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {413, "Payload Too Large"}, {416, "Range Not Satisfiable"}, {429, "Too Many Requests"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"},
    };
    // Code 503 is thus tried twice, here without and above with a space after the number.
    for (const auto& [code, phrase] : standard)
        cases.push_back({"HTTP/1.1 " + std::to_string(code), "HTTP/1.1 " + std::to_string(code) + " " + phrase});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine);
        // Each case gets a server of its own with a single reply. The length of 4 fits the body
        // "gone", so the transfer itself is complete and only the status makes the request fail;
        // the body must still be readable.
        RawReplyServer raw({c.statusLine + "\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone"});
        auto r = WebRequest::Get(raw.Url(), 10);
        Await(r);
        EXPECT_FALSE(r->Succeeded());
        EXPECT_EQ(r->Error(), c.error);
        EXPECT_EQ(r->Text(), "gone");
    }
}
