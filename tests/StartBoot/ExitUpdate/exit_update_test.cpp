/*
 * Exercises a version check at two levels: the pure comparison of four version strings, and the
 * whole routine, which reads service.dat, downloads a record from a loopback server and compares
 * it with the active package version. The fixture runs the routine on a component, steps the
 * player until it ends and collects the results and warnings. Document failures are attempted
 * three times with a warning each, while package problems are reported at once and without a
 * request. The package lookup is replaced process-wide, so each test has to put it back.
 */
#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "StartBoot/ExitUpdateChecker.h"
#include "StartBoot/ExitUpdateVersionEvaluator.h"
#include "assets/asset_manager.h"
#include "core/log.h"
#include "core/time.h"
#include "engine/application.h"
#include "engine/object.h"
#include "engine/player.h"
#include "support/loopback_server.h"
#include "platform/net/hostile_replies.h"
#include "support/log_capture.h"

using StartBoot::ExitUpdateChecker;
using StartBoot::ExitUpdateCheckResult;
using StartBoot::ExitUpdateCheckStatus;
using StartBoot::ExitUpdateVersionEvaluator;
using Status = ExitUpdateCheckStatus;

TEST(ExitUpdateEvaluate, Decisions) {
    struct Case {
        const char *app, *base, *remote, *active;
        Status status;
        const char* error;
    };
    // Blank input is tested first, and tabs, line breaks and the ideographic space count as blank.
    // The base versions are compared next, exactly, so a leading space or a difference in case
    // matters; a mismatch there wins over the resource versions, as "abc" against "ABC" shows,
    // where 1.2.3 and 9.9.9 differ too. Last, any difference between the resource versions asks
    // for an update, even if the active one is the higher: 1.2.4 against 1.2.3.
    const Case cases[] = {
        {"20240101", "20240101", "1.2.3", "1.2.3", Status::UpToDate, ""},
        {"20240101", "20240101", "1.2.3", "1.2.4", Status::ResourceUpdateRequired, ""},
        {" 20240101", "20240101", "1.2.3", "1.2.3", Status::BasePackageUpdateRequired, ""},
        {"abc", "ABC", "1.2.3", "9.9.9", Status::BasePackageUpdateRequired, ""},
        {"a", "a", "1.2.3", "1.2.3 ", Status::ResourceUpdateRequired, ""},
        {"", "a", "1.2.3", "1.2.3", Status::CheckFailed, "Version data is incomplete."},
        {"a", " \t", "1.2.3", "1.2.3", Status::CheckFailed, "Version data is incomplete."},
        {"a", "a", "\u3000", "1.2.3", Status::CheckFailed, "Version data is incomplete."},
        {"a", "a", "1.2.3", "\n", Status::CheckFailed, "Version data is incomplete."},
    };
    for (const auto& c : cases) {
        const auto r = ExitUpdateVersionEvaluator::Evaluate(c.app, c.base, c.remote, c.active);
        EXPECT_EQ(r.Status(), c.status) << c.app << "/" << c.base << "/" << c.remote << "/" << c.active;
        EXPECT_EQ(r.ErrorMessage(), c.error);
        EXPECT_EQ(r.RemoteResourceVersion(), c.remote);  // carried in every result
        EXPECT_EQ(r.ActiveResourceVersion(), c.active);
    }
}

