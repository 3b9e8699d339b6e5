/*
 * Interns file names behind a mutex, and shortens absolute paths below the working folder for
 * display.
 */
#include "support/file_names.h"

#include <filesystem>
#include <mutex>
#include <unordered_set>

const std::string* sharedFileName(const std::string& name) {
    static std::mutex guard;
    static std::unordered_set<std::string> names;  // nodes never move, so the pointers stay valid
    const std::lock_guard<std::mutex> lock(guard);
    // For a duplicate name, insert returns the existing node, so equal names share one address.
    return &*names.insert(name).first;
}

const std::string& SharedFileName::emptyName() {
    static const std::string none;
    return none;
}

std::string pathFromWorkingFolder(const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path path(file);
    if (!path.is_absolute()) return file;
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    if (failed) return file;
    const fs::path relative = path.lexically_relative(here);
    // An empty result or a leading ".." means the path is not below the working folder, so it is
    // returned unchanged.
    if (relative.empty() || *relative.begin() == "..") return file;
    return relative.generic_string();
}
