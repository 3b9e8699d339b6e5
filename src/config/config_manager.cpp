#include "config/config_manager.h"

#include <ctime>

#include "diagnostics/logger.h"

ConfigManager& ConfigManager::getInstance() {
    static ConfigManager instance;
    return instance;
}

bool ConfigManager::initialize(const std::string& path) {
    userConfigPath = path;
    buildTimestamp = static_cast<int32_t>(std::time(nullptr));
    LOG_INFO("Initializing ConfigManager");
    LOG_DEBUG("User config path: ", path);
    loadUserConfig(path);
    initialized = true;
    LOG_INFO("ConfigManager initialized successfully");
    LOG_DEBUG("Compiler version: ", CompilerInfo::VERSION, " (from CompilerInfo)");
    LOG_DEBUG("Git commit hash: ", CompilerInfo::GIT_COMMIT_HASH);
    LOG_DEBUG("Git branch: ", CompilerInfo::GIT_BRANCH);
    return true;
}

// Loading the file is completed with the configuration work; until then it is treated as empty.
bool ConfigManager::loadUserConfig(const std::string&) {
    userConfig = nlohmann::json::object();
    return true;
}

nlohmann::json ConfigManager::getValueByPath(const std::string&) const { return nullptr; }

nlohmann::ordered_json ConfigManager::generateMetadata(const std::string&) const {
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    meta["compiler_version"] = CompilerInfo::VERSION;
    return meta;
}

bool ConfigManager::isFeatureSupported(const std::string&) const { return false; }
