// The virtual-memory store (see QORVirtualMemory.h).
//
// Index:
//   [State]      block and file records, the store's tables and locks
//   [Signals]    removing the files when a signal ends the process
//   [Files]      temporary files, the write procedure, the writer thread
//   [Blocks]     Push, Pop, Delete
//   [Pause]      pause, resume, checkup
//   [Lifecycle]  Initialize, Optimize, Cleanup
//   [Inspection] the hooks of QORVirtualMemory_Internal.h
#include "QORVirtualMemory.h"
#include "QORVirtualMemory_Internal.h"

#include "OS.h"
#include "QORMemory.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// =====================================================================
// [State]
// =====================================================================

constexpr uint64_t kDefaultFileSizeLimit = 0x3FFFFFFF;
constexpr size_t kHeaderSize = 256;
const char kHeaderText[] = "KSN-VIRTUAL-MEMORY-FILE";

struct TQORVirtualMemoryFile {
    FILE* Stream = nullptr;
    std::string Path;
    int SignalSlot = -1;   // its path's slot in SignalSlots; -1 when it has none
};

// One per block ever pushed; its mutex pins it while it is queued, written, read or recycled.
struct TQORVirtualMemory_Node {
    std::mutex Mutex;
    void* Data = nullptr;       // the bytes while in memory, else null
    uint64_t Size = 0;          // bytes stored under this record (0 once taken back)
    uint32_t ID = 0;
    uint64_t Capacity = 0;      // length of the owned file slot; 0 while never written
    off_t Position = 0;         // slot start; 0 while no slot (the header fills 0..255)
    TQORVirtualMemoryFile* File = nullptr;
    bool Cancelled = false;
};

using NodePtr = std::unique_ptr<TQORVirtualMemory_Node>;
using LiveMap = std::map<uint32_t, NodePtr>;
// A retired record that owns a file slot, kept with its entry of the live
// table (keyed by its ID, which it keeps): a push that reuses it puts the
// entry back without allocating one.
using Hole = LiveMap::node_type;

// Lives on the heap and is never destroyed: a fatal exit may end the process
// while the writer runs, and static destructors must not meet a live thread.
struct TVirtualMemoryStore {
    bool Initialized = false;                              // "VirtualMemoryMap is not null"
    LiveMap VirtualMemoryMap;                              // live blocks by ID
    std::map<uint64_t, std::vector<Hole>> VirtualMemoryMapHoles;   // free slots by capacity, oldest first
    std::deque<TQORVirtualMemory_Node*> push_queue;        // waiting for the writer, oldest first
    std::vector<std::unique_ptr<TQORVirtualMemoryFile>> VirtualMemoryFiles;
    TQORVirtualMemoryFile* CurrentVMFile = nullptr;
    uint64_t VirtualMemoryFileCurrentSize = 0;
    uint64_t FileSizeLimit = kDefaultFileSizeLimit;
    uint32_t QORVirtualMemory_UniqueID = 1;

    bool vmIsPaused = false;
    bool vmIsHardPaused = false;
    bool vmThreadRunning = false;
    bool WriterHeld = false;
    bool WriterBusy = false;
    bool SignalHandlersInstalled = false;   // once per process: a second install would chain to itself
    std::atomic<bool> NoSpaceReported = false;   // see ReportNoSpace
    std::thread vmThread;

    std::mutex vmMutex;              // tables and flags
    std::mutex vmReadWriteMutex;     // every seek, read and write on the files, and file creation
    // The pause gate: whoever pauses closes it, whoever resumes or pushes opens
    // it, so it is a flag under vmMutex with a condition, not an owned lock.
    std::condition_variable vmPauseGate;
    std::condition_variable WriterIdle;
};

TVirtualMemoryStore& Store()
{
    static TVirtualMemoryStore* store = new TVirtualMemoryStore;
    return *store;
}

[[noreturn]] void NotInitialized()
{
    OS.Message("Virtual Memory Manager has not been initialized!");
    OS.Exit(1);
}

// =====================================================================
// [Signals]
// =====================================================================

