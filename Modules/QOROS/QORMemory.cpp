// The locked allocator, the global new/delete that go through it, and the
// error exits. The global operator new lives in this file so that linking
// anything that calls QORalloc also links the replacement.
#include "QORMemory.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>

#include <sys/mman.h>

#include "OS.h"
#include "OS_Internal.h"
#include "QORString.h"

// Constant-initialised, so allocations from any static initialiser find it
// ready, and never destroyed (its destructor is trivial).
constinit std::recursive_mutex MemoryAllocationMutex;
bool MemoryAllocationMutexInitialized = true;

TQOROnThrowException fOnThrowException = nullptr;
bool bQORDebug_IsOn = false;
FILE* QORDebug_OutFile = nullptr;

namespace {

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreSyncBegin(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

// Runs f with the sanitizer's synchronisation ignored (ThreadSanitizer only).
template <class F>
void Unordered(F&& f)
{
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    f();
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
#else
    f();
#endif
}

// The allocator's lock. Under ThreadSanitizer it is taken without the order
// it gives the threads: every thread allocates, so that order would hide the
// program's own races at random. The lock still excludes, so what it guards
// (the allocator in use, the huge-page map) is read and written with the
// sanitizer looking away (Unseen), and the system allocator under it is
// safe on its own.
class TAllocatorLock {
public:
    TAllocatorLock() { Unordered([] { MemoryAllocationMutex.lock(); }); }
    ~TAllocatorLock() { Unordered([] { MemoryAllocationMutex.unlock(); }); }
    TAllocatorLock(const TAllocatorLock&) = delete;
    TAllocatorLock& operator=(const TAllocatorLock&) = delete;
};

// Reads and writes of the allocator's own state, under TAllocatorLock.
template <class F>
decltype(auto) Unseen(F&& f)
{
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    struct TEnd {
        ~TEnd()
        {
            AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
            AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        }
    } end;
#endif
    return f();
}

// Blocks from this size on are asked to sit on huge pages: a mesh level's
// arrays run to tens of megabytes, and on 4 KB pages filling them is mostly
// page faults and walking them mostly TLB misses.
constexpr size_t kHugePageBlock = size_t(4) << 20;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

std::atomic<int> WholeHugePageScopes{0};

// The blocks mapped on whole huge pages (start -> mapped length), so that
// QORfree hands them back to the system instead of to std::free. Their own
// mappings leave nothing behind: advising parts of the heap would keep the
// heap's later blocks on huge pages after the scope.
std::map<uintptr_t, size_t>* WholeHugePageBlocks = nullptr;

void* MapWholeHugePages(size_t size)
{
    const size_t whole = (size + kHugePage - 1) & ~size_t(kHugePage - 1);
    // Mapped with a huge page of slack, the unaligned head and tail given back.
    void* raw = mmap(nullptr, whole + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (first > start) munmap(raw, first - start);
    const uintptr_t end = start + whole + kHugePage;
    if (end > first + whole) munmap(reinterpret_cast<void*>(first + whole), end - first - whole);
    madvise(reinterpret_cast<void*>(first), whole, MADV_HUGEPAGE);
    Unseen([&] {
        if (!WholeHugePageBlocks) WholeHugePageBlocks = new std::map<uintptr_t, size_t>;
        WholeHugePageBlocks->emplace(first, whole);
    });
    return reinterpret_cast<void*>(first);
}

// Unmaps block when it is one of MapWholeHugePages'; false otherwise.
bool UnmapWholeHugePages(void* block)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    if ((at & (kHugePage - 1)) != 0) return false;
    const size_t length = Unseen([&]() -> size_t {
        if (!WholeHugePageBlocks) return 0;
        const auto found = WholeHugePageBlocks->find(at);
        if (found == WholeHugePageBlocks->end()) return 0;
        const size_t mapped = found->second;
        WholeHugePageBlocks->erase(found);
        return mapped;
    });
    if (length == 0) return false;
    munmap(block, length);
    return true;
}

bool MapsWholeHugePages(size_t size)
{
    return kQORMapsWholeHugePages && size >= kQORWholeHugePagesFrom &&
           WholeHugePageScopes.load(std::memory_order_relaxed) > 0;
}

void AdviseHugePages(void* block, size_t size)
{
    if (!block || size < kHugePageBlock) return;
    // Only whole huge pages inside the block may be advised; the ragged
    // ends stay on small pages.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void* MallocAllocator(size_t size)
{
    if (MapsWholeHugePages(size)) return MapWholeHugePages(size);
    void* block = std::malloc(size);
    AdviseHugePages(block, size);
    return block;
}

TQORPlatformAllocator PlatformAllocator = MallocAllocator;

std::string OutOfMemoryPrompt(uint64_t size)
{
    std::string text = QORFormat("The system is out of memory (%d MB requested).\n\n", int(size >> 20));
    text += "This is most likely caused by having too little system RAM. Please check the current memory usage on "
            "your system.\n\n";
    text += "Would you like to retry? Click 'No' to exit the program immediately.";
    return text;
}

} // namespace

TQORWholeHugePages::TQORWholeHugePages() { WholeHugePageScopes.fetch_add(1, std::memory_order_relaxed); }
TQORWholeHugePages::~TQORWholeHugePages() { WholeHugePageScopes.fetch_sub(1, std::memory_order_relaxed); }

void QORSetPlatformAllocator(TQORPlatformAllocator allocator)
{
    TAllocatorLock lock;
    Unseen([&] { PlatformAllocator = allocator ? allocator : MallocAllocator; });
}

void* QORalloc(uint64_t size, bool mayFail)
{
    TAllocatorLock lock;
    if (size == 0) return nullptr;
    const TQORPlatformAllocator allocate = Unseen([] { return PlatformAllocator; });
    void* block = allocate(size_t(size));
    if (block && (reinterpret_cast<uintptr_t>(block) & 7) != 0) {
        OS.ErrorMessage("memory allocated is not aligned by 8");
        OS.Exit(1);
    }
    if (block || mayFail) return block;

    // The first failure is retried at once; every later one asks the user.
    for (;;) {
        block = allocate(size_t(size));
        if (block) return block;
        std::string prompt = OutOfMemoryPrompt(size);
        if (!OS.MessageYesNo("%s", prompt.c_str())) OS.Exit(1);
    }
}

void* QORallocZeroed(uint64_t size)
{
    if (size == 0) return nullptr;
    {
        TAllocatorLock lock;
        // Only the default allocator's blocks are known to be freed with std::free.
        if (Unseen([] { return PlatformAllocator; }) == MallocAllocator && !MapsWholeHugePages(size_t(size))) {
            void* block = std::calloc(1, size_t(size));
            AdviseHugePages(block, size_t(size));
            if (block) return block;
        }
    }
    // A test's allocator, a whole-huge-page block or a failed calloc: the
    // usual way, with its retries and its prompt.
    void* block = QORalloc(size);
    if (block) std::memset(block, 0, size_t(size));
    return block;
}

void QORfree(void* block, uint64_t)
{
    if (!block) return;
    TAllocatorLock lock;
    if (UnmapWholeHugePages(block)) return;
    std::free(block);
}

void* QORrealloc(void* block, uint32_t oldSize, uint32_t newSize, bool mayFail)
{
    if (newSize == 0) {
        QORfree(block, oldSize);
        return nullptr;
    }
    void* fresh = QORalloc(newSize, mayFail);
    if (!fresh) return nullptr;
    if (block) std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    QORfree(block, oldSize);
    return fresh;
}

// [SECTION] Global object allocation

// Size 0 still yields a distinct block, as the language requires.
void* operator new(size_t size) { return QORalloc(size ? size : 1, false); }
void* operator new[](size_t size) { return QORalloc(size ? size : 1, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return QORalloc(size ? size : 1, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return QORalloc(size ? size : 1, true); }
void operator delete(void* block) noexcept { QORfree(block, 0); }
void operator delete[](void* block) noexcept { QORfree(block, 0); }
void operator delete(void* block, size_t) noexcept { QORfree(block, 0); }
void operator delete[](void* block, size_t) noexcept { QORfree(block, 0); }
void operator delete(void* block, const std::nothrow_t&) noexcept { QORfree(block, 0); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { QORfree(block, 0); }

// [SECTION] Error exits

void QORThrowException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = QORVFormat(format, args);
    va_end(args);
    TOSInternal::CutToBuffer(text, TOS_MESSAGE_BUFFER);
    OS.ErrorMessage("%s", text.c_str());
    QORDebug_TurnOff();
    throw std::logic_error(text);
}

void QORFatalError(const char* format, ...)
{
    // The text is not shown anywhere; formatting it keeps a bad format from
    // going unnoticed under a debugger.
    va_list args;
    va_start(args, format);
    std::string text = QORVFormat(format, args);
    va_end(args);
    TOSInternal::CutToBuffer(text, TOS_MESSAGE_BUFFER);
    OS.Exit(1);
}

void AssignOnThrowException(TQOROnThrowException handler) { fOnThrowException = handler; }

void QORDebug_CreateDebugFile(const char*) {}

void QORDebug_TurnOn()
{
    if (QORDebug_OutFile) bQORDebug_IsOn = true;
}

void QORDebug_TurnOff() { bQORDebug_IsOn = false; }
