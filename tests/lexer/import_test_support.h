#pragma once
// Shared helpers of the import tests: fixture folders, and guards that put the process-wide state
// the standard-library search reads (environment, working folder, configuration) back afterwards.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/error_of.h"

namespace importtest {

namespace fs = std::filesystem;

inline std::string fixtureDir(const std::string& name) {
    return fs::canonical(testsupport::fixturePath("imports/" + name)).string();
}

// Copies a fixture folder into `dir` and returns the real path of the copy.
inline std::string copyFixture(const std::string& name, const testsupport::TempDir& dir) {
    fs::copy(testsupport::fixturePath("imports/" + name), dir.path(), fs::copy_options::recursive);
    return fs::canonical(dir.path()).string();
}

// Replaces every "<D>" of a pattern by a folder.
inline std::string withDir(std::string text, const std::string& dir) {
    for (size_t at = text.find("<D>"); at != std::string::npos; at = text.find("<D>", at + dir.size())) {
        text.replace(at, 3, dir);
    }
    return text;
}

using testsupport::errorOf;

class EnvGuard {
public:
    EnvGuard(const char* name, const std::optional<std::string>& value) : name(name) {
        if (const char* old = std::getenv(name)) saved = std::string(old);
        set(value);
    }
    ~EnvGuard() { set(saved); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
};

class CwdGuard {
public:
    explicit CwdGuard(const std::string& dir) : saved(fs::current_path()) { fs::current_path(dir); }
    ~CwdGuard() { fs::current_path(saved); }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    fs::path saved;
};

// Standard-library folders outside the tests' control that the search would find before the
// working folder: beside `executable`, and the fixed install folder. Tests that need none skip.
inline std::vector<std::string> foreignStdlibRoots(const std::string& executable) {
    const fs::path folder = fs::canonical(executable).parent_path();
    std::vector<std::string> found;
    for (const fs::path& candidate : {folder / ".." / "share" / "qel" / "stdlib", folder / "stdlib",
                                      folder / ".." / "stdlib", folder / ".." / ".." / "stdlib",
                                      fs::path("/usr/local/share/qel/stdlib")}) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) found.push_back(candidate.string());
    }
    return found;
}

}  // namespace importtest