namespace {

// Has no behaviour of its own; it is there because a routine needs a component to run on.
class Runner final : public engine::Component {};

class ExitUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        player = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        runner = engine::SceneObject::Create("runner")->AddComponent<Runner>();
        engine::Application::SetStreamingAssetsPath(assets.Path().string());
        // activeVersion is read when the lookup is called, so a test can change it between two
        // checks. No value stands for an unknown package, whereas an empty string stands for a
        // known package without a version.
        ExitUpdateChecker::SetPackageVersionLookupForTesting([this](const std::string& name) -> std::optional<std::string> {
            if (name != "DefaultPackage") return std::nullopt;
            return activeVersion;
        });
        WriteServiceDat(server.Url("/service.json"));
        // The capture starts last, so lines logged during the set-up are not counted as warnings
        // of the check.
        log.emplace();
    }
    void TearDown() override {
        log.reset();
        // The lambda set in SetUp holds this fixture's address and must not stay registered after
        // the fixture is gone.
        ExitUpdateChecker::SetPackageVersionLookupForTesting(nullptr);
        player.reset();
    }
    // The default shortTs equals the baseVer 20240101 used in the records, so a check asks for a
    // new base package only when a test changes one of them. The values are inserted unescaped.
    void WriteServiceDat(const std::string& serviceUrl, const std::string& shortTs = "20240101") {
        assets.Write("service.dat", R"({"serviceUrl":")" + serviceUrl + R"(","shortTs":")" + shortTs + R"("})");
    }
    // The numbers are written as JSON integers. The check joins them with dots, so 1, 2 and 3 are
    // compared with the active version as "1.2.3".
    static std::string Record(const std::string& baseVer, int major, int minor, int build) {
        return R"({"baseVer":")" + baseVer + R"(","major":)" + std::to_string(major) + R"(,"minor":)" +
               std::to_string(minor) + R"(,"build":)" + std::to_string(build) + "}";
    }
    // Runs one check to its end and returns every result it reported.
    std::vector<ExitUpdateCheckResult> RunCheck(const std::string& package = "DefaultPackage") {
        std::vector<ExitUpdateCheckResult> results;
        bool ended = false;
        // The name is taken by value, so the coroutine frame has its own copy. The two references
        // point at locals of RunCheck and are valid only until it returns.
        auto run = [](std::string name, std::vector<ExitUpdateCheckResult>& out, bool& flag) -> engine::Routine {
            co_await ExitUpdateChecker::Check(name, [&out](const ExitUpdateCheckResult& r) { out.push_back(r); });
            flag = true;
        };
        runner->StartCoroutine(run(package, results, ended));
        // The limit is in real time because the request goes over a real socket, while the
        // player's clock moves on by 0.02 seconds per step whatever the network does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!ended && std::chrono::steady_clock::now() < deadline) player->Step(0.02);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result cannot do.
        EXPECT_TRUE(ended) << "check did not end";
        return results;
    }

    testsupport::LoopbackServer server;
    testsupport::TempDir assets;
    std::unique_ptr<engine::Player> player;
    Runner* runner = nullptr;
    std::optional<std::string> activeVersion = "1.2.3";
    std::optional<testsupport::LogCapture> log;
    // log is empty before SetUp and after TearDown, and an empty optional must not be
    // dereferenced.
    std::vector<std::string> Warnings() const { return log ? log->Messages(core::LogType::Warning) : std::vector<std::string>{}; }
};

}  // namespace