// SIGTERM, SIGINT and SIGHUP (a logout, a closed terminal), a crash and the
// fatal paths through OS.Exit end the process without Cleanup, and its files,
// gigabytes with big maps, would stay in the temporary folder for good. A
// signal handler may only do what is safe there (no allocation, no lock), and
// a fatal exit may come while this very thread holds the store's locks, so
// each file's path is copied beforehand into a fixed slot that both unlink. A
// slot is marked with the process that made the file: a child forked without
// exec inherits the table and the handler, and must not remove its parent's
// files.
struct TSignalSlot {
    std::atomic<pid_t> Owner{0};   // the process whose file it names; any other value: free
    char Path[PATH_MAX];
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler reads the owner without a lock");

// A file with no free slot is still deleted by Cleanup, but not on a signal;
// at the default size limit this many files hold 64 GB.
constexpr int kSignalSlotCount = 64;
TSignalSlot SignalSlots[kSignalSlotCount];

struct TCleanupSignal {
    int Signal;
    // A crash signal is taken only from its default action: a handler already
    // there (AddressSanitizer's, which reports the fault from its own stack, or
    // a crash reporter) keeps the crash to itself.
    bool Crash;
};
constexpr TCleanupSignal kCleanupSignals[] = {
    {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGQUIT, true},
    {SIGSEGV, true},  {SIGABRT, true}, {SIGBUS, true},  {SIGFPE, true},
};
constexpr int kCleanupSignalCount = int(sizeof(kCleanupSignals) / sizeof(kCleanupSignals[0]));
// What each signal did before the store's handler took it over.
struct sigaction PreviousActions[kCleanupSignalCount];

// Under vmReadWriteMutex, which keeps slot writers apart. -1 when the path
// does not fit or every slot is taken.
int RememberPathForSignals(const std::string& path)
{
    if (path.size() >= sizeof(TSignalSlot::Path)) return -1;
    const pid_t self = ::getpid();
    for (int i = 0; i < kSignalSlotCount; ++i) {
        TSignalSlot& slot = SignalSlots[i];
        if (slot.Owner.load(std::memory_order_relaxed) == self) continue;
        // Not ours, so the handler skips it while the path is half written.
        std::memcpy(slot.Path, path.c_str(), path.size() + 1);
        slot.Owner.store(self, std::memory_order_release);
        return i;
    }
    return -1;
}

// Under vmReadWriteMutex, once the file is deleted: a signal in between only
// unlinks a name that is already gone.
void ForgetPathForSignals(int slot)
{
    if (slot >= 0) SignalSlots[slot].Owner.store(0, std::memory_order_release);
}

// Async-signal-safe. The store's streams stay open on the unlinked files,
// which vanish when they are closed, so a process that goes on still works.
void RemoveOwnFiles()
{
    const int savedErrno = errno;
    const pid_t self = ::getpid();
    for (TSignalSlot& slot : SignalSlots)
        if (slot.Owner.load(std::memory_order_acquire) == self) ::unlink(slot.Path);
    errno = savedErrno;
}

void RemoveFilesOnSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    RemoveOwnFiles();
    int index = 0;
    while (index < kCleanupSignalCount - 1 && kCleanupSignals[index].Signal != signal) ++index;
    const struct sigaction& previous = PreviousActions[index];
    // A handler the program had before decides what the signal does.
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
    } else {
        // End as the signal would have (a crash still dumps its core), so that
        // whoever waits for the process sees which signal ended it. The signal
        // is blocked while the handler runs; it arrives, now with the default
        // action, when it returns (a fault would simply happen again).
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

// A stack overflow raises SIGSEGV on a stack with no room left for a handler;
// the handler runs on this one instead. A signal stack is per thread: the one
// that starts the store is the program's main thread, where the deep
// recursions are.
alignas(16) char AlternateSignalStack[64 * 1024];

void UseAlternateSignalStack()
{
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    stack_t ours = {};
    ours.ss_sp = AlternateSignalStack;
    ours.ss_size = sizeof(AlternateSignalStack);
    ::sigaltstack(&ours, nullptr);
}

// Under vmMutex. The store starts once the toolkit has set itself up, so a
// handler the toolkit or the program installed is already in place and is
// chained to (a crash handler is left alone); one installed later replaces
// this one.
void InstallSignalHandlers()
{
    TVirtualMemoryStore& s = Store();
    if (s.SignalHandlersInstalled) return;
    s.SignalHandlersInstalled = true;
    // OS.Exit ends every fatal path by quick_exit; exit() is how the toolkit
    // ends a process whose display went away.
    std::at_quick_exit(RemoveOwnFiles);
    std::atexit(RemoveOwnFiles);
    UseAlternateSignalStack();
    for (int i = 0; i < kCleanupSignalCount; ++i) {
        const int signal = kCleanupSignals[i].Signal;
        struct sigaction previous = {};
        if (::sigaction(signal, nullptr, &previous) != 0) continue;
        const bool isDefault = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
        // An ignored signal (nohup's SIGHUP, a background job's SIGINT) must
        // stay ignored: taking it over would let it end the process.
        const bool isIgnored = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
        if (isIgnored || (kCleanupSignals[i].Crash && !isDefault)) continue;
        PreviousActions[i] = previous;
        struct sigaction action = {};
        action.sa_sigaction = RemoveFilesOnSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const TCleanupSignal& other : kCleanupSignals) sigaddset(&action.sa_mask, other.Signal);
        ::sigaction(signal, &action, nullptr);
    }
}

