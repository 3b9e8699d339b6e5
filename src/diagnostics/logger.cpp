#include "diagnostics/logger.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::DEBUG: return "DEBUG";
        case LogLevel::INFO: return "INFO";
        case LogLevel::WARNING: return "WARNING";
        case LogLevel::ERROR: return "ERROR";
        case LogLevel::CRITICAL: return "CRITICAL";
        default: return "UNKNOWN";
    }
}

}  // namespace

Logger& Logger::GetInstance() {
    static Logger instance;
    return instance;
}

Logger::~Logger() { Shutdown(); }

void Logger::Initialize(LogLevel level, const std::string& logFileName, bool console, uint32_t maxFile,
                        uint32_t maxBackups, uint32_t maxTotal, uint32_t interval, bool cleanupAtStart) {
    std::lock_guard<std::mutex> lock(logMutex);
    currentLevel = level;
    consoleOutput = console;
    maxFileSize = maxFile;
    maxBackupFiles = maxBackups;
    maxTotalSize = maxTotal;
    checkInterval = interval;
    writeCount = 0;
    if (logFileName.empty()) return;
    logFilePath = fs::path(logFileName).is_absolute() ? logFileName : "log/" + logFileName;
    if (!CreateLogDirectory(logFilePath)) {
        std::cerr << "Failed to create log directory for: " << logFilePath << std::endl;
    }
    OpenLogFile();
    if (cleanupAtStart && maxTotalSize != 0 && FastSizeCheck()) CleanupOldLogs();
}

void Logger::Shutdown() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile.is_open()) logFile.close();
}

std::string Logger::FormatLine(LogLevel level, const std::string& message, const std::string& sourceFile,
                               int32_t line, bool raw, bool newline) {
    std::ostringstream out;
    if (!raw) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        out << '[' << std::put_time(&local, "%Y-%m-%d %H:%M:%S") << '.' << std::setw(3) << std::setfill('0')
            << millis << "] ";
        out << '[' << std::this_thread::get_id() << "] ";
        out << '[' << levelName(level) << "] ";
        if (!sourceFile.empty()) {
            const auto cut = sourceFile.find_last_of("/\\");
            out << '[' << (cut == std::string::npos ? sourceFile : sourceFile.substr(cut + 1)) << ':' << line
                << "] ";
        }
    }
    out << message;
    if (newline) out << '\n';
    return out.str();
}

void Logger::Log_base(LogLevel level, const std::string& message, const std::string& sourceFile, int32_t line,
                      bool raw, bool newline) {
    if (static_cast<int32_t>(level) < static_cast<int32_t>(currentLevel.load())) return;
    const std::string text = FormatLine(level, message, sourceFile, line, raw, newline);

    std::lock_guard<std::mutex> lock(logMutex);
    if (consoleOutput) {
        std::cout << text;
        std::cout.flush();
    }
    if (!logFile.is_open()) return;
    logFile << text;
    logFile.flush();
    writeCount.fetch_add(1);
}

void Logger::OpenLogFile() {
    if (logFile.is_open()) logFile.close();
    logFile.clear();
    logFile.open(logFilePath, std::ios::out | std::ios::app);
    if (!logFile.is_open()) std::cerr << "Failed to open log file: " << logFilePath << std::endl;
}

bool Logger::CreateLogDirectory(const std::string& path) {
    try {
        const fs::path parent = fs::path(path).parent_path();
        if (parent.empty()) return true;
        if (fs::exists(parent)) return true;
        return fs::create_directories(parent);
    } catch (const fs::filesystem_error& e) {
        std::cerr << "Failed to create log directory: " << e.what() << std::endl;
        return false;
    }
}

// Rotation and clean-up are not wired in yet.
std::string Logger::GenerateTimestampedBackupName(const std::string& base, const std::string& extension) {
    return base + "." + extension;
}
std::vector<std::string> Logger::GetBackupFilesList() { return {}; }
uint64_t Logger::GetTotalLogSize() { return 0; }
bool Logger::ShouldCleanup() { return false; }
void Logger::CleanupOldLogs() {}
void Logger::RotateLogFiles() {}
bool Logger::FastSizeCheck() { return false; }
