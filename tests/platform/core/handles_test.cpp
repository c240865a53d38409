/*
 * Checks that each owner of a system resource releases it when the last holder goes, and not
 * before. The tests keep the raw descriptor or address outside the owner's scope and ask the
 * kernel about it afterwards.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/handles.h"

namespace {

// Reads the descriptor's flags without changing anything. It knows only the number, so a number
// that has been handed out again counts as open.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// mincore answers ENOMEM for a page (given by its start) that is not mapped.
bool IsMapped(void* page) {
    // The call needs room for one byte per page, but only its return value matters here: a mapped
    // page that was never touched still counts.
    unsigned char resident;
    return ::mincore(page, 1, &resident) == 0;
}

}  // namespace

TEST(UniqueFd, ClosesOnceWhoeverHoldsItLast) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        core::UniqueFd first(raw);
        core::UniqueFd second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        core::UniqueFd third;
        third = std::move(second);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    core::UniqueFd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int replaced = held.get();
    errno = ENOSPC;   // a caller's reason survives the clean-up
    // The argument is evaluated first, so the new file gets its number while the old descriptor is
    // still open.
    held.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(held);
    EXPECT_FALSE(IsOpen(replaced) && replaced != held.get());
    // After release the test owns the descriptor and has to close it itself.
    const int released = held.release();
    EXPECT_FALSE(held);
    EXPECT_TRUE(IsOpen(released));
    ::close(released);
}

TEST(UniqueDir, ClosesTheListingWithItsDescriptor) {
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        // fdopendir takes over the descriptor, so the listing closes it and the test must not.
        core::UniqueDir listing(::fdopendir(fd));
        ASSERT_TRUE(listing);
        core::UniqueDir moved = std::move(listing);
        EXPECT_FALSE(listing);
        EXPECT_NE(::readdir(moved.get()), nullptr);
    }
    EXPECT_FALSE(IsOpen(fd));
    EXPECT_FALSE(core::UniqueDir(::opendir("/no/such/folder")));
}

TEST(MappedRegion, UnmapsWhenDropped) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Three pages, so that the checks on the last one show that the whole size is unmapped and not
    // just the first page.
    const std::size_t size = 3 * page;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    {
        core::MappedRegion region(p, size);
        core::MappedRegion moved;
        moved = std::move(region);
        EXPECT_FALSE(region);
        EXPECT_EQ(moved.data(), p);
        EXPECT_EQ(moved.size(), size);
        moved.data()[size - 1] = 1;
        EXPECT_TRUE(IsMapped(moved.data() + 2 * page));
    }
    EXPECT_FALSE(IsMapped(p));
    EXPECT_FALSE(IsMapped(static_cast<char*>(p) + 2 * page));
    // MAP_FAILED is not a null pointer, so the region has to recognise it as empty.
    EXPECT_FALSE(core::MappedRegion(MAP_FAILED, size));
}
