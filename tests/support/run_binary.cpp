/*
 * Runs the compiler as a child process for tests and manages the scratch folders they use. TempDir
 * makes a unique folder under the system temporary directory and, on destruction, reopens its
 * permissions and removes it. runCompiler keeps the stdin, stdout and stderr captures in such a
 * folder, and a copy of the binary there when it drops privileges. It builds argv and the
 * environment before fork; the child changes folder, redirects descriptors, may switch user and
 * set limits, then execs. The parent waits, turns the status into a shell-style code, reads the
 * captures and fails the test on a sanitizer report; runConcurrently spreads indexed work over at
 * most four threads and rethrows the first exception.
 */
#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ostrel_test_XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so after success pattern holds the created
    // path; data() supplies the writable buffer it needs.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    // Opened to every user so a child that switched user can enter and write it; the result of
    // chmod is not checked.
    chmod(dir.c_str(), 0777);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Gives the folder back its permissions first so remove_all can enter it even if a test closed
    // it; errors go to ec, so the destructor never throws.
    fs::permissions(dir, fs::perms::all, ec);
    fs::remove_all(dir, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const fs::path p = fs::path(dir) / relative;
    // For relative "a/b.txt" this creates dir/a; an existing folder is left as it is.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
}

std::string TempDir::read(const std::string& relative) const { return readFile(file(relative)); }

bool TempDir::exists(const std::string& relative) const { return fs::exists(fs::path(dir) / relative); }

std::vector<std::string> TempDir::namesEndingWith(const std::string& suffix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // For name "out.json" and suffix ".json" the last five characters are compared; names
        // shorter than the suffix are skipped, and an empty suffix matches every entry.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            names.push_back(name);
        }
    }
    // directory_iterator gives no fixed order, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened yields an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixturePath(const std::string& relative) { return std::string(OSTREL_FIXTURES_DIR) + "/" + relative; }

RunResult runCompiler(const std::string& workDir, const std::vector<std::string>& args, const RunOptions& options) {
    // Captures live outside the work folder so they never show up among the compiler's outputs.
    TempDir captures;
    const std::string outPath = captures.file("stdout");
    const std::string errPath = captures.file("stderr");
    const std::string inPath = captures.file("stdin");
    {
        std::ofstream in(inPath, std::ios::binary);
        in << options.stdinText;
    }

    // An empty binary option selects the built compiler.
    std::string bin = options.binary.empty() ? std::string(OSTREL_COMPILER_BIN) : options.binary;
    std::string exe = bin;
    // Switching user needs root; without it asNobody is ignored and the child runs as the current
    // user.
    const bool dropToNobody = options.asNobody && getuid() == 0;
    if (dropToNobody) {
        // The unprivileged user may not reach the build folder (a checkout under a private home or
        // temporary folder): it runs a copy from the capture folder, which it can enter.
        exe = captures.file("ostrel_compiler");
        fs::copy_file(bin, exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }

    // Everything the child needs is made before the fork: the tests may run the compiler from several
    // threads at once, and a child of a threaded process must not allocate before it execs.
    std::vector<std::string> environment;
    // The parent's environment is copied into owned strings, so the edits below never touch it.
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    // As putenv: NAME=VALUE sets the variable, a bare NAME removes it.
    for (const auto& e : options.env) {
        const bool removes = e.find('=') == std::string::npos;
        // The key keeps the '=': "FOO=1" and a bare "FOO" both give "FOO=", so every FOO entry is
        // erased but FOOBAR is kept.
        const std::string name = removes ? e + "=" : e.substr(0, e.find('=') + 1);
        environment.erase(std::remove_if(environment.begin(), environment.end(),
                                         [&](const std::string& current) {
                                             return current.compare(0, name.size(), name) == 0;
                                         }),
                          environment.end());
        // The new assignment is appended only after old values are erased, so a name appears at
        // most once.
        if (!removes) environment.push_back(e);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    // argv[0] names the built binary even when the copy is the one executed.
    argv.push_back(bin.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Exit codes tell child setup failures apart: 127 for folder, file or exec errors, 126 for
        // the user switch, 125 for a limit.
        if (chdir(workDir.c_str()) != 0) _exit(127);
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (dropToNobody) {
            // The group must change before the user: once setuid gives up root, setgid would be
            // refused.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        if (options.addressSpaceLimit != 0) {
            const auto bytes = static_cast<rlim_t>(options.addressSpaceLimit);
            // Soft and hard limits are equal, so the compiler cannot raise its own limit.
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        }
        if (options.stackLimit != 0) {
            const auto bytes = static_cast<rlim_t>(options.stackLimit);
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
        }
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int wstatus = 0;
    // Retries on EINTR so a signal to the test process does not leave the child unreaped.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    RunResult result;
    // A child killed by signal 9 reports 128 + 9 = 137; any other status leaves the default -1.
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    // A memory error or undefined behaviour in the compiler fails the test whatever status it expected.
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        if (result.err.find(marker) != std::string::npos) {
            // ADD_FAILURE is non-fatal: the test goes on and the result is still returned.
            ADD_FAILURE() << "sanitizer report from the compiler:\n" << result.err;
            break;
        }
    }
    return result;
}

void runConcurrently(size_t count, const std::function<void(size_t)>& work) {
    // hardware_concurrency may report 0, so at least one core is assumed.
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    // Count 10 on 8 cores gives 4 workers, count 2 gives 2, and count 0 gives 0, where drain then
    // runs no rows.
    const size_t workers = std::min({count, cores, size_t{4}});
    std::atomic<size_t> next{0};
    std::mutex failedMutex;
    std::exception_ptr failed;
    auto drain = [&] {
        // The atomic post-increment hands out each index once; a thread stops when it draws one
        // past count.
        for (size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failedMutex);
                // Only the first exception is kept; later ones are dropped and the remaining rows
                // still run.
                if (!failed) failed = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(drain);
    // The calling thread drains too, so workers counts it and only workers − 1 threads are
    // started.
    drain();
    for (auto& t : threads) t.join();
    // A row that could not run fails the test on its own thread.
    if (failed) std::rethrow_exception(failed);
}

}  // namespace testsupport
