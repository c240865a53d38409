/*
 * Tests the preference store as a caller sees it: typed values by key, defaults, deletion, and a
 * file that keeps them across a close or the death of a process. Each test works on a database in
 * a temporary folder of its own. The store is static, with one file open at a time, so tests close
 * it before they reopen it or turn to another path.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "engine/application.h"
#include "engine/prefs.h"

using engine::PlayerPrefs;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("engine_prefs_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left a folder behind, and its values would
        // break the checks for defaults.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "settings.db").string();
        PlayerPrefs::Open(path);
    }
    void TearDown() override {
        // Closed before the folder is removed. One test gets here with the store already closed,
        // so a second Close has to be harmless.
        PlayerPrefs::Close();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(PrefsTest, ValuesSurviveCloseAndReopen) {
    PlayerPrefs::SetInt("UID", 10086);
    PlayerPrefs::SetInt("10086Notice_7", 1);
    PlayerPrefs::SetInt("UID", 10087);   // overwritten
    PlayerPrefs::SetString("dk", "值 with 'quotes'");
    PlayerPrefs::SetFloat("volume", 0.25f);
    PlayerPrefs::Close();
    PlayerPrefs::Open(path);
    EXPECT_EQ(PlayerPrefs::GetInt("UID"), 10087);
    EXPECT_EQ(PlayerPrefs::GetInt("10086Notice_7"), 1);
    EXPECT_EQ(PlayerPrefs::GetString("dk"), "值 with 'quotes'");
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("volume"), 0.25f);
}

TEST_F(PrefsTest, DefaultsKindsAndDeletion) {
    EXPECT_EQ(PlayerPrefs::GetInt("absent"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("absent", -3), -3);
    EXPECT_EQ(PlayerPrefs::GetString("absent", "d"), "d");
    EXPECT_FALSE(PlayerPrefs::HasKey("absent"));

    // A key holds one kind: reading it as another gives the default.
    PlayerPrefs::SetString("name", "12");
    EXPECT_EQ(PlayerPrefs::GetInt("name", -1), -1);
    PlayerPrefs::SetInt("n", 5);
    EXPECT_EQ(PlayerPrefs::GetString("n", "d"), "d");
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("n", 1.5f), 1.5f);

    // Keys are data, never SQL.
    const std::string tricky = "x'); DROP TABLE prefs; --";
    PlayerPrefs::SetInt(tricky, 9);
    EXPECT_EQ(PlayerPrefs::GetInt(tricky), 9);
    // n was stored before the tricky key, so it would be lost if that key had run as a statement.
    EXPECT_EQ(PlayerPrefs::GetInt("n"), 5);

    PlayerPrefs::DeleteKey("n");
    EXPECT_FALSE(PlayerPrefs::HasKey("n"));
    EXPECT_TRUE(PlayerPrefs::HasKey(tricky));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey(tricky));
}

TEST_F(PrefsTest, AcknowledgedWriteSurvivesAProcessThatDiesWithoutClosing) {
    // Closed before the fork so that parent and child do not share an open database.
    PlayerPrefs::Close();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PlayerPrefs::Open(path);
        PlayerPrefs::SetInt("UID", 77);
        PlayerPrefs::SetString("dk", "kept");
        _exit(0);   // no Close, no static destructors
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal or by an uncaught exception fails here, and not in the less
    // telling value checks below.
    ASSERT_TRUE(WIFEXITED(status));
    PlayerPrefs::Open(path);
    EXPECT_EQ(PlayerPrefs::GetInt("UID"), 77);
    EXPECT_EQ(PlayerPrefs::GetString("dk"), "kept");
}

TEST_F(PrefsTest, DefaultFileUnderThePersistentDataFolderAndUnopenablePaths) {
    PlayerPrefs::Close();
    // The path is static state, so it is kept here and put back for later tests.
    const std::string before = engine::Application::persistentDataPath();
    engine::Application::SetPersistentDataPath((dir / "persist").string());
    PlayerPrefs::SetInt("k", 3);   // opens persistentDataPath + "/settings.db" on first use
    EXPECT_TRUE(std::filesystem::exists(dir / "persist" / "settings.db"));
    PlayerPrefs::Close();
    engine::Application::SetPersistentDataPath(before);

    std::filesystem::create_directories(dir / "adir");
    // A directory stands at this path, so no database file can be opened there, and Open must
    // throw.
    EXPECT_THROW(PlayerPrefs::Open((dir / "adir").string()), std::runtime_error);
}

}  // namespace