// =====================================================================
// [Files]
// =====================================================================

// Under vmReadWriteMutex (and vmMutex). False when no file could be made; then
// nothing changed and `failedPath` names the last attempt.
bool CreateNewVirtualMemoryFile(std::string& failedPath)
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock rw(s.vmReadWriteMutex);
    auto file = std::make_unique<TQORVirtualMemoryFile>();
    // "x" makes the open fail instead of clobbering a file that appeared after the name was checked.
    for (int attempt = 0; attempt < 100 && !file->Stream; ++attempt) {
        if (!TOS::GetTemporaryFileNameInSystemTemp(file->Path, "tmp")) break;
        file->Stream = std::fopen(file->Path.c_str(), "w+bx");
        if (!file->Stream && errno != EEXIST) break;
    }
    if (!file->Stream) {
        failedPath = file->Path;
        return false;
    }
    file->SignalSlot = RememberPathForSignals(file->Path);
    char header[kHeaderSize] = {};
    std::copy(kHeaderText, kHeaderText + sizeof(kHeaderText) - 1, header);
    if (std::fwrite(header, 1, kHeaderSize, file->Stream) != kHeaderSize || std::fflush(file->Stream) != 0) {
        std::fclose(file->Stream);
        TOS::OS_DeleteFile(file->Path.c_str());
        ForgetPathForSignals(file->SignalSlot);
        failedPath = file->Path;
        return false;
    }
    s.CurrentVMFile = file.get();
    s.VirtualMemoryFiles.push_back(std::move(file));
    s.VirtualMemoryFileCurrentSize = kHeaderSize;
    return true;
}

constexpr const char* kNoSpaceText =
    "You have run out temporary file space. Please free some space on your main hard drive and try again.";

// Under vmReadWriteMutex and the record's mutex. Retries a short write at the
// same position for as long as the user answers OK. Where nobody can be asked
// (the writer thread, or a push off the main thread: a box there answers
// Cancel at once), a short write does not end the program, which would lose
// all unsaved work without a word: the block stays in memory, where Pop finds
// it as it finds a block not yet written, and the answer is false. A slot just
// taken at the file's end is given up again, so that no later block shares it.
bool WriteNode(TQORVirtualMemory_Node* n, bool mayAsk)
{
    if (!n->Data) return true;
    FILE* f = n->File->Stream;
    const bool newSlot = n->Position == 0;
    if (newSlot) {
        fseeko(f, 0, SEEK_END);
        n->Position = ftello(f);
    }
    for (;;) {
        fseeko(f, n->Position, SEEK_SET);
        const size_t written = std::fwrite(n->Data, 1, size_t(n->Size), f);
        // A full disk may show only when the buffer goes out.
        if (std::fflush(f) == 0 && written == n->Size) break;
        std::clearerr(f);
        if (!mayAsk) {
            if (newSlot) n->Position = 0;
            return false;
        }
        if (!OS.MessageOkCancel("%s\n\nPress Cancel to exit this program now.", kNoSpaceText))
            OS.Exit(1);
    }
    if (n->Capacity == 0) n->Capacity = n->Size;
    QORfree(n->Data, n->Size);
    n->Data = nullptr;   // the size stays: the reader needs it
    Store().NoSpaceReported = false;
    return true;
}

// Once for each time the space runs out, on a panel (any thread may call it).
// Called with none of the store's locks held: the panel has a lock of its own
// that the main thread may hold while it waits for the store.
void ReportNoSpace()
{
    if (Store().NoSpaceReported.exchange(true)) return;
    OS.WarningMessage("%s", kNoSpaceText);
}

