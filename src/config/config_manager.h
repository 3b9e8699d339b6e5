/*
 * Declares the constant compiler facts and the single configuration object that serves them.
 * CompilerInfo's commit hash comes from a macro of build_info.h. ConfigManager's getters hand the
 * facts out as strings, while generateMetadata filters the git facts first. ConfigManager can be
 * reached only through getInstance, since its constructor is private and copying is deleted. Its
 * user configuration is empty until initialize or loadUserConfig runs.
 */
#pragma once
// Compiled-in facts about the compiler and the optional user configuration "user_preferences.json".

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "build_info.h"

struct CompilerInfo {
    static constexpr const char* NAME = "ostrel_compiler";
    static constexpr const char* VERSION = "1.0.0";
    static constexpr const char* DESCRIPTION = "Vantrel Compiler.";
    static constexpr const char* TARGET_ARCHITECTURE = "KAV_3.1.1";
    static constexpr const char* BUILD_MODE = "Release";
    static constexpr const char* GIT_COMMIT_HASH = OSTREL_GIT_COMMIT_HASH;
    static constexpr const char* GIT_BRANCH = "test";
};

class ConfigManager {
public:
    static ConfigManager& getInstance();

    bool initialize(const std::string& path);
    bool loadUserConfig(const std::string& path);
    bool isInitialized() const { return initialized; }

    nlohmann::json getValueByPath(const std::string& path) const;
    nlohmann::ordered_json generateMetadata(const std::string& sourceFile) const;

    std::string getCompilerVersion() const { return CompilerInfo::VERSION; }
    std::string getCompilerName() const { return CompilerInfo::NAME; }
    std::string getCompilerDescription() const { return CompilerInfo::DESCRIPTION; }
    // Returns the compiled-in hash as it is, even when generateMetadata would leave it out as
    // unknown.
    std::string getGitCommitHash() const { return CompilerInfo::GIT_COMMIT_HASH; }
    std::string getGitBranch() const { return CompilerInfo::GIT_BRANCH; }
    int64_t getBuildTimestamp() const { return buildTimestamp; }
    bool isFeatureSupported(const std::string& feature) const;

    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

private:
    ConfigManager() = default;

    bool initialized = false;
    nlohmann::json userConfig;
    int64_t buildTimestamp = 0;  // 64-bit so the start time never wraps in 2038
    std::string userConfigPath;
};
