#include "debugger/cli/transaction_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qel_debug {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

}  // namespace

bool readRegularFile(const std::string& path, std::string& contents) {
    if (path.empty()) return false;
    // Non-blocking, so that opening a pipe without a writer returns at once; the type test then
    // refuses it. For a regular file the flag changes nothing.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    contents.swap(text);
    return true;
}

bool readRegularFileLines(const std::string& path, std::vector<std::string>& lines) {
    std::string text;
    if (!readRegularFile(path, text)) return false;
    std::vector<std::string> result;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (end < text.size() && stop > begin && text[stop - 1] == '\r') --stop;  // a "\r\n" line end
        result.emplace_back(text, begin, stop - begin);
        begin = end + 1;
    }
    lines.swap(result);
    return true;
}

}  // namespace qel_debug
