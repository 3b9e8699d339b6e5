#include "support/file_names.h"

#include <mutex>
#include <unordered_set>

const std::string* sharedFileName(const std::string& name) {
    static std::mutex guard;
    static std::unordered_set<std::string> names;  // nodes never move, so the pointers stay valid
    const std::lock_guard<std::mutex> lock(guard);
    return &*names.insert(name).first;
}

const std::string& SharedFileName::emptyName() {
    static const std::string none;
    return none;
}
