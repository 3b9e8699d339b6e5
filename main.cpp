// Entry point of ostrel_compiler: start-up order, input checks, the pass pipeline and the exit status.

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

// Sanitizer builds keep their own allocator and leave the heap alone.
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_TUNED_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_TUNED_HEAP 0
#endif
#endif
#ifndef OSTREL_TUNED_HEAP
#define OSTREL_TUNED_HEAP 1
#endif

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "config/config_manager.h"
#include "debugger/cli/debugger_startup.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "driver/help.h"
#include "driver/pass_manager.h"
#include "pipeline/pipeline.h"
#include "support/stack_room.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgramName = "ostrel_compiler";

// The front end, the analyses and code generation recurse as deep as a source nests, up to the
// limits the README states. They run on a thread whose stack is this large, so those limits hold
// whatever stack the environment gives the main thread (and with a sanitizer's larger frames).
// Only the pages a run touches are ever backed by memory.
constexpr size_t kCompilerStackBytes = size_t{256} << 20;
// Under a limit on the address space the stack takes an eighth of the room the limit leaves the run,
// at least this much (or half the room where that is less), and the heap the rest: both grow with the
// limit, so a higher limit never fails where a lower one compiles. On any of these stacks the
// recursive passes stop at their depth error before the stack runs out.
constexpr size_t kSmallestStackShare = size_t{8} << 20;
// Where a smaller stack than the share has to do (a thread of that size could not be made), it is
// tried down to this size. Below it, the thread the process was given runs the compiler.
constexpr size_t kLeastCompilerStackBytes = size_t{512} << 10;
// The most of the main thread's stack claimed up front when it runs the compiler under a limit on the
// address space (a stack without a limit of its own would otherwise claim the heap's share); a larger
// share takes a thread, whose stack costs nothing until it is used.
constexpr size_t kLargestClaimedStackBytes = size_t{64} << 20;

bool addressSpaceLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The address space the environment's limit leaves to this process now; 0 without a limit (or when
// it cannot be told).
size_t addressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    // Read without the heap, which may have next to nothing left.
    const int file = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    char text[64] = {};
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    if (got <= 0) return 0;
    char* end = nullptr;
    const unsigned long long pages = std::strtoull(text, &end, 10);
    if (end == text) return 0;
    const size_t used = static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur) - used : 0;
}

// The compiler's stack out of `room` bytes of address space shared with the heap. Taken whole pages
// of the room at a time, so that neither the stack nor the heap's pages ever shrink as the room grows.
size_t stackShareOfRoom(size_t room) {
    constexpr size_t kPage = 4096;
    const size_t whole = room / kPage * kPage;
    const size_t share = std::min(kCompilerStackBytes, std::max(whole / 8, std::min(whole / 2, kSmallestStackShare)));
    return share / kPage * kPage;
}

// The heap kept up front by the start-up (still free for the heap's blocks, but already counted as
// the process's address space).
size_t heapKeptUpFront = 0;

#if defined(__GLIBC__) && OSTREL_TUNED_HEAP
// The heap's memory, from the first block up to kHeapSpan, asks the system for 2 MiB pages where it
// has them: a large contract writes a hundred MiB and more, each page first met by a fault, and a
// fault per 2 MiB costs far less than one per 4 KiB. This only reserves address space; memory is
// still taken when first written. Every block comes from the one heap and none is given back
// before the end (see main), so the whole run stays inside the span until it outgrows it.
constexpr size_t kHeapSpan = size_t{512} << 20;

// Under a limit on the address space, the span is kept only where the compiler's stack still fits
// beside it; elsewhere the heap grows as it needs.
constexpr size_t kRoomBesideTheSpan = size_t{16} << 20;

