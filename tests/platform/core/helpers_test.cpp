#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/file.h"
#include "core/type_name.h"

namespace fs = std::filesystem;

namespace outer::inner {
struct Node {};
template <class T> struct Box {};
}  // namespace outer::inner

TEST(TypeName, SpellsOutNamespacesAndTemplateArguments) {
    EXPECT_EQ(core::TypeName<outer::inner::Node>(), "outer::inner::Node");
    EXPECT_EQ(core::TypeName(typeid(outer::inner::Box<int>)), "outer::inner::Box<int>");
    EXPECT_EQ(core::TypeName(std::type_index(typeid(std::runtime_error))), "std::runtime_error");
}

class ReadWholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorv-readfile-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path dir_;
};

TEST_F(ReadWholeFileTest, ReturnsEveryByteAsWritten) {
    // Sizes around the reader's chunk, NUL and CR bytes kept.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{300000}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
        const std::string path = Write("f" + std::to_string(size), bytes);
        auto read = core::ReadWholeFile(path);
        ASSERT_TRUE(read.has_value()) << size;
        EXPECT_EQ(read->size(), size);
        EXPECT_TRUE(*read == bytes) << size;
    }
}

TEST_F(ReadWholeFileTest, NothingForWhatCannotBeRead) {
    EXPECT_FALSE(core::ReadWholeFile((dir_ / "absent").string()).has_value());
    EXPECT_FALSE(core::ReadWholeFile(dir_.string()).has_value());  // a directory opens but does not read
    EXPECT_FALSE(core::ReadWholeFile("").has_value());
}
