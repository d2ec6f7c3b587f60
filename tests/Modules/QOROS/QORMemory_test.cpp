/*
 * Checks the allocator behind QORalloc and operator new: zero sizes, alignment, zeroing,
 * reallocation, failure handling and huge-page blocks, then the error exits and the physical
 * memory figure. FailNext arms a platform allocator that refuses one size a set number of times;
 * the test then requests that size and reads how often it was asked for and which boxes the
 * provider saw. The installed allocator, its counters and the physical memory hook are
 * process-wide, so they have to be put back before the next test. Calls that end the process run
 * in death tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OS_TestSupport.h"
#include "QORMemory.h"
#include "QORPhysicalMemory.h"

#include <unistd.h>

namespace {

// A platform allocator that refuses `FailSize` requests while failures remain.
std::atomic<size_t> FailSize{0};
// Atomic, like its neighbours, because one test allocates on a second thread while the allocator
// is installed.
std::atomic<int> FailuresLeft{0};
// Counts each request of the armed size, refused or served, so two refusals and a success read as
// 3.
std::atomic<int> FailSizeCalls{0};

// Only the exact size is refused. Allocations of other sizes, such as those of the test library,
// go to malloc and do not use up the failures.
void* FlakyAllocator(size_t size)
{
    if (size == FailSize) {
        ++FailSizeCalls;
        if (FailuresLeft > 0) {
            --FailuresLeft;
            return nullptr;
        }
    }
    return std::malloc(size);
}

class QOROSMemoryTest : public OSFixture {
protected:
    // The counters are set before the allocator goes in, so the first matching request already
    // sees them. The allocator stays installed until it is replaced or TearDown removes it.
    void FailNext(size_t size, int failures)
    {
        FailSize = size;
        FailuresLeft = failures;
        FailSizeCalls = 0;
        QORSetPlatformAllocator(FlakyAllocator);
    }
    void TearDown() override
    {
        // Null brings the default allocator back, so a test that stopped early cannot leave
        // refusals armed for the next one.
        QORSetPlatformAllocator(nullptr);
        FailSize = 0;
        FailuresLeft = 0;
        OSFixture::TearDown();
    }
};

// The whole prompt, compared character by character. The number is in whole megabytes, so a small
// request reads as 0 MB.
std::string PromptFor(int mb)
{
    return "The system is out of memory (" + std::to_string(mb) +
           " MB requested).\n\nThis is most likely caused by having too little system RAM. Please check the current "
           "memory usage on your system.\n\nWould you like to retry? Click 'No' to exit the program immediately.";
}

} // namespace

TEST_F(QOROSMemoryTest, ZeroSizeGivesNullButObjectsGetDistinctBlocks)
{
    EXPECT_EQ(QORalloc(0, false), nullptr);
    EXPECT_EQ(QORalloc(0, true), nullptr);
    // C++ demands a distinct, non-null address even for zero bytes, so operator new cannot hand on
    // the null that QORalloc gives for size 0.
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);
    QORfree(nullptr, 12);
    // Null for a zero size is a normal result, not a failure, so no box appears.
    EXPECT_EQ(Provider.Calls, 0);
}

TEST_F(QOROSMemoryTest, BlocksAreAlignedAndWritable)
{
    for (uint64_t size : {1u, 3u, 8u, 1000u, 1u << 20}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<unsigned char*>(QORalloc(size, false));
        ASSERT_NE(p, nullptr);
        // Sizes that are not multiples of 8 must start on an 8-byte boundary too.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, 0xAB, size);
        QORfree(p, size);
    }
}

TEST_F(QOROSMemoryTest, ZeroedBlocksReadAsZerosFromEveryAllocator)
{
    EXPECT_EQ(QORallocZeroed(0), nullptr);
    // Sizes on both sides of the huge-page advice (4 MB) and of the whole-huge-page blocks (1 MB).
    const uint64_t sizes[] = {1, 1000, (1u << 20) - 8, 1u << 20, (4u << 20) + 12};
    auto allZero = [](const unsigned char* p, uint64_t size) {
        for (uint64_t i = 0; i < size; ++i)
            if (p[i] != 0) return false;
        return true;
    };
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "default allocator" : way == 1 ? "whole huge pages" : "an installed allocator");
        // Lives for one round of the loop, so the huge-page scope covers the second round only.
        std::unique_ptr<TQORWholeHugePages> huge(way == 1 ? new TQORWholeHugePages() : nullptr);
        for (uint64_t size : sizes) {
            SCOPED_TRACE(size);
            // A block given back with bytes in it first, so that a reused one would show them.
            auto* dirty = static_cast<unsigned char*>(QORalloc(size, false));
            std::memset(dirty, 0xCD, size);
            QORfree(dirty, size);
            // Armed after the dirty block has been served, otherwise that block would use up the
            // one failure. The refused try and the successful one make the 2 calls checked below.
            if (way == 2) FailNext(size_t(size), 1);   // the first try fails: the usual retry
            auto* p = static_cast<unsigned char*>(QORallocZeroed(size));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            EXPECT_TRUE(allZero(p, size));
            if (way == 2) {
                EXPECT_EQ(FailSizeCalls, 2);
            }
            std::memset(p, 0xAB, size);
            QORfree(p, size);
        }
        // Puts the default back after each round, so an installed allocator cannot reach into
        // another one.
        QORSetPlatformAllocator(nullptr);
    }
    EXPECT_EQ(Provider.Calls, 0);
}

TEST_F(QOROSMemoryTest, ReallocCopiesTheSmallerSize)
{
    struct Case { uint32_t Old, New; };
    for (Case c : {Case{100, 40}, Case{40, 100}, Case{64, 64}}) {
        SCOPED_TRACE(std::to_string(c.Old) + " -> " + std::to_string(c.New));
        auto* old = static_cast<unsigned char*>(QORalloc(c.Old, false));
        // Neighbouring bytes differ, so a shifted copy would show. The cast wraps the value: index
        // 37 gives 260, stored as 4.
        for (uint32_t i = 0; i < c.Old; ++i) old[i] = static_cast<unsigned char>(i * 7 + 1);
        auto* fresh = static_cast<unsigned char*>(QORrealloc(old, c.Old, c.New, false));
        ASSERT_NE(fresh, nullptr);
        // Only the shared part has defined contents: 40 bytes both for 100 -> 40 and for 40 ->
        // 100. Bytes gained by growing are not checked.
        for (uint32_t i = 0; i < std::min(c.Old, c.New); ++i) ASSERT_EQ(fresh[i], static_cast<unsigned char>(i * 7 + 1));
        QORfree(fresh, c.New);
    }
    // A new size of 0 gives null, as QORalloc does.
    EXPECT_EQ(QORrealloc(QORalloc(32, false), 32, 0, false), nullptr);
    // Growing from nothing is a plain allocation.
    void* fromNull = QORrealloc(nullptr, 0, 16, false);
    EXPECT_NE(fromNull, nullptr);
    QORfree(fromNull, 16);
}

TEST_F(QOROSMemoryTest, MayFailReturnsNullSilentlyAndKeepsTheOldBlock)
{
    auto* old = static_cast<char*>(QORalloc(10, false));
    std::memcpy(old, "keep this", 10);
    FailNext(4000, 1);
    // One armed failure is enough for null, so a request that may fail is tried once: a second try
    // would have succeeded. The caller still owns the old block and frees it at the end.
    EXPECT_EQ(QORrealloc(old, 10, 4000, true), nullptr);
    EXPECT_STREQ(old, "keep this");
    FailNext(4000, 1);
    EXPECT_EQ(QORalloc(4000, true), nullptr);
    FailNext(4000, 1);
    // The refusal reaches the nothrow form of operator new as well, so it draws on the same
    // platform allocator.
    EXPECT_EQ(::operator new(4000, std::nothrow), nullptr);
    EXPECT_EQ(Provider.Calls, 0);
    QORfree(old, 10);
}

TEST_F(QOROSMemoryTest, OutOfMemoryRetriesOnceThenAsksWithWholeMegabytes)
{
    struct Case { size_t Size; int Mb; };
    // The size is divided down to whole megabytes: 1572864 bytes are 1.5 MB and read as 1, 500000
    // bytes read as 0.
    for (Case c : {Case{1572864, 1}, Case{500000, 0}}) {
        SCOPED_TRACE(c.Size);
        Provider.Boxes.clear();
        Provider.Answers = {TOSBoxAnswer::Yes};
        // First try and the silent retry fail, then the prompt; Yes retries and succeeds.
        FailNext(c.Size, 2);
        void* p = QORalloc(c.Size, false);
        ASSERT_NE(p, nullptr);
        // The refused first try, the refused silent retry, and the try after Yes that succeeds.
        EXPECT_EQ(FailSizeCalls, 3);
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(Provider.Boxes[0].Kind, TOSBoxKind::YesNo);
        EXPECT_EQ(Provider.Boxes[0].Title, "Confirm...");
        EXPECT_FALSE(Provider.Boxes[0].DefaultYes);
        EXPECT_EQ(Provider.Boxes[0].Text, PromptFor(c.Mb));
        QORfree(p, c.Size);
    }
}

TEST_F(QOROSMemoryTest, OutOfMemoryAnsweredNoEndsWithFailureStatus)
{
    // Each statement runs in a child process, so the answers and failures armed inside it never
    // reach this one. With 100 failures armed, no early retry can succeed by accident.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Provider.Answers = {TOSBoxAnswer::No};
            FailNext(777777, 100);
            QORalloc(777777, false);
        },
        ::testing::ExitedWithCode(1), "");
    // Off the main thread nobody can be asked: the answer is No.
    EXPECT_EXIT(
        {
            Provider.Answers = {TOSBoxAnswer::Yes};
            FailNext(777777, 100);
            std::thread([] { QORalloc(777777, false); }).join();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(QOROSMemoryTest, ThrowExceptionShowsAndThrowsTheCutText)
{
    std::string longText(5000, 'x');
    struct Case { std::string In, Out; };
    // The first text holds a "%" that must come through untouched; the second is cut from 5000 to
    // 999 characters, the same in the box and in the exception.
    for (const Case& c : {Case{"bad 42 %", "bad 42 %"}, Case{longText, std::string(999, 'x')}}) {
        Provider.Boxes.clear();
        try {
            QORThrowException("%s", c.In.c_str());
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            FAIL() << "QORThrowException returned";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), c.Out);
        }
        ASSERT_EQ(Provider.Boxes.size(), 1u);
        EXPECT_EQ(Provider.Boxes[0].Kind, TOSBoxKind::Error);
        EXPECT_EQ(Provider.Boxes[0].Title, "Error...");
        EXPECT_EQ(Provider.Boxes[0].Text, c.Out);
    }
    // On a worker thread nothing is shown, but the exception still comes.
    Provider.Boxes.clear();
    bool thrown = false;
    // The exception has to be caught inside the thread, since one that leaves a thread function
    // ends the program. The flag is read after the join.
    std::thread([&] {
        try {
            QORThrowException("worker %d", 3);
        } catch (const std::logic_error&) {
            thrown = true;
        }
    }).join();
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(Provider.Boxes.empty());
}

TEST_F(QOROSMemoryTest, FatalErrorEndsWithFailureStatusAndShowsNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern "^$" demands an empty stderr, whereas the "" of the other death tests accepts
    // any output.
    EXPECT_EXIT(
        {
            OS.SetDialogProvider(nullptr);   // the default provider would print a box to stderr
            QORFatalError("Deltas == NULL in %s", "TKSN_Morph::Expand()");
        },
        ::testing::ExitedWithCode(1), "^$");
}

TEST_F(QOROSMemoryTest, DebugSwitchStaysOffWithoutAFile)
{
    // The directory does not exist, so no file can be opened, and turning the switch on afterwards
    // must have no effect.
    QORDebug_CreateDebugFile("/nonexistent/Debug.txt");
    QORDebug_TurnOn();
    EXPECT_FALSE(bQORDebug_IsOn);
    EXPECT_EQ(QORDebug_OutFile, nullptr);
}

TEST_F(QOROSMemoryTest, ConcurrentAllocationsStayIntact)
{
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 64 to 113 bytes, so the 64 bytes written next always fit.
                auto* p = static_cast<unsigned char*>(QORalloc(64 + i % 50, false));
                std::memset(p, t, 64);
                auto* q = new int[3]{t, i, t};
                // Each thread writes its own number into both blocks; a block handed to two
                // threads at once could show the other's number.
                if (p[63] != t || q[0] != t || q[2] != t) ++bad;
                delete[] q;
                // Size 0 is passed for a block that is not empty, so freeing must not depend on
                // the size given.
                QORfree(p, 0);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad, 0);
}

namespace {

// Whether the process has a mapping that covers address (from /proc/self/maps).
bool AddressIsMapped(uintptr_t address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long low = 0, high = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &low, &high) == 2 && address >= low && address < high) return true;
    }
    return false;
}

} // namespace

// Under the scope large blocks get mappings of their own on whole huge pages,
// which QORfree gives back, also after the scope; the rest is as outside it.
TEST_F(QOROSMemoryTest, WholeHugePageBlocksHoldTheirBytesAndAreUnmappedWhenFreed)
{
    constexpr size_t kHuge = size_t(2) << 20;
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    {
        const TQORWholeHugePages scope;
        // One block just below the threshold, one exactly on it, one of a single huge page, and
        // one of three pages and 5 bytes, which does not end on a page boundary.
        for (size_t size : {kQORWholeHugePagesFrom - 8, kQORWholeHugePagesFrom, kHuge, 3 * kHuge + 5}) {
            auto* p = static_cast<unsigned char*>(QORalloc(size, false));
            ASSERT_NE(p, nullptr);
            std::memset(p, int(size & 0x7F), size);
            blocks.emplace_back(p, size);
        }
        // Moved into an ordinary block and back: the bytes come along.
        auto* grown = static_cast<unsigned char*>(QORrealloc(blocks[3].first, uint32_t(blocks[3].second), 64));
        ASSERT_NE(grown, nullptr);
        // The fill byte was the low seven bits of the size, here 5. Byte 63 is the last one the
        // 64-byte block can keep.
        EXPECT_EQ(grown[63], (3 * kHuge + 5) & 0x7F);
        // The entry must take the new pointer, because the old one went out of use with the first
        // move.
        blocks[3] = {static_cast<unsigned char*>(QORrealloc(grown, 64, uint32_t(3 * kHuge + 5))), 3 * kHuge + 5};
        ASSERT_NE(blocks[3].first, nullptr);
        // Only the first 64 bytes came along, so the block is filled again to make its first and
        // last byte comparable below.
        std::memset(blocks[3].first, 0x11, blocks[3].second);
    }
    for (const auto& [p, size] : blocks) {
        SCOPED_TRACE(size);
        if (kQORMapsWholeHugePages && size >= kQORWholeHugePagesFrom) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHuge, 0u);
        }
        EXPECT_EQ(p[0], p[size - 1]);
    }
    // Released after the scope; the large ones leave no mapping behind.
    for (const auto& [p, size] : blocks) {
        // The address is noted before the block is freed, because the pointer must not be used
        // afterwards.
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        QORfree(p, 0);
        // Smaller blocks are left out, because an ordinary heap may keep their memory mapped after
        // a free.
        if (kQORMapsWholeHugePages && size >= kQORWholeHugePagesFrom) {
            EXPECT_FALSE(AddressIsMapped(at)) << size;
        }
    }
}

// The memory the system can give: some, and no more than the machine has
// (the kernel's own figure, read apart here); a test's hook answers instead,
// until it is taken away.
TEST_F(QOROSMemoryTest, AvailablePhysicalMemoryIsTheSystemsFigureUnlessATestSetsOne)
{
    const uint64_t total = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t kernel = 0;
    std::ifstream meminfo("/proc/meminfo");
    // Reads the name and number, then skips the rest of the line, with or without a unit. If the
    // wanted entry is absent, kernel stays 0 and the comparison is left out.
    for (std::string key; meminfo >> key;) {
        uint64_t kilobytes = 0;
        meminfo >> kilobytes;
        if (key == "MemAvailable:") kernel = kilobytes * 1024;
        meminfo.ignore(64, '\n');
    }
    const uint64_t available = QORAvailablePhysicalMemory();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
    if (kernel > 0) {
        // Taken moments apart: within 256 MB, unless a container's limit lowers it.
        EXPECT_LE(available, kernel + (uint64_t(256) << 20));
    }

    QORAvailablePhysicalMemoryHook = [] { return uint64_t(12345); };
    EXPECT_EQ(QORAvailablePhysicalMemory(), 12345u);
    // TearDown does not clear this hook, so the test has to take it away itself; the last check
    // shows that the real figure is back.
    QORAvailablePhysicalMemoryHook = nullptr;
    EXPECT_NE(QORAvailablePhysicalMemory(), 12345u);
}