void QORVirtualMemory_ThreadFunc()
{
    TVirtualMemoryStore& s = Store();
    std::unique_lock lock(s.vmMutex);
    for (;;) {
        // Waits instead of spinning when there is nothing to write.
        s.vmPauseGate.wait(lock, [&] {
            return !s.vmThreadRunning || (!s.vmIsPaused && !s.WriterHeld && !s.push_queue.empty());
        });
        if (!s.vmThreadRunning) return;
        TQORVirtualMemory_Node* n = s.push_queue.front();
        std::unique_lock nodeLock(n->Mutex);
        s.push_queue.pop_front();
        s.WriterBusy = true;
        lock.unlock();
        bool written = true;
        if (!n->Cancelled) {
            std::scoped_lock rw(s.vmReadWriteMutex);
            written = WriteNode(n, false);
        }
        nodeLock.unlock();
        if (!written) ReportNoSpace();
        lock.lock();
        s.WriterBusy = false;
        s.WriterIdle.notify_all();
    }
}

// Best fit: the smallest capacity not below size, most recently freed first.
Hole FindHole(uint64_t size)
{
    TVirtualMemoryStore& s = Store();
    auto it = s.VirtualMemoryMapHoles.lower_bound(size);
    if (it == s.VirtualMemoryMapHoles.end()) return {};
    Hole n = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) s.VirtualMemoryMapHoles.erase(it);
    return n;
}

bool RemoveNodeFromPushQueue(TQORVirtualMemory_Node* n)
{
    auto& q = Store().push_queue;
    for (auto it = q.begin(); it != q.end(); ++it)
        if (*it == n) {
            q.erase(it);
            return true;
        }
    return false;
}

void MoveToHoles(LiveMap::iterator it)
{
    TVirtualMemoryStore& s = Store();
    const uint64_t capacity = it->second->Capacity;
    std::vector<Hole>& holes = s.VirtualMemoryMapHoles[capacity];
    holes.reserve(holes.size() + 1);   // a failure leaves the record live, as it was
    holes.push_back(s.VirtualMemoryMap.extract(it));
}

// Under vmMutex, with the record no longer queued. A record that got a file
// slot becomes a hole for later pushes; one that was never written owns no
// slot: it gives back the space its push booked and is dropped, instead of
// becoming a hole of capacity 0 that no push could ever reuse.
void RetireNode(LiveMap::iterator it, uint64_t bookedSize)
{
    TVirtualMemoryStore& s = Store();
    TQORVirtualMemory_Node* n = it->second.get();
    if (n->Capacity > 0) {
        MoveToHoles(it);
        return;
    }
    if (n->File == s.CurrentVMFile && s.VirtualMemoryFileCurrentSize >= kHeaderSize + bookedSize)
        s.VirtualMemoryFileCurrentSize -= bookedSize;
    s.VirtualMemoryMap.erase(it);
}

void FreeNode(NodePtr& n)
{
    if (n && n->Data) QORfree(n->Data, n->Size);
    n.reset();
}

} // namespace

// =====================================================================
// [Blocks]
// =====================================================================

void QORVirtualMemory_Push(void** data, unsigned long size, unsigned int* id, unsigned long)
{
    QORVirtualMemory_PushBlocks(data, &size, id, 1);
}

void QORVirtualMemory_PushBlocks(void** data, const unsigned long* sizes, unsigned int* ids, size_t count)
{
    TVirtualMemoryStore& s = Store();
    std::unique_lock lock(s.vmMutex);
    std::fill(ids, ids + count, 0u);
    if (!s.Initialized) NotInitialized();
    std::string failedPath;
    bool queued = false, written = true, failed = false;
    for (size_t i = 0; i < count && !failed; ++i) {
        const unsigned long size = sizes[i];
        if (size == 0) continue;
        assert(data[i] && "QORVirtualMemory_Push needs a buffer for a non-empty block");
        Hole hole = FindHole(size);
        NodePtr n;
        if (!hole) {
            if (!s.CurrentVMFile || size + s.VirtualMemoryFileCurrentSize > s.FileSizeLimit) {
                if (!CreateNewVirtualMemoryFile(failedPath)) {
                    failed = true;
                    break;
                }
            }
            s.VirtualMemoryFileCurrentSize += size;
            n = std::make_unique<TQORVirtualMemory_Node>();
            n->ID = s.QORVirtualMemory_UniqueID++;
            n->File = s.CurrentVMFile;
        }
        TQORVirtualMemory_Node* node = hole ? hole.mapped().get() : n.get();
        node->Data = data[i];
        node->Size = size;
        node->Cancelled = false;
        data[i] = nullptr;
        ids[i] = node->ID;
        if (hole)
            s.VirtualMemoryMap.insert(std::move(hole));
        else
            s.VirtualMemoryMap.emplace(node->ID, std::move(n));

        std::scoped_lock nodeLock(node->Mutex);
        if (!s.vmIsHardPaused) {
            s.push_queue.push_back(node);
            queued = true;
            continue;
        }
        std::scoped_lock rw(s.vmReadWriteMutex);
        written = WriteNode(node, OS.IsMainThread()) && written;
    }
    // One wake for the whole list: a wake per block had the writer take
    // the store's lock between every two of them.
    if (queued) {
        if (s.vmIsPaused) {
            s.vmIsPaused = false;
            s.vmIsHardPaused = false;
        }
        s.vmPauseGate.notify_all();
    }
    lock.unlock();
    if (!written) ReportNoSpace();
    if (failed) QORThrowException("Cannot create the temporary file \"%s\" for the virtual memory.", failedPath.c_str());
}

