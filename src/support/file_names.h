#pragma once
// File names of source positions, one copy per name for the whole run: the tokens, the line map
// and the syntax tree hold a position per token, line or node, and a run reads a handful of files.

#include <ostream>
#include <string>
#include <string_view>

// A file's path as shown to the author: below the working folder, relative to it (lib/checks.ct); any
// other path as it stands.
std::string pathFromWorkingFolder(const std::string& file);

// The one copy of this name: the same pointer for equal names, valid until the process ends.
const std::string* sharedFileName(const std::string& name);

// A file name held as a pointer to its one copy; the empty name holds nothing. Copying, comparing
// and assigning from another SharedFileName never touch the text.
class SharedFileName {
public:
    SharedFileName() = default;
    SharedFileName(const std::string& name) : name_(name.empty() ? nullptr : sharedFileName(name)) {}  // NOLINT
    SharedFileName(const char* name) : SharedFileName(std::string(name)) {}                            // NOLINT

    const std::string& str() const { return name_ != nullptr ? *name_ : emptyName(); }
    // The shared copy, or null for the empty name.
    const std::string* get() const { return name_; }
    bool empty() const { return name_ == nullptr; }
    void clear() { name_ = nullptr; }

    friend bool operator==(const SharedFileName& a, const SharedFileName& b) { return a.name_ == b.name_; }
    friend bool operator==(const SharedFileName& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const std::string& a, const SharedFileName& b) { return a == b.str(); }
    friend bool operator==(const SharedFileName& a, const char* b) { return a.str() == b; }
    friend bool operator==(const char* a, const SharedFileName& b) { return a == b.str(); }
    template <typename T>
    friend bool operator!=(const SharedFileName& a, const T& b) {
        return !(a == b);
    }
    friend std::ostream& operator<<(std::ostream& out, const SharedFileName& name) { return out << name.str(); }

private:
    static const std::string& emptyName();

    const std::string* name_ = nullptr;
};
