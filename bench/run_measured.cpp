// Runs a command several times and prints the medians of its wall time, its processor time (user and
// system) and the peak resident memory of its process, for scripts/bench.sh:
//
//   ostrel_bench_run [--status N] <runs> <working folder> <program> [arguments...]
//   -> "<median wall ms> <median processor ms> <median peak KiB>" on standard output
//
// --status N times a command that must end with status N (a compilation that must be refused).
//
// The command starts in the working folder, whose log/ folder is removed before each run, with its
// output thrown away. A process reports its peak memory only to its parent, and a child inherits
// the peak of the process it was forked from; this runner is small, so the figure is the command's.
// Exit status 0 when every run ended with the expected status (0 unless --status says otherwise), else
// the first other status (1 for a signal; 3 for status 0 when another was expected).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    double peakKiB = 0;
};

double milliseconds(const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; }

// One run; false when it could not be started or waited for. The exit status through `status`.
bool runOnce(const char* folder, char** command, Sample& sample, int& status) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder) / "log", ignored);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0 || chdir(folder) != 0) _exit(127);
        execv(command[0], command);
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    if (wait4(child, &raw, 0, &usage) != child) {
        std::perror("wait4");
        return false;
    }
    sample.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.cpuMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    sample.peakKiB = static_cast<double>(usage.ru_maxrss);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int expected = 0;
    if (argc >= 3 && std::string(argv[1]) == "--status") {
        expected = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s [--status N] <runs> <working folder> <program> [arguments...]\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<double> walls;
    std::vector<double> cpus;
    std::vector<double> peaks;
    for (int i = 0; i < runs; ++i) {
        Sample sample;
        int status = 0;
        if (!runOnce(argv[2], argv + 3, sample, status)) return 2;
        if (status != expected) return status != 0 ? status : 3;
        walls.push_back(sample.wallMs);
        cpus.push_back(sample.cpuMs);
        peaks.push_back(sample.peakKiB);
    }
    std::printf("%.3f %.3f %.0f\n", median(walls), median(cpus), median(peaks));
    return 0;
}