bool QORVirtualMemory_Pop(void** data, unsigned long* size, unsigned int* id)
{
    TVirtualMemoryStore& s = Store();
    std::unique_lock lock(s.vmMutex);
    *data = nullptr;
    *size = 0;
    if (!s.Initialized) NotInitialized();
    const unsigned int wanted = *id;
    auto it = s.VirtualMemoryMap.find(wanted);
    if (it == s.VirtualMemoryMap.end()) {
        lock.unlock();
        QORThrowException("Cannot find the virtual memory item with ID = %d", int(wanted));
    }
    TQORVirtualMemory_Node* n = it->second.get();
    std::unique_lock nodeLock(n->Mutex);
    RemoveNodeFromPushQueue(n);
    n->Cancelled = true;
    const uint64_t bookedSize = n->Size;
    if (n->Data) {
        *data = n->Data;
        *size = (unsigned long)n->Size;
    } else {
        void* buffer = QORalloc(n->Size, false);
        bool ok;
        {
            std::scoped_lock rw(s.vmReadWriteMutex);
            FILE* f = n->File->Stream;
            ok = fseeko(f, n->Position, SEEK_SET) == 0 && std::fread(buffer, 1, size_t(n->Size), f) == n->Size;
            if (!ok) std::clearerr(f);
        }
        if (!ok) {
            // Keep the block stored: the caller keeps a valid ID and loses nothing it had.
            QORfree(buffer, n->Size);
            nodeLock.unlock();
            lock.unlock();
            QORThrowException("Cannot read the virtual memory item with ID = %d", int(wanted));
        }
        *data = buffer;
        *size = (unsigned long)n->Size;
    }
    n->Data = nullptr;
    n->Size = 0;
    nodeLock.unlock();
    RetireNode(it, bookedSize);
    *id = 0;
    return true;
}

void QORVirtualMemory_Delete(unsigned int id)
{
    if (id == 0) return;
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    if (!s.Initialized) return;
    auto it = s.VirtualMemoryMap.find(id);
    if (it == s.VirtualMemoryMap.end()) return;
    TQORVirtualMemory_Node* n = it->second.get();
    uint64_t bookedSize = 0;
    {
        std::scoped_lock nodeLock(n->Mutex);
        RemoveNodeFromPushQueue(n);
        n->Cancelled = true;
        bookedSize = n->Size;
        if (n->Data) QORfree(n->Data, n->Size);
        n->Data = nullptr;
        n->Size = 0;
    }
    RetireNode(it, bookedSize);
}

// =====================================================================
// [Pause]
// =====================================================================

void QORVirtualMemory_PauseThread(bool hard)
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    s.vmIsHardPaused = hard;
    s.vmIsPaused = true;
}

void QORVirtualMemory_ResumeThread()
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    if (!s.vmIsPaused) return;
    s.vmIsPaused = false;
    s.vmIsHardPaused = false;
    s.vmPauseGate.notify_all();
}

void QORVirtualMemory_Checkup()
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    if (s.push_queue.empty() && !s.vmIsPaused) {
        s.vmIsPaused = true;
        s.vmIsHardPaused = false;
    }
}

// =====================================================================
// [Lifecycle]
// =====================================================================

