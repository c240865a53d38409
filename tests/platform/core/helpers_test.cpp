/*
 * Covers readable type names, reading a whole file, replacing a file in one step and looking up a
 * field in a key-and-colon file. The file tests share a fixture that gives each test an empty
 * folder and removes it afterwards. Its Write creates the starting files without the code under
 * test, and Entries shows whether a write left anything beside its target.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/type_name.h"

namespace fs = std::filesystem;

namespace outer::inner {
struct Node {};
template <class T> struct Box {};
}  // namespace outer::inner

// A name can be asked for by static type, by type_info and by type_index. The raw names from
// typeid are mangled on this platform, so they have to be decoded first.
TEST(TypeName, SpellsOutNamespacesAndTemplateArguments) {
    EXPECT_EQ(core::TypeName<outer::inner::Node>(), "outer::inner::Node");
    EXPECT_EQ(core::TypeName(typeid(outer::inner::Box<int>)), "outer::inner::Box<int>");
    EXPECT_EQ(core::TypeName(std::type_index(typeid(std::runtime_error))), "std::runtime_error");
}

// The process id in the folder name keeps test programs that run at the same time apart. Within
// one process the tests run one after another and can use the same folder.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorv-file-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // The names in the folder, so a test sees what a failed write left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};
using ReadWholeFileTest = TempFolder;
using WriteFileAtomicallyTest = TempFolder;

TEST_F(ReadWholeFileTest, ReturnsEveryByteAsWritten) {
    // Sizes around the reader's chunk, NUL and CR bytes kept.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{300000}}) {
        std::string bytes(size, '\0');
        // 131 is odd, so each run of 256 bytes holds every byte value once, NUL and CR included:
        // the first bytes are 7, 138 and 13.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
        const std::string path = Write("f" + std::to_string(size), bytes);
        // The second argument asks for 64 spare bytes of capacity behind the content; they must
        // not count towards its size.
        auto read = core::ReadWholeFile(path, 64);
        ASSERT_TRUE(read.has_value()) << size;
        EXPECT_EQ(read->size(), size);
        // Compared as a bool so that a mismatch does not print up to 300000 bytes.
        EXPECT_TRUE(*read == bytes) << size;
        EXPECT_GE(read->capacity(), size + 64) << size;
    }
    // A file that tells no size is read to its end too.
    auto status = core::ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
    // This field comes well after the first line, so finding it shows that the read went on.
    EXPECT_NE(status->find("\nVmRSS:"), std::string::npos);
}

TEST_F(ReadWholeFileTest, NothingForWhatCannotBeRead) {
    EXPECT_FALSE(core::ReadWholeFile((dir_ / "absent").string()).has_value());
    EXPECT_FALSE(core::ReadWholeFile(dir_.string()).has_value());  // a directory opens but does not read
    EXPECT_FALSE(core::ReadWholeFile("").has_value());
}

TEST_F(WriteFileAtomicallyTest, ReplacesTheWholeFileAndLeavesNothingBeside) {
    // Starts long so that a write over the old bytes in place would show: "new" must not be
    // followed by what is left of 100000 letters.
    const std::string path = Write("settings", std::string(100000, 'o'));
    core::WriteFileAtomically(path, "new");
    // A missing file would fail here too, since an empty optional never equals a string.
    EXPECT_EQ(core::ReadWholeFile(path), "new");
    core::WriteFileAtomically(path, "");
    EXPECT_EQ(core::ReadWholeFile(path), "");
    const std::string fresh = (dir_ / "fresh").string();
    core::WriteFileAtomically(fresh, std::string(300000, 'n'));
    EXPECT_EQ(core::ReadWholeFile(fresh)->size(), 300000u);
    // A private file stays private, also where a readable one stood.
    core::WriteFileAtomically(path, "secret", 0600);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Also proves that no temporary file is left after four writes.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fresh", "settings"}));
}

TEST_F(WriteFileAtomicallyTest, AFailureSaysWhyAndLeavesTheOldFile) {
    const std::string old = Write("kept", "old bytes");
    const std::string folder = (dir_ / "folder").string();
    fs::create_directories(dir_ / "folder" / "inside");
    // The two rows fail at different stages: without its parent folder no file can be created at
    // all, while the folder case gets as far as the rename and then has to clean up.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {(dir_ / "absent" / "file").string(), std::strerror(ENOENT)},
        {folder, std::strerror(EISDIR)},   // the rename cannot put a file over a folder
    };
    for (const auto& c : cases) {
        try {
            core::WriteFileAtomically(c.path, "new bytes");
            // Without this a write that wrongly succeeds would pass, as the checks on the message
            // sit in the handler.
            ADD_FAILURE() << c.path << " was written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write \"" + c.path + "\": " + c.reason);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "inside"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"folder", "kept"}));
    EXPECT_EQ(core::ReadWholeFile(old), "old bytes");
}

TEST_F(WriteFileAtomicallyTest, AWriteTheDiskRefusesPartwayLeavesTheOldFile) {
    // A file size limit makes the disk take the first bytes and refuse the rest, as a full
    // disk does; unlike a read-only folder it holds for root too.
    const std::string path = Write("kept", "old bytes");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);   // the limit's signal would end the test
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Kept for later because the limit covers each file the process writes, perhaps the test's own
    // output too. If nothing is thrown it stays empty and the comparison below fails.
    std::string message;
    try {
        core::WriteFileAtomically(path, std::string(10000, 'n'));
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // With the signal ignored, the write past 4096 bytes fails with EFBIG, and that reason must
    // reach the message.
    EXPECT_EQ(message, "cannot write \"" + path + "\": " + std::strerror(EFBIG));
    EXPECT_EQ(core::ReadWholeFile(path), "old bytes");
    EXPECT_EQ(Entries(), std::vector<std::string>{"kept"});
}

TEST_F(ReadWholeFileTest, KeyValueFieldsAsTheProcFilesWriteThem) {
    // The second line starts with the key but has no colon, so it must be skipped. The tabs before
    // a colon belong neither to the key nor to the value.
    const std::string cpuinfo = Write("cpuinfo",
                                      "processor\t: 0\nmodel name no colon\nmodel name\t: Quad Core 3000  \n"
                                      "model name\t: Second\nHardware\t:\nflags\t\t: fpu vme");
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"model name", "Quad Core 3000"},   // the first line with a colon, trimmed
        {"processor", "0"},
        {"Hardware", ""},
        {"flags", "fpu vme"},               // the last line, without a line break
        {"absent", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(core::KeyValueField(cpuinfo, c.key), c.value) << c.key;
    // A missing file, a missing key and an empty value all give an empty string, so a caller
    // cannot tell them apart.
    EXPECT_EQ(core::KeyValueField((dir_ / "absent").string(), "model name"), "");
    // The unit stays part of the value; a caller that wants a number has to deal with " kB".
    EXPECT_NE(core::KeyValueField("/proc/meminfo", "MemTotal").find(" kB"), std::string::npos);
}