TEST_F(ExitUpdate, EveryDecisionFromFreshDocuments) {
    struct Case {
        std::string record;
        std::string active;
        Status status;
        std::string remote;
        std::string error;
    };
    // The last record leaves out major, minor and build. Each then counts as 0, which makes the
    // remote version 0.0.0.
    const Case cases[] = {
        {Record("20240101", 1, 2, 3), "1.2.3", Status::UpToDate, "1.2.3", ""},
        {Record("20240101", 1, 2, 3), "1.2.4", Status::ResourceUpdateRequired, "1.2.3", ""},
        {Record("20240102", 1, 2, 3), "1.2.3", Status::BasePackageUpdateRequired, "1.2.3", ""},
        {R"({"baseVer":"20240101"})", "0.0.0", Status::UpToDate, "0.0.0", ""},
    };
    for (const auto& c : cases) {
        // The route changes from check to check, so a record kept from an earlier one would show
        // as a wrong decision in the third and fourth cases.
        server.Route("/service.json", {.body = c.record});
        activeVersion = c.active;
        const auto results = RunCheck();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Status(), c.status) << c.record;
        EXPECT_EQ(results[0].RemoteResourceVersion(), c.remote);
        EXPECT_EQ(results[0].ActiveResourceVersion(), c.active);
        EXPECT_EQ(results[0].ErrorMessage(), c.error);
    }
    // A decision is never retried.
    EXPECT_EQ(server.Count("/service.json"), 4);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(ExitUpdate, IncompleteVersionDataIsAFailedAttempt) {
    server.Route("/service.json", {.body = R"({"major":1,"minor":2,"build":3})"});  // no baseVer
    const auto results = RunCheck();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Status(), Status::CheckFailed);
    EXPECT_EQ(results[0].ErrorMessage(), "Version data is incomplete.");
    EXPECT_EQ(results[0].RemoteResourceVersion(), "1.2.3");  // the evaluator carries both versions
    EXPECT_EQ(results[0].ActiveResourceVersion(), "1.2.3");
    // Incomplete data is retried just like a failed download, so it costs three requests, yet the
    // callback runs only once at the end.
    EXPECT_EQ(server.Count("/service.json"), 3);
    EXPECT_EQ(Warnings(), std::vector<std::string>({"[ExitUpdateChecker] attempt 1/3 failed: Version data is incomplete.",
                                                  "[ExitUpdateChecker] attempt 2/3 failed: Version data is incomplete.",
                                                  "[ExitUpdateChecker] attempt 3/3 failed: Version data is incomplete."}));
}

TEST_F(ExitUpdate, VersionQueryJoinsTheServiceAddress) {
    server.Route("/service.json", {.body = Record("20240101", 1, 2, 3)});
    // The wall clock is pinned, so the expected text and both checks work with the same tick
    // value.
    core::SetWallClockForTesting(1700000000.0);
    const std::string ticks = std::to_string(core::DateTime::Now().ticks);
    RunCheck();
    WriteServiceDat(server.Url("/service.json?env=qa"));
    RunCheck();
    // Goes back to the real clock before the first ASSERT, which could leave the test early and
    // pass the pinned time on to later tests.
    core::SetWallClockForTesting(std::nullopt);
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/service.json?v=" + ticks);
    // The first address has no query, so v is attached with "?"; this one already has env=qa, so
    // "&" is used.
    EXPECT_EQ(seen[1].target, "/service.json?env=qa&v=" + ticks);
}

TEST_F(ExitUpdate, FailedAttemptsAreWarnedAndRetriedThreeTimes) {
    std::filesystem::remove(assets.Path() / "service.dat");
    const auto results = RunCheck();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Status(), Status::CheckFailed);
    EXPECT_EQ(results[0].ErrorMessage().rfind("Read service.dat failed: ", 0), 0u) << results[0].ErrorMessage();
    // What follows the prefix comes from the failed read, so the test only asks that there is
    // something.
    EXPECT_GT(results[0].ErrorMessage().size(), std::string("Read service.dat failed: ").size());
    // No attempt got as far as a record, so there is no remote version to carry.
    EXPECT_EQ(results[0].RemoteResourceVersion(), "");
    // There is one warning per attempt, and each repeats the text of the final result behind its
    // own number.
    ASSERT_EQ(Warnings().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Warnings()[i], "[ExitUpdateChecker] attempt " + std::to_string(i + 1) + "/3 failed: " +
                                   results[0].ErrorMessage());
}

TEST_F(ExitUpdate, SecondAttemptSucceeds) {
    server.Route("/service.json", {.body = Record("20240101", 1, 2, 3)});
    // Only the first request fails; the second attempt gets the record routed above.
    server.SetFault("/service.json", {.failFirst = 1});
    const auto results = RunCheck();
    // The failed attempt appears as a warning and in the request count, but not as a result of its
    // own.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Status(), Status::UpToDate);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0].rfind("[ExitUpdateChecker] attempt 1/3 failed: Download ServiceData failed: ", 0), 0u)
        << Warnings()[0];
    EXPECT_EQ(server.Count("/service.json"), 2);
}

