#include "support/qel_files.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace qel::files {

namespace {

namespace fs = std::filesystem;

WriteOutcome writeInPlace(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) return WriteOutcome::NotOpened;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file.fail()) return WriteOutcome::Written;
    // A cut-off file would read back as broken data; leaving none is better.
    std::error_code ignored;
    if (fs::is_regular_file(path, ignored)) fs::remove(path, ignored);
    return WriteOutcome::NotWritten;
}

}  // namespace

std::string uniqueTemporaryName(const std::string& base) {
    static std::atomic<uint64_t> made{0};
    // The process id tells processes apart on one machine; the random part, processes of two machines
    // (or containers) that share the folder and may have the same id.
    static const uint32_t random = std::random_device{}();
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random));
    return base + "." + std::to_string(static_cast<long long>(::getpid())) + "-" + std::to_string(++made) + "-" + tag +
           ".tmp";
}

WriteOutcome writeWholeFile(const std::string& path, const std::string& text) {
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(path, failure);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular) {
        return writeInPlace(path, text);
    }
    const std::string temporary = uniqueTemporaryName(path);
    const WriteOutcome outcome = writeInPlace(temporary, text);
    // A folder where no new name can be made may still let the file itself be rewritten.
    if (outcome == WriteOutcome::NotOpened && status.type() == fs::file_type::regular) return writeInPlace(path, text);
    if (outcome != WriteOutcome::Written) return outcome;
    fs::rename(temporary, path, failure);
    if (!failure) return WriteOutcome::Written;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return WriteOutcome::NotOpened;
}

}  // namespace qel::files
