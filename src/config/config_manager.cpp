/*
 * Keeps one process-wide configuration. initialize records the path and the current time, then
 * loads the optional user JSON file; on any failure it falls back to an empty object.
 * getValueByPath walks that value by dot-separated keys. generateMetadata builds an ordered JSON
 * record of compiler facts, capability flags and a few output preferences copied from the user
 * file. Loading refuses files nested deeper than a fixed bound, checked without recursion, so
 * later copies and prints of the value stay within the stack.
 */
#include "config/config_manager.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "diagnostics/logger.h"

namespace fs = std::filesystem;

namespace {

// Copying or printing a JSON value recurses once per nesting level, so a hostile file could
// exhaust the stack long after loading. Real preferences are a few levels deep.
constexpr size_t kMaxConfigDepth = 256;

// Walks the value with an explicit stack, so the check itself never recurses. The root is depth 1
// and only arrays and objects count. Arrays nested 257 levels deep exceed the limit of 256, while
// a number inside 256 levels does not.
bool nestedDeeperThan(const nlohmann::json& root, size_t limit) {
    std::vector<std::pair<const nlohmann::json*, size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > limit) return true;
        for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// A compiled-in fact counts as known unless it is empty or the literal "unknown".
bool isKnown(const char* fact) {
    const std::string text(fact);
    return !text.empty() && text != "unknown";
}

}  // namespace

// A function-local static, built on the first call and shared by every later caller.
ConfigManager& ConfigManager::getInstance() {
    static ConfigManager instance;
    return instance;
}

bool ConfigManager::initialize(const std::string& path) {
    userConfigPath = path;
    // Records the current time from std::time at this call; generateMetadata reports this value as
    // build_timestamp.
    buildTimestamp = static_cast<int64_t>(std::time(nullptr));
    LOG_INFO("Initializing ConfigManager");
    LOG_DEBUG("User config path: ", path);
    // The result is ignored. Loading always leaves userConfig set and returns true, so initialize
    // always succeeds.
    loadUserConfig(path);
    initialized = true;
    LOG_INFO("ConfigManager initialized successfully");
    LOG_DEBUG("Compiler version: ", CompilerInfo::VERSION, " (from CompilerInfo)");
    LOG_DEBUG("Git commit hash: ", CompilerInfo::GIT_COMMIT_HASH);
    LOG_DEBUG("Git branch: ", CompilerInfo::GIT_BRANCH);
    return true;
}

// The user file is optional: every failure is logged and leaves an empty configuration.
bool ConfigManager::loadUserConfig(const std::string& path) {
    try {
        // A missing file is normal and gives an empty object, not an error. If fs::exists itself
        // throws, the handlers below catch it.
        if (!fs::exists(path)) {
            LOG_INFO("User config file not found: ", path, " (this is optional)");
            userConfig = nlohmann::json::object();
            return true;
        }
        std::ifstream file(path);
        if (!file.is_open()) {
            LOG_WARNING("Failed to open user config file: ", path, " (continuing without user config)");
            userConfig = nlohmann::json::object();
            return true;
        }
        // Stream extraction reads one value and leaves whatever follows it unread.
        nlohmann::json loaded;
        file >> loaded;
        // Checked before userConfig is replaced, so a file that is too deep ends with the empty
        // object set below, never with the deep value.
        if (nestedDeeperThan(loaded, kMaxConfigDepth)) {
            throw std::runtime_error("values nested deeper than " + std::to_string(kMaxConfigDepth) +
                                     " levels are not supported");
        }
        userConfig = std::move(loaded);
        file.close();
        LOG_DEBUG("User config file loaded successfully: ", path);
        return true;
    } catch (const nlohmann::json::exception& e) {
        LOG_WARNING("JSON parsing error in user config file ", path, ": ", e.what(),
                    " (continuing without user config)");
    } catch (const std::exception& e) {
        LOG_WARNING("Error loading user config file ", path, ": ", e.what(), " (continuing without user config)");
    }
    // Every failure path ends here with an empty object and still returns true.
    userConfig = nlohmann::json::object();
    return true;
}

// Follows dot-separated keys through nested objects and returns a copy of the value found. It
// returns null when a key is missing or a non-object is met midway.
nlohmann::json ConfigManager::getValueByPath(const std::string& path) const {
    const nlohmann::json* current = &userConfig;
    size_t start = 0;
    // For "output.json_indent", the first pass takes "output" (0 to 6), the second "json_indent"
    // (7 to 18), then start is 19 and the loop ends. Empty segments are skipped, so "" returns the
    // whole configuration and "a..b" reads like "a.b".
    while (start <= path.size()) {
        size_t end = path.find('.', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!current->is_object()) return nullptr;
            const auto member = current->find(path.substr(start, end - start));
            if (member == current->end()) return nullptr;
            current = &*member;
        }
        start = end + 1;
    }
    return *current;
}

nlohmann::ordered_json ConfigManager::generateMetadata(const std::string& sourceFile) const {
    // ordered_json keeps keys in insertion order, so the record's fields appear in the order they
    // are written here.
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    meta["compiler_name"] = CompilerInfo::NAME;
    meta["compiler_version"] = CompilerInfo::VERSION;
    meta["compiler_description"] = CompilerInfo::DESCRIPTION;
    meta["build_timestamp"] = buildTimestamp;
    // Git facts that isKnown rejects are left out of the record rather than written.
    if (isKnown(CompilerInfo::GIT_COMMIT_HASH)) meta["git_commit_hash"] = CompilerInfo::GIT_COMMIT_HASH;
    if (isKnown(CompilerInfo::GIT_BRANCH)) meta["git_branch"] = CompilerInfo::GIT_BRANCH;
    if (!sourceFile.empty()) meta["source_file"] = sourceFile;

    nlohmann::ordered_json capabilities = nlohmann::ordered_json::object();
    // All three flags come out false, since isFeatureSupported answers false for every name.
    for (const char* name : {"ast_validation", "bytecode_optimization", "script_verification"}) {
        capabilities[name] = isFeatureSupported(name);
    }
    meta["compiler_capabilities"] = std::move(capabilities);

    // Only output.include_metadata and output.json_indent are copied, each only when present.
    // user_preferences is added only when at least one of them was found.
    if (!userConfig.empty()) {
        nlohmann::ordered_json preferences = nlohmann::ordered_json::object();
        if (userConfig.is_object()) {
            const auto output = userConfig.find("output");
            if (output != userConfig.end() && output->is_object()) {
                for (const char* name : {"include_metadata", "json_indent"}) {
                    const auto value = output->find(name);
                    // Converted from the unordered json type into ordered_json.
                    if (value != output->end()) preferences[name] = nlohmann::ordered_json(*value);
                }
            }
        }
        if (!preferences.empty()) meta["user_preferences"] = std::move(preferences);
    }
    return meta;
}

// Every feature name, the empty one included, is reported unsupported.
bool ConfigManager::isFeatureSupported(const std::string&) const { return false; }