TEST_F(ExitUpdate, FailureTextsOfTheTwoDocuments) {
    struct Case {
        std::string serviceDat;  // empty: the default one pointing at /service.json
        std::string record;
        std::string error;       // the whole text, or its beginning when it ends with ": "
    };
    const std::string url = server.Url("/service.json");
    // The first four cases fail at service.dat. The other five leave serviceDat empty, which
    // selects the default file, and fail at the record. Text of only whitespace counts as empty in
    // both documents. JSON null differs: in service.dat it is reported as an empty serviceUrl, in
    // the record as parsed to null.
    const Case cases[] = {
        {" \n ", "", "service.dat is empty."},
        {"{oops", "", "Parse service.dat failed: "},
        {"null", "", "service.dat serviceUrl is empty."},
        {R"({"serviceUrl":"  ","shortTs":"x"})", "", "service.dat serviceUrl is empty."},
        {"", "", "Remote ServiceData is empty."},
        {"", "\t ", "Remote ServiceData is empty."},
        {"", "[1,", "Parse remote ServiceData failed: "},
        {"", R"({"major":"one"})", "Parse remote ServiceData failed: "},
        {"", "null", "Remote ServiceData parsed to null."},
    };
    for (const auto& c : cases) {
        if (c.serviceDat.empty()) WriteServiceDat(url); else assets.Write("service.dat", c.serviceDat);
        server.Route("/service.json", {.body = c.record});
        // Otherwise the warnings of the previous cases would add to the three expected below.
        log->Clear();
        const auto results = RunCheck();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Status(), Status::CheckFailed);
        const auto& text = results[0].ErrorMessage();
        // An expected text that ends in ": " is followed by the parser's own message, so the
        // beginning must match and something must come after it.
        if (c.error.ends_with(": ")) {
            EXPECT_EQ(text.rfind(c.error, 0), 0u) << text;
            EXPECT_GT(text.size(), c.error.size()) << text;
        } else {
            EXPECT_EQ(text, c.error);
        }
        EXPECT_EQ(Warnings().size(), 3u) << c.error;
    }
}

// A record reply that never ends is cut at the request's size limit: each attempt fails with
// that text, and the check reports it instead of the client running out of memory.
TEST_F(ExitUpdate, EndlessRecordFailsEveryAttemptAtTheSizeLimit) {
    hostile::EndlessServer endless;
    WriteServiceDat(endless.Url("/service.json"));
    const auto results = RunCheck();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Status(), Status::CheckFailed);
    EXPECT_EQ(results[0].ErrorMessage(), "Download ServiceData failed: Reply larger than 4194304 bytes");
    ASSERT_EQ(Warnings().size(), 3u);
    EXPECT_EQ(Warnings()[2], "[ExitUpdateChecker] attempt 3/3 failed: " + results[0].ErrorMessage());
    // Three requests show that a reply cut at the limit is an ordinary failed attempt, which is
    // tried again.
    EXPECT_EQ(endless.Requests(), 3);
}

