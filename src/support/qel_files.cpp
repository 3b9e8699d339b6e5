#include "support/qel_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace qel::files {

WriteOutcome writeWholeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) return WriteOutcome::NotOpened;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file.fail()) return WriteOutcome::Written;
    // A cut-off file would read back as broken data; leaving none is better.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
    return WriteOutcome::NotWritten;
}

}  // namespace qel::files
