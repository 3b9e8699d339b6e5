#pragma once
// Runs the built compiler in a fresh temporary folder and captures what it prints.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int status = -1;  // exit status as the shell sees it (0..255); 128 + n after signal n
    std::string out;
    std::string err;
};

// A fresh, empty, world-writable temporary folder, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string file(const std::string& relative) const { return dir + "/" + relative; }
    // Writes a file below the folder (parents created) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // The names of the folder's own entries that end with `suffix`, in name order.
    std::vector<std::string> namesEndingWith(const std::string& suffix) const;

private:
    std::string dir;
};

struct RunOptions {
    std::string stdinText;       // fed to standard input, which is then closed
    bool asNobody = false;       // drop to an unprivileged user first (to test unreadable files as root)
    std::vector<std::string> env;  // extra NAME=VALUE entries
    std::string binary;            // a copy of the compiler to run instead of the built one
    uint64_t addressSpaceLimit = 0;  // bytes of address space the compiler may take (as ulimit -v); 0: no limit
    uint64_t stackLimit = 0;         // bytes of stack its main thread may take (as ulimit -s); 0: as the tests'
};

// Runs the compiler binary with `args` inside `workDir`.
RunResult runCompiler(const std::string& workDir, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// Calls work(0) .. work(count - 1), a few at a time on worker threads, and returns when all are done:
// for tables whose rows each run the compiler. Checks on the results belong after the call, on the
// test's own thread; an exception from the work is thrown again there once every row has run.
void runConcurrently(size_t count, const std::function<void(size_t)>& work);

std::string readFile(const std::string& path);
std::string fixturePath(const std::string& relative);

}  // namespace testsupport