TEST_F(ExitUpdate, PackageProblemsAreReportedAtOnce) {
    server.Route("/service.json", {.body = Record("20240101", 1, 2, 3)});
    struct Case {
        std::string package;
        std::optional<std::string> version;
        bool throws;
        std::string error;
    };
    // The fixture's lookup knows only DefaultPackage, so "Missing" counts as not found. Spaces and
    // an empty string are both an empty version, and an exception from the lookup becomes the
    // error text behind a fixed prefix.
    const Case cases[] = {
        {"Missing", "1.2.3", false, "package not found: Missing"},
        {"DefaultPackage", "  ", false, "package version is empty: DefaultPackage"},
        {"DefaultPackage", "", false, "package version is empty: DefaultPackage"},
        {"DefaultPackage", "1.2.3", true, "Read active package version failed: manager not initialised"},
    };
    for (const auto& c : cases) {
        activeVersion = c.version;
        // This replaces the fixture's lookup for the rest of the test, so the throwing case has to
        // stay last in the table.
        if (c.throws)
            ExitUpdateChecker::SetPackageVersionLookupForTesting(
                [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("manager not initialised"); });
        const auto results = RunCheck(c.package);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Status(), Status::CheckFailed);
        EXPECT_EQ(results[0].ErrorMessage(), c.error);
    }
    // The package version is read before anything is downloaded, so a problem there uses neither a
    // request nor one of the three attempts.
    EXPECT_EQ(server.TotalCount(), 0);
    EXPECT_TRUE(Warnings().empty());
}

// A callback that throws is still called once: its error is not taken for a failure to read
// the package version.
TEST_F(ExitUpdate, ThrowingCallbackIsCalledOnce) {
    struct Case {
        std::string package;
        std::optional<std::string> version;
        std::string error;
    };
    const Case cases[] = {
        {"Missing", "1.2.3", "package not found: Missing"},
        {"DefaultPackage", " ", "package version is empty: DefaultPackage"},
    };
    for (const auto& c : cases) {
        activeVersion = c.version;
        std::vector<std::string> seen;
        auto run = [](std::string name, std::vector<std::string>& out) -> engine::Routine {
            co_await ExitUpdateChecker::Check(name, [&out](const ExitUpdateCheckResult& r) {
                out.push_back(r.ErrorMessage());
                throw std::runtime_error("caller failed");
            });
        };
        runner->StartCoroutine(run(c.package, seen));
        // The exception leaves Check, so code after the co_await could not set an end flag. A
        // fixed three frames give a second call the chance to show itself.
        for (int frame = 0; frame < 3; ++frame) player->Step(0.02);
        // If the callback ran inside the block that catches errors of the version lookup, its
        // exception would come back as a second entry here.
        EXPECT_EQ(seen, std::vector<std::string>{c.error});
    }
    EXPECT_EQ(server.TotalCount(), 0);
}

TEST_F(ExitUpdate, MissingCallbackDropsTheResult) {
    server.Route("/service.json", {.body = Record("20240101", 1, 2, 3)});
    bool ended = false;
    auto run = [](bool& flag) -> engine::Routine {
        // With no callback there is nobody to report to, but the check must still run to its end
        // and not call the empty function.
        co_await ExitUpdateChecker::Check("DefaultPackage", nullptr);
        flag = true;
    };
    runner->StartCoroutine(run(ended));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ended && std::chrono::steady_clock::now() < deadline) player->Step(0.02);
    EXPECT_TRUE(ended);
    // One request means that the first attempt reached its decision; the missing callback did not
    // turn it into a failure to be retried.
    EXPECT_EQ(server.Count("/service.json"), 1);
}

// Without a replacement lookup the check asks the asset manager itself.
TEST_F(ExitUpdate, AssetManagerPackages) {
    ExitUpdateChecker::SetPackageVersionLookupForTesting(nullptr);
    // The fixture does not initialise the manager, since the other tests answer the lookup
    // themselves.
    assets::AssetManager::Initialize();
    assets::AssetManager::CreatePackage("FreshPackage");  // no manifest active yet
    auto missing = RunCheck("NoSuchPackage");
    // The package exists but has no active version, which must be told apart from an unknown
    // package.
    auto fresh = RunCheck("FreshPackage");
    // Destroyed before the first ASSERT, so a failure below cannot leave the manager initialised
    // for the tests that follow.
    assets::AssetManager::Destroy();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].ErrorMessage(), "package not found: NoSuchPackage");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].Status(), Status::CheckFailed);
    EXPECT_EQ(fresh[0].ErrorMessage(), "package version is empty: FreshPackage");
    EXPECT_EQ(server.TotalCount(), 0);
}
