#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "StartBoot/ServiceRecordFetch.h"
#include "engine/application.h"
#include "engine/object.h"
#include "engine/player.h"
#include "support/loopback_server.h"

using StartBoot::FetchServiceRecords;
using StartBoot::ServiceRecordFailure;
using StartBoot::ServiceRecordOutcome;
using StartBoot::ServiceRecordRequest;
using F = ServiceRecordFailure;

namespace {

class Runner final : public engine::Component {};

class ServiceRecordFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = std::make_unique<engine::Player>(std::make_shared<engine::ManualClock>());
        runner = engine::SceneObject::Create("runner")->AddComponent<Runner>();
        engine::Application::SetStreamingAssetsPath(assets.Path().string());
    }
    void TearDown() override { player.reset(); }

    ServiceRecordOutcome Fetch(const ServiceRecordRequest& request) {
        ServiceRecordOutcome outcome;
        bool ended = false;
        auto run = [](ServiceRecordRequest r, ServiceRecordOutcome& out, bool& flag) -> engine::Routine {
            co_await FetchServiceRecords(r, out);
            flag = true;
        };
        runner->StartCoroutine(run(request, outcome, ended));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!ended && std::chrono::steady_clock::now() < deadline) player->Step(0.02);
        EXPECT_TRUE(ended) << "the fetch did not end";
        return outcome;
    }
    void ServiceDat(const std::string& text) { assets.Write("service.dat", text); }
    std::string ServiceDatFor(const std::string& serviceUrl) {
        return R"({"serviceUrl":")" + serviceUrl + R"(","shortTs":"20240101"})";
    }

    testsupport::LoopbackServer server;
    testsupport::TempDir assets;
    std::unique_ptr<engine::Player> player;
    Runner* runner = nullptr;
};

const ServiceRecordRequest Startup = ServiceRecordRequest::ForStartup(60);
const ServiceRecordRequest ExitCheck = ServiceRecordRequest::ForExitCheck(60);

}  // namespace

TEST_F(ServiceRecordFetchTest, BothRecordsAndTheRecordTextAsItCame) {
    const std::string record = R"({"baseVer":"20240101","major":1,"minor":4,"build":20})";
    server.Route("/service.json", {.body = record});
    ServiceDat(ServiceDatFor(server.Url("/service.json")));
    const ServiceRecordOutcome got = Fetch(Startup);
    ASSERT_EQ(got.failure, F::None) << got.error;
    EXPECT_TRUE(got.Succeeded());
    ASSERT_TRUE(got.appConfig && got.serviceData);
    EXPECT_EQ(got.appConfig->shortTs, "20240101");
    EXPECT_EQ(got.serviceData->GetClientVersion(), "1.4.20");
    EXPECT_EQ(got.recordText, record);
    EXPECT_TRUE(got.AppConfigRead());
    EXPECT_TRUE(got.ServiceDataRead());
}

// The two callers differ in what counts as empty and in how the stamp joins the address.
TEST_F(ServiceRecordFetchTest, TheStartupAndTheExitCheckReadTheSameDocumentsTheirOwnWay) {
    server.Route("/blank.json", {.body = " \n "});
    server.Route("/service.json", {.body = R"({"baseVer":"b"})"});

    ServiceDat(" \n ");
    const auto blankStartup = Fetch(Startup);
    EXPECT_EQ(blankStartup.failure, F::LocalParseError);
    EXPECT_FALSE(blankStartup.error.empty());
    EXPECT_FALSE(blankStartup.AppConfigRead());
    EXPECT_EQ(Fetch(ExitCheck).failure, F::LocalEmpty);

    ServiceDat(ServiceDatFor(server.Url("/blank.json")));
    const auto recordStartup = Fetch(Startup);
    EXPECT_EQ(recordStartup.failure, F::RecordParseError);
    EXPECT_FALSE(recordStartup.ServiceDataRead());
    EXPECT_EQ(Fetch(ExitCheck).failure, F::RecordEmpty);

    ServiceDat(R"({"serviceUrl":"  ","shortTs":"x"})");
    EXPECT_EQ(Fetch(ExitCheck).failure, F::NoServiceUrl);
    // The start-up takes a blank address as written: its request fails.
    EXPECT_EQ(Fetch(Startup).failure, F::RecordRequestFailed);

    // The exit check joins an address that has a query with "&"; the start-up always writes
    // "?v=", and this server refuses the second '?' it then gets.
    ServiceDat(ServiceDatFor(server.Url("/service.json?env=qa")));
    server.ResetCounts();
    const auto joinedExit = Fetch(ExitCheck);
    EXPECT_EQ(joinedExit.failure, F::None) << joinedExit.error;
    const auto joinedStartup = Fetch(Startup);
    EXPECT_EQ(joinedStartup.failure, F::RecordRequestFailed);
    const auto seen = server.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen[0].target.starts_with("/service.json?env=qa&v=")) << seen[0].target;
    ServiceDat(ServiceDatFor(server.Url("/service.json")));
    server.ResetCounts();
    EXPECT_EQ(Fetch(Startup).failure, F::None);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].target.starts_with("/service.json?v=")) << server.Requests()[0].target;
}

TEST_F(ServiceRecordFetchTest, WhereItStoppedAndWhatWasReadByThen) {
    server.Route("/null.json", {.body = "null"});
    server.Route("/broken.json", {.body = "{\"baseVer\":"});
    server.Route("/down.json", {.status = 500, .body = "down"});
    struct Case {
        std::string serviceDat;  // empty: no file at all
        F failure;
        std::string error;  // a prefix of it
        bool appConfigRead, serviceDataRead;
    };
    const Case cases[] = {
        {"", F::LocalRequestFailed, "", false, false},
        {"{\"serviceUrl\":", F::LocalParseError, "", false, false},
        {"null", F::NoServiceUrl, "", true, false},
        {R"({"shortTs":"x"})", F::NoServiceUrl, "", true, false},
        {ServiceDatFor(server.Url("/down.json")), F::RecordRequestFailed, "HTTP/1.1 500 Internal Server Error", true,
         false},
        {ServiceDatFor(server.Url("/broken.json")), F::RecordParseError, "", true, false},
        {ServiceDatFor(server.Url("/null.json")), F::NoRecord, "", true, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(assets.Path() / "service.dat");
        if (!c.serviceDat.empty()) ServiceDat(c.serviceDat);
        for (const auto& request : {Startup, ExitCheck}) {
            const auto got = Fetch(request);
            SCOPED_TRACE(c.serviceDat);
            EXPECT_EQ(got.failure, c.failure);
            EXPECT_TRUE(got.error.starts_with(c.error)) << got.error;
            const bool says = c.failure == F::LocalRequestFailed || c.failure == F::LocalParseError ||
                              c.failure == F::RecordRequestFailed || c.failure == F::RecordParseError;
            EXPECT_EQ(!got.error.empty(), says) << got.error;
            EXPECT_EQ(got.AppConfigRead(), c.appConfigRead);
            EXPECT_EQ(got.ServiceDataRead(), c.serviceDataRead);
            EXPECT_FALSE(got.serviceData.has_value());
        }
    }
}