void preferLargePagesForTheHeap() {
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    if (addressSpaceLimited()) {
        const size_t left = addressSpaceLeft();
        if (left < kHeapSpan + stackShareOfRoom(left) + kRoomBesideTheSpan) return;
    }
    void* block = std::malloc(kHeapSpan);
    if (block == nullptr) return;
    heapKeptUpFront = kHeapSpan;
    const auto first = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (first + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (first + kHeapSpan) & ~(kLargePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(block);
}
#endif

#if defined(__GLIBC__) && OSTREL_TUNED_HEAP
// The compiler makes and drops millions of small objects (names, stack slots, map nodes), a handful of
// sizes over and over. Blocks up to kLargestSmall bytes are kept on a free list per size and handed out
// again as they are; a larger block comes from malloc. Each block has a word before it: its size class,
// or 0 for one from malloc. Lists are per thread, so no lock is taken; a block freed on another thread
// than the one that made it joins that thread's list.
namespace small_blocks {

constexpr size_t kGranule = 16;
constexpr size_t kHeader = 8;
// Blocks up to 256 bytes (header included) come in steps of 16 bytes; larger ones up to 2 KiB (the
// symbol tables' and stacks' nodes, a statement's instruction list) in steps of 128.
constexpr size_t kSmallBytes = 256;
constexpr size_t kMediumGranule = 128;
constexpr size_t kMediumBytes = 2048;
constexpr size_t kLargestSmall = kMediumBytes - kHeader;
constexpr size_t kClasses = kSmallBytes / kGranule + (kMediumBytes - kSmallBytes) / kMediumGranule + 1;
constexpr size_t kChunkBytes = size_t{32} << 10;

constexpr size_t classOf(size_t size) {
    const size_t bytes = size + kHeader;
    if (bytes <= kSmallBytes) return (bytes + kGranule - 1) / kGranule;
    return kSmallBytes / kGranule + (bytes - kSmallBytes + kMediumGranule - 1) / kMediumGranule;
}

constexpr size_t bytesOf(size_t sizeClass) {
    if (sizeClass <= kSmallBytes / kGranule) return sizeClass * kGranule;
    return kSmallBytes + (sizeClass - kSmallBytes / kGranule) * kMediumGranule;
}

static_assert(classOf(kLargestSmall) == kClasses - 1 && bytesOf(kClasses - 1) == kMediumBytes);
static_assert(bytesOf(classOf(kSmallBytes - kHeader + 1)) >= kSmallBytes + 1);

struct FreeBlock {
    FreeBlock* next;
};

// Zero-initialised and without a destructor: a thread's first allocation needs no set-up.
struct Lists {
    FreeBlock* heads[kClasses];
    char* next;
    char* end;
};
thread_local Lists lists;

// malloc, asking the new-handler for memory while it has none (it throws when there is no more).
void* fromSystem(size_t bytes) {
    for (;;) {
        if (void* block = std::malloc(bytes)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

inline void* allocate(size_t size) {
    if (size <= kLargestSmall) {
        const size_t sizeClass = classOf(size);
        Lists& own = lists;
        if (FreeBlock* block = own.heads[sizeClass]) {
            own.heads[sizeClass] = block->next;
            return block;
        }
        const size_t bytes = bytesOf(sizeClass);
        if (static_cast<size_t>(own.end - own.next) < bytes) {
            // malloc's blocks are 16-aligned; each block starts 8 bytes past a multiple of 16, so what
            // follows its header is 16-aligned as operator new must give.
            char* chunk = static_cast<char*>(fromSystem(kChunkBytes));
            own.next = chunk + kHeader;
            own.end = chunk + kChunkBytes;
        }
        char* block = own.next;
        own.next += bytes;
        *reinterpret_cast<uint64_t*>(block) = sizeClass;
        return block + kHeader;
    }
    if (size > SIZE_MAX - 2 * kHeader) throw std::bad_alloc();
    char* raw = static_cast<char*>(fromSystem(size + 2 * kHeader));
    *reinterpret_cast<uint64_t*>(raw + kHeader) = 0;
    return raw + 2 * kHeader;
}

inline void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    const uint64_t sizeClass = static_cast<const uint64_t*>(pointer)[-1];
    if (sizeClass == 0) {
        std::free(static_cast<char*>(pointer) - 2 * kHeader);
        return;
    }
    auto* block = static_cast<FreeBlock*>(pointer);
    Lists& own = lists;
    block->next = own.heads[sizeClass];
    own.heads[sizeClass] = block;
}

}  // namespace small_blocks
#endif

// Running out of memory ends every run in the same words and with status 1, wherever it happens: in a
// pass, while the source is read, in a static initialiser before main, or where no exception can be
// thrown any more (a destructor that allocates while the stack unwinds, an exception object that
// finds no memory).
const char* const kOutOfMemoryError = "out of memory: compiling this contract needs more memory than the system gives";
const char kDebuggerOutOfMemory[] = "调试器错误: 内存不足\n";

// Taken before anything else and given back the first time an allocation fails, so that the way out
// (the unwinding, destructors that still allocate, the clean-up and the report) has memory to run on.
constexpr size_t kReserveBytes = size_t{1} << 20;
void* reserve = nullptr;
std::atomic<bool> ranOutOfMemory{false};
// Which words say it: the command line's, read again exactly once it is parsed.
std::atomic<bool> debuggerSession{false};
std::terminate_handler usualTerminate = nullptr;

void onAllocationFailure() {
    ranOutOfMemory = true;
    std::free(reserve);
    reserve = nullptr;
    throw std::bad_alloc();
}

void writeToStandardError(const char* text, size_t length) noexcept {
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// The words only: they take no memory, as there may be none left.
void sayOutOfMemory() noexcept {
    if (debuggerSession) {
        writeToStandardError(kDebuggerOutOfMemory, sizeof kDebuggerOutOfMemory - 1);
        return;
    }
    char text[512];
    const size_t length = ErrorManager::getInstance().composeUnrecordedError(kOutOfMemoryError, text, sizeof text);
    writeToStandardError(text, length);
}

bool isOutOfMemory(std::exception_ptr thrown) noexcept {
    if (!thrown) return false;
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Reached where an exception cannot go on: out of memory, that is still said as everywhere else
// (the files of the run may stay: removing them would need memory); anything else ends as usual.
// With no exception in flight, one could not be made after an allocation had failed.
[[noreturn]] void onTerminate() noexcept {
    const std::exception_ptr thrown = std::current_exception();
    if (thrown ? isOutOfMemory(thrown) : ranOutOfMemory.load()) {
        std::fflush(stdout);
        sayOutOfMemory();
        std::_Exit(1);
    }
    if (usualTerminate != nullptr) usualTerminate();
    std::abort();
}

// Runs before the static initialisers of the program's own code, which allocate too. glibc hands
// the command line to the initialisers as to main.
__attribute__((constructor(101))) void prepareForRunningOutOfMemory(int argc, char** argv, char**) {
#if defined(__GLIBC__)
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (argv[i] != nullptr && std::strcmp(argv[i], "--debug") == 0) debuggerSession = true;
    }
#else
    (void)argc;
    (void)argv;
#endif
    usualTerminate = std::set_terminate(onTerminate);
    std::set_new_handler(onAllocationFailure);
#if defined(__GLIBC__)
    // One heap serves every thread: a thread's own heap would grow by a system call for every few
    // pages, thousands of them for a large contract. The threads that generate code in shares take
    // nearly all their blocks from their own lists (small_blocks), so they seldom wait for it.
    mallopt(M_ARENA_MAX, 1);
#if OSTREL_TUNED_HEAP
    // Large blocks (the token list, the instruction lists) come from that heap too, and nothing is
    // handed back to the system before the end: a block freed by one pass is reused by the next
    // instead of being unmapped and then faulted in again page by page. The reserve lies in that
    // heap too, so giving it back leaves its memory to the next blocks.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kHeapSpan));
    preferLargePagesForTheHeap();
#endif
#endif
    reserve = std::malloc(kReserveBytes);
}

// An input that cannot be used is said on standard error as well as in the log: whatever the log
// level, and in debugger mode too, where the log says nothing of it.
void reportUnusableInput(const char* what, const std::string& path, const std::string& reason) {
    std::cerr << "error: " << what << " '" << path << "': " << reason << std::endl;
}

// A name that is missing, or a path that runs through a file ("a.txt/b.ct").
std::string whyNothingIsAt(const std::string& path) {
    std::error_code why;
    const bool reported = fs::status(path, why).type() == fs::file_type::not_found && why;
    return reported ? why.message() : std::strerror(ENOENT);
}

void initializeLogger(LogLevel level) {
    Logger::GetInstance().Initialize(level, kProgramName + ".log", false, 524288000u, 20u, 2147483648u, 1000u, false);
}

// Ends a run that ran out of memory, from whichever part of it: the words, the log's line where it
// can still be written, the log closed. Returns the status.
int endRunOutOfMemory() noexcept {
    if (!debuggerSession) {
        try {
            LOG_ERROR("Compilation failed: out of memory");
        } catch (const std::bad_alloc&) {
        }
    }
    sayOutOfMemory();
    try {
        Logger::GetInstance().Shutdown();
    } catch (const std::exception&) {
    }
    return 1;
}

}  // namespace

static int compilerMain(int argc, char** argv) {
    const CommandLineOptions options = parseCommandLineArgs(argc, argv);
    debuggerSession = options.startDebugger;
    const bool quiet = options.startDebugger;  // debugger mode writes none of the start-up messages

    initializeLogger(options.logLevel);
    if (!quiet) LOG_INFO("start ", kProgramName, " \n");

    ConfigManager::getInstance().initialize("user_preferences.json");
    if (!quiet) LOG_DEBUG("ConfigManager initialized with three-layer architecture");

    const std::string& path = options.inputFile;
    try {
        if (!fs::exists(path)) {
            if (!quiet) {
                LOG_ERROR("File does not exist: ", path);
                LOG_ERROR("Current working directory: ", fs::current_path().string());
            }
            reportUnusableInput("cannot open", path, whyNothingIsAt(path));
            return -1;
        }
        if (!fs::is_regular_file(path)) {
            if (!quiet) LOG_ERROR("Not a valid file: ", path);
            reportUnusableInput("cannot open", path,
                                fs::is_directory(path) ? std::strerror(EISDIR) : "not a regular file");
            return -1;
        }
        const auto size = fs::file_size(path);
        if (size == 0) {
            if (!quiet) LOG_WARNING("File is empty: ", path);
            return 0;
        }
        if (!quiet) LOG_INFO("File size: ", size, " bytes");
    } catch (const fs::filesystem_error& e) {
        if (!quiet) LOG_ERROR("Filesystem error: ", e.what());
        reportUnusableInput("cannot open", path, e.code().message());
        return -1;
    }

    std::string source;
    {
        errno = 0;
        std::ifstream file(path, std::ios::in | std::ios::binary);
        if (!file.is_open()) {
            const int why = errno;
            if (!quiet) {
                LOG_ERROR("Failed to open file: ", path);
                LOG_ERROR("Possible reasons: insufficient permissions or file in use");
            }
            reportUnusableInput("cannot open", path, why != 0 ? std::strerror(why) : "the file cannot be opened");
            return -1;
        }
        file.seekg(0, std::ios::end);
        const std::streamoff length = file.tellg();
        if (length <= 0) {
            if (!quiet) LOG_ERROR("Unable to get file size: ", path);
            reportUnusableInput("cannot read", path, "its length cannot be found");
            return -1;
        }
        source.resize(static_cast<size_t>(length));
        file.seekg(0, std::ios::beg);
        errno = 0;
        file.read(source.data(), length);
        if (file.fail() || file.bad() || file.gcount() != length) {
            const int why = errno;
            if (!quiet) LOG_ERROR("Failed to read file content: ", path);
            reportUnusableInput("cannot read", path,
                                why != 0 ? std::strerror(why) : "it holds fewer bytes than its size says");
            return -1;
        }
    }

    ErrorManager& errors = ErrorManager::getInstance();
    Logger& logger = Logger::GetInstance();

    if (options.startDebugger) {
        logger.Shutdown();
        initializeLogger(options.logLevel);
        errors.setSourceContent(path, source);
        errors.setUseColors(false);
        errors.setShowContext(false);
        int status = 1;
        try {
            status = qel_debug::startDebugger(path, source, options.allowSubscopeAltstack);
        } catch (const std::bad_alloc&) {
            return endRunOutOfMemory();
        } catch (const std::exception& e) {
            // Whatever the session throws ends it with a message, never with an abort.
            std::cerr << "调试器错误: " << e.what() << std::endl;
            status = 1;
        }
        logger.Shutdown();
        return status;
    }

    LOG_INFO("Successfully read file: ", source.size(), " bytes");
    // One copy of the text, for the diagnostics and the passes alike.
    const auto sharedSource = std::make_shared<const std::string>(std::move(source));
    errors.setSourceContent(path, sharedSource);
    errors.setUseColors(true);
    errors.setShowContext(true);

    // Never freed: the records of a large contract take as long to free one by one as a pass takes
    // to build them, and the process ends right after this run, which returns them all at once.
    static PassContext& context = *new PassContext();
    seedPassContext(context, options, sharedSource);
    PassManager manager;
    registerPipelinePasses(manager);

    try {
        manager.run(context);
    } catch (const std::bad_alloc&) {
        // The passes let it through unreported, so it is said once, for the whole run.
        try {
            discardOutputsOfFailedRun(context);
        } catch (const std::bad_alloc&) {
        }
        return endRunOutOfMemory();
    } catch (const std::exception& e) {
        LOG_ERROR("Compilation failed with exception: ", e.what());
        // A failure nobody reported (a failed import, say) must still tell the user why.
        if (errors.getErrorCount() == 0) {
            errors.reportError(ErrorSeverity::Error, ErrorCategory::Internal, e.what(), SourceLocation(), "");
        }
        discardOutputsOfFailedRun(context);
        errors.printAllErrors();
        logger.Shutdown();
        return 1;
    }

    if (errors.getErrorCount() > 0) {
        discardOutputsOfFailedRun(context);
        errors.printAllErrors();
        logger.Shutdown();
        return 1;
    }

    LOG_INFO("Compilation completed successfully");
    if (errors.getWarningCount() > 0) {
        std::cout << "Compilation completed with " << errors.getWarningCount() << " warning(s)" << std::endl;
    }
    logger.Shutdown();
    return 0;
}

namespace {

struct MainCall {
    int argc;
    char** argv;
    int status;
};

int guardedCompilerMain(int argc, char** argv) {
    try {
        return compilerMain(argc, argv);
    } catch (const std::bad_alloc&) {
        // Outside the passes (the command line, the log, reading the source) the run has written no file.
        return endRunOutOfMemory();
    }
}

void* runCompilerMain(void* raw) {
    auto* call = static_cast<MainCall*>(raw);
    call->status = guardedCompilerMain(call->argc, call->argv);
    return nullptr;
}

// Runs the compiler on a thread with a stack of `bytes`; false when no such thread can be made.
bool runOnThreadWithStack(MainCall& call, size_t bytes) {
    pthread_t thread;
    if (!stack_room::startWithStack(thread, runCompilerMain, &call, bytes)) return false;
    pthread_join(thread, nullptr);
    return true;
}

// The stack the process was given (its limit; none set counts as the largest).
size_t givenStackBytes() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return kCompilerStackBytes;
    return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace

int main(int argc, char** argv) {
    MainCall call{argc, argv, 1};
    const bool limited = addressSpaceLimited();
    const size_t wanted = limited ? stackShareOfRoom(addressSpaceLeft() + heapKeptUpFront) : kCompilerStackBytes;
    const size_t given = givenStackBytes();
    // A share the main thread's own stack holds is claimed there, before the heap can take the room
    // it would grow into.
    if (!limited || wanted > std::min(given, kLargestClaimedStackBytes)) {
        if (runOnThreadWithStack(call, wanted)) return call.status;
        // A stack no larger than the one the process was given gains nothing and takes address space
        // the heap may need.
        for (size_t bytes = wanted / 2; bytes >= kLeastCompilerStackBytes && bytes > given; bytes /= 2) {
            if (runOnThreadWithStack(call, bytes)) return call.status;
        }
    }
    if (limited && wanted > 0) stack_room::claim(std::min(wanted, kLargestClaimedStackBytes));
    return guardedCompilerMain(argc, argv);
}

#if defined(__GLIBC__) && OSTREL_TUNED_HEAP
void* operator new(size_t size) { return small_blocks::allocate(size); }
void* operator new[](size_t size) { return small_blocks::allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return small_blocks::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return small_blocks::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept { small_blocks::release(pointer); }
void operator delete[](void* pointer) noexcept { small_blocks::release(pointer); }
void operator delete(void* pointer, size_t) noexcept { small_blocks::release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { small_blocks::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { small_blocks::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { small_blocks::release(pointer); }
#endif
