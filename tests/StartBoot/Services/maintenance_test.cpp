/*
 * Checks when a maintenance window is in force, who may log in meanwhile, and how GameDataManager
 * acts on the record it holds. Tests pin the wall clock, build a record with Window or from JSON,
 * and ask IsValid or CanLogin; the holder's CanLogin turns a refusal into a request to quit the
 * application. The player's id is read from PlayerPrefs under "UID", so the fixture opens a
 * settings store in a temporary directory. Clock, held record, store and quit flag belong to the
 * process and are reset after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <unistd.h>

#include "StartBoot/GameDataManager.h"
#include "StartBoot/MaintenanceData.h"
#include "core/time.h"
#include "engine/application.h"
#include "engine/prefs.h"

using StartBoot::GameDataManager;
using StartBoot::MaintenanceData;

namespace {

constexpr std::int64_t Start = 1700000000;
// 3600 seconds after Start, so Start + 5 and Start + 10 lie inside the window and End + 1 lies
// outside.
constexpr std::int64_t End = 1700003600;

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from sharing one settings
        // file.
        dir = std::filesystem::temp_directory_path() / ("quorv-maint-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        engine::PlayerPrefs::Open((dir / "settings.db").string());
        engine::Application::ResetForTesting();
    }
    void TearDown() override {
        core::SetWallClockForTesting(std::nullopt);
        GameDataManager::SetMaintenanceData(nullptr);
        // Closed before remove_all below, so that the directory is not deleted under an open
        // store.
        engine::PlayerPrefs::Close();
        engine::Application::ResetForTesting();
        std::filesystem::remove_all(dir);
    }
    // Sets just the fields the time check needs. The white lists stay empty, which the login tests
    // build on.
    static MaintenanceData Window(std::int64_t start, std::int64_t end, int flag = 1) {
        MaintenanceData m;
        m.startTime = start;
        m.endTime = end;
        m.maintenanceFlag = flag;
        return m;
    }
    std::filesystem::path dir;
};

}  // namespace

TEST_F(Maintenance, WindowBoundsAreInclusiveOnLocalReadings) {
    struct Case {
        double now;
        std::int64_t start, end;
        int flag;
        bool inForce;
    };
    // The flag is compared with zero, not with one: -3 is in force and 0 is not. Fractions count
    // at both ends, so 1700003600.25 is already past an end of 1700003600.
    const Case cases[] = {
        {Start - 0.001, Start, End, 1, false},
        {Start, Start, End, 1, true},
        {End, Start, End, 1, true},
        {End + 0.25, Start, End, 1, false},  // within the second that begins at endTime
        {Start + 10, Start, End, 0, false},
        {Start + 10, Start, End, -3, true},
        {Start + 10, End, Start, 1, false},  // start after end
        // A window past the 32-bit range still reads and answers.
        {4102444800.0 + 5, 4102444800, 4102448400, 1, true},
        // Beyond the calendar: held at its ends instead of failing.
        {Start, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 1, true},
        {Start, End + 1, std::numeric_limits<std::int64_t>::max(), 1, false},
    };
    for (const auto& c : cases) {
        core::SetWallClockForTesting(c.now);
        EXPECT_EQ(Window(c.start, c.end, c.flag).IsValid(), c.inForce) << static_cast<std::int64_t>(c.now);
    }
}

TEST_F(Maintenance, WhiteListDecidesLoginOnlyDuringMaintenance) {
    core::SetWallClockForTesting(Start + 5);
    auto m = Window(Start, End);
    m.whiteIpList = {"127.0.0.1"};  // carried, never read
    EXPECT_FALSE(m.CanLogin());  // no white list: nobody
    m.whiteUidList = {0};
    EXPECT_TRUE(m.CanLogin());  // "UID" absent reads as 0
    // The id is read on each call, so the same record changes its answer: 10086 is not in {0}.
    engine::PlayerPrefs::SetInt("UID", 10086);
    EXPECT_FALSE(m.CanLogin());
    m.whiteUidList = {7, 10086};
    EXPECT_TRUE(m.CanLogin());
    m.whiteUidList.clear();
    EXPECT_FALSE(m.CanLogin());

    // The list is still empty, yet login is allowed: first because the flag is off inside the
    // window, then because the clock is one second past the end with the flag on.
    m.maintenanceFlag = 0;
    EXPECT_TRUE(m.CanLogin());
    core::SetWallClockForTesting(End + 1);
    m.maintenanceFlag = 1;
    EXPECT_TRUE(m.CanLogin());
}

TEST_F(Maintenance, ReadsTheNoticeDocument) {
    auto m = MaintenanceData::FromJson(R"({"title":"停服维护","content":["a",null,"c"],"startTime":1,
        "endTime":4102444800,"maintenanceFlag":1,"whiteUidList":[3,4],"whiteIpList":["1.2.3.4"],"extra":true})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "停服维护");
    // A null element becomes empty text instead of being dropped, so "c" keeps its position.
    EXPECT_EQ(m->content, (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(m->endTime, 4102444800);
    EXPECT_EQ(m->whiteUidList, (std::vector<std::int32_t>{3, 4}));
    auto empty = MaintenanceData::FromJson("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->maintenanceFlag, 0);
    EXPECT_FALSE(MaintenanceData::FromJson("null"));
    // Number lists are stricter than the text list: null is refused, and so is 4294967296, which
    // does not fit in 32 bits.
    for (const char* bad : {"{", R"({"startTime":"1"})", R"({"whiteUidList":[null]})", R"({"whiteUidList":[4294967296]})", "[]"})
        EXPECT_THROW(MaintenanceData::FromJson(bad), std::runtime_error) << bad;
}

TEST_F(Maintenance, HolderAnswersFromTheHeldRecord) {
    // Starts non-null, so the null check below proves that the holder overwrites the argument when
    // it has no record.
    std::shared_ptr<MaintenanceData> data = std::make_shared<MaintenanceData>();
    EXPECT_FALSE(GameDataManager::NeedShowMaintenance(data));
    EXPECT_EQ(data, nullptr);
    GameDataManager::CanLogin();
    EXPECT_FALSE(engine::Application::isQuitting());

    core::SetWallClockForTesting(Start + 5);
    GameDataManager::SetMaintenanceData(std::make_shared<MaintenanceData>(Window(Start, End)));
    EXPECT_TRUE(GameDataManager::NeedShowMaintenance(data));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->endTime, End);

    // This is the held record itself, not a copy: editing its list here changes what the holder's
    // CanLogin decides.
    data->whiteUidList = {0};
    GameDataManager::CanLogin();
    EXPECT_FALSE(engine::Application::isQuitting());
    data->whiteUidList.clear();
    GameDataManager::CanLogin();
    EXPECT_TRUE(engine::Application::isQuitting());

    core::SetWallClockForTesting(End + 1);
    // The pointer is filled even when the answer is false, so a caller has to go by the return
    // value.
    EXPECT_FALSE(GameDataManager::NeedShowMaintenance(data));
    EXPECT_NE(data, nullptr);  // held, just not in force
}

// Readings, not instants: in the hour that repeats when summer time ends, 02:15 of the first
// pass lies inside a window from 02:10 to 02:20 of the second pass.
TEST_F(Maintenance, RepeatedHourComparesByLocalReading) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    // Null means TZ was unset, which has to be told apart from an empty value when restoring. The
    // text is copied because setenv may invalidate the pointer.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // 2024-10-27: 03:00 CEST becomes 02:00 CET at 01:00 UTC.
    constexpr std::int64_t utc0115 = 1729991700;  // 02:15 CET (second pass)
    const auto window = Window(utc0115 - 300, utc0115 + 300);  // 02:10 .. 02:20 CET
    // 00:15 UTC, as an instant 55 minutes before the window opens at 01:10 UTC, but the local
    // clock reads 02:15 both times.
    core::SetWallClockForTesting(static_cast<double>(utc0115 - 3600));  // 02:15 CEST (first pass)
    // Only stored here; the checks wait until the time zone is back, since it applies to the whole
    // process.
    const bool firstPass = window.IsValid();
    core::SetWallClockForTesting(static_cast<double>(utc0115 + 3600));  // 03:15 CET
    const bool hourLater = window.IsValid();
    if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    EXPECT_TRUE(firstPass);
    EXPECT_FALSE(hourLater);
}
