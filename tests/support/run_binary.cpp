#include "support/run_binary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ostrel_test_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    chmod(dir.c_str(), 0777);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::all, ec);
    fs::remove_all(dir, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const fs::path p = fs::path(dir) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
}

std::string TempDir::read(const std::string& relative) const { return readFile(file(relative)); }

bool TempDir::exists(const std::string& relative) const { return fs::exists(fs::path(dir) / relative); }

std::string readFile(const std::string& path) {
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

    std::string bin = options.binary.empty() ? std::string(OSTREL_COMPILER_BIN) : options.binary;
    std::string exe = bin;
    const bool dropToNobody = options.asNobody && getuid() == 0;
    if (dropToNobody) {
        // The unprivileged user may not reach the build folder (a checkout under a private home or
        // temporary folder): it runs a copy from the capture folder, which it can enter.
        exe = captures.file("ostrel_compiler");
        fs::copy_file(bin, exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0) _exit(127);
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
        if (dropToNobody) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(bin.data());
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    // A memory error or undefined behaviour in the compiler fails the test whatever status it expected.
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        if (result.err.find(marker) != std::string::npos) {
            ADD_FAILURE() << "sanitizer report from the compiler:\n" << result.err;
            break;
        }
    }
    return result;
}

}  // namespace testsupport