void QORVirtualMemory_Initialize()
{
    TVirtualMemoryStore& s = Store();
    std::unique_lock lock(s.vmMutex);
    if (s.Initialized) return;
    s.vmIsPaused = true;
    s.vmIsHardPaused = false;
    // Set before the thread exists, so that a Cleanup right after start-up cannot miss it.
    s.vmThreadRunning = true;
    s.vmThread = std::thread(QORVirtualMemory_ThreadFunc);
    s.QORVirtualMemory_UniqueID = 1;
    s.VirtualMemoryMap.clear();
    s.VirtualMemoryMapHoles.clear();
    s.push_queue.clear();
    s.Initialized = true;
    InstallSignalHandlers();
    std::string path;
    if (!CreateNewVirtualMemoryFile(path)) {
        // The store still works: the first push tries again to make a file.
        lock.unlock();
        QORThrowException("Cannot create the temporary file \"%s\" for the virtual memory.", path.c_str());
    }
}

void QORVirtualMemory_Optimize()
{
    bool empty;
    {
        TVirtualMemoryStore& s = Store();
        std::scoped_lock lock(s.vmMutex);
        empty = s.Initialized && s.VirtualMemoryMap.empty();
    }
    if (empty) QORVirtualMemory_CleanupEmptyVirtualMemory();
}

void QORVirtualMemory_CleanupEmptyVirtualMemory()
{
    // Cleanup frees every record, live or hole, before the fresh start.
    QORVirtualMemory_Cleanup();
    QORVirtualMemory_Initialize();
}

void QORVirtualMemory_Cleanup()
{
    TVirtualMemoryStore& s = Store();
    {
        std::scoped_lock lock(s.vmMutex);
        s.vmIsPaused = false;
        s.vmThreadRunning = false;
        s.vmPauseGate.notify_all();
        s.WriterIdle.notify_all();
    }
    if (s.vmThread.joinable()) s.vmThread.join();

    std::scoped_lock lock(s.vmMutex);
    {
        std::scoped_lock rw(s.vmReadWriteMutex);
        for (auto& file : s.VirtualMemoryFiles) {
            if (file->Stream) std::fclose(file->Stream);
            TOS::OS_DeleteFile(file->Path.c_str());
            ForgetPathForSignals(file->SignalSlot);
        }
        s.VirtualMemoryFiles.clear();
        s.CurrentVMFile = nullptr;
        s.VirtualMemoryFileCurrentSize = 0;
    }
    s.push_queue.clear();
    for (auto& [id, node] : s.VirtualMemoryMap) FreeNode(node);
    for (auto& [capacity, holes] : s.VirtualMemoryMapHoles)
        for (Hole& hole : holes) FreeNode(hole.mapped());
    s.VirtualMemoryMap.clear();
    s.VirtualMemoryMapHoles.clear();
    s.Initialized = false;
    s.WriterHeld = false;
}

// =====================================================================
// [Inspection]
// =====================================================================

std::vector<std::string> QORVirtualMemory_GetFilePaths()
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    std::vector<std::string> paths;
    for (auto& file : s.VirtualMemoryFiles) paths.push_back(file->Path);
    return paths;
}

bool QORVirtualMemory_GetPlacement(unsigned int id, int* fileIndex, off_t* position, uint64_t* capacity,
                                   bool* inMemory)
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    auto it = s.VirtualMemoryMap.find(id);
    if (it == s.VirtualMemoryMap.end()) return false;
    TQORVirtualMemory_Node* n = it->second.get();
    std::scoped_lock nodeLock(n->Mutex);
    *fileIndex = -1;
    for (size_t i = 0; i < s.VirtualMemoryFiles.size(); ++i)
        if (s.VirtualMemoryFiles[i].get() == n->File) *fileIndex = int(i);
    *position = n->Position;
    *capacity = n->Capacity;
    *inMemory = n->Data != nullptr;
    return true;
}

void QORVirtualMemory_HoldWriter(bool hold)
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    s.WriterHeld = hold;
    s.vmPauseGate.notify_all();
}

void QORVirtualMemory_WaitForWriter()
{
    TVirtualMemoryStore& s = Store();
    std::unique_lock lock(s.vmMutex);
    s.WriterIdle.wait(lock, [&] {
        return !s.WriterBusy && (!s.vmThreadRunning || s.push_queue.empty() || s.vmIsPaused || s.WriterHeld);
    });
}

void QORVirtualMemory_SetFileSizeLimit(uint64_t limit)
{
    TVirtualMemoryStore& s = Store();
    std::scoped_lock lock(s.vmMutex);
    s.FileSizeLimit = limit ? limit : kDefaultFileSizeLimit;
}
