#include "diagnostics/logger.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string_view>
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

// A line that leaves the file at most this long counts as "nearly empty" and forces a measurement next time.
constexpr std::streamoff kNearlyEmptyBytes = 1023;
constexpr size_t kStampDigits = 12;

// Backups keep the log's extension; a log without one gets "log".
std::string backupExtension(const fs::path& logPath) {
    const std::string ext = logPath.extension().string();
    return ext.empty() ? "log" : ext.substr(1);
}

// Whole-name match of <stem>_<12 digits>.<ext>, compared literally; file names can be long, so no regex.
bool isBackupName(std::string_view name, std::string_view stem, std::string_view ext) {
    if (name.size() != stem.size() + 1 + kStampDigits + 1 + ext.size()) return false;
    if (name.substr(0, stem.size()) != stem) return false;
    size_t i = stem.size();
    if (name[i++] != '_') return false;
    for (size_t k = 0; k < kStampDigits; ++k, ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    if (name[i++] != '.') return false;
    return name.substr(i) == ext;
}

// Size of a file as seen by opening it at its end; nothing when it cannot be opened.
std::optional<uint64_t> measureFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!in.is_open()) return std::nullopt;
    const std::streamoff end = in.tellg();
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// std::filesystem::rename would silently replace an existing backup; this never does.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // The file system cannot refuse a replacement for us: look first.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return false;
    fs::rename(from, to, ec);
    return !ec;
}

}  // namespace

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

namespace {
thread_local std::vector<std::string>* keptLines = nullptr;
}  // namespace

Logger::Kept::Kept(std::vector<std::string>& lines) : outer(keptLines) { keptLines = &lines; }

Logger::Kept::~Kept() { keptLines = outer; }

void Logger::Log_base(LogLevel level, const std::string& message, const std::string& sourceFile, int32_t line,
                      bool raw, bool newline) {
    if (static_cast<int32_t>(level) < static_cast<int32_t>(currentLevel.load())) return;
    std::string text = FormatLine(level, message, sourceFile, line, raw, newline);
    if (keptLines != nullptr) {
        keptLines->push_back(std::move(text));
        return;
    }
    Write(text);
}

void Logger::WriteLines(const std::vector<std::string>& lines) {
    for (const std::string& text : lines) Write(text);
}

void Logger::Write(const std::string& text) {
    // Set when a line found the file nearly empty (a new file, or just after a rotation): the next line
    // measures the total. Shared by every call and kept across Initialize; guarded by logMutex.
    static bool justRotated = false;

    std::lock_guard<std::mutex> lock(logMutex);
    if (consoleOutput) {
        std::cout << text;
        std::cout.flush();
    }
    if (!logFile.is_open()) return;
    logFile << text;
    logFile.flush();
    const uint32_t n = writeCount.fetch_add(1);

    // A failed stream reports position -1: that is "unknown", never "huge" or "nearly empty".
    if (maxFileSize != 0) {
        const std::streamoff position = logFile.tellp();
        if (position > static_cast<std::streamoff>(maxFileSize)) RotateLogFiles();
    }
    if (maxTotalSize != 0) {
        const bool due = (checkInterval != 0 && n % checkInterval == 0) || justRotated;
        if (due) justRotated = false;
        if (n % 10 == 0 && logFile.is_open()) {
            const std::streamoff position = logFile.tellp();
            if (position >= 0 && position <= kNearlyEmptyBytes) justRotated = true;
        }
        if (due && GetTotalLogSize() > maxTotalSize) CleanupOldLogs();
    }
}

void Logger::OpenLogFile() {
    if (logFile.is_open()) logFile.close();
    // Appending; opening at the end as well makes the write position the file's size from the start.
    logFile.open(logFilePath, std::ios::out | std::ios::app | std::ios::ate);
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

std::string Logger::GenerateTimestampedBackupName(const std::string& base, const std::string& extension) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return base + "_" + stamp + "." + extension;
}

std::vector<std::string> Logger::GetBackupFilesList() {
    const fs::path logPath(logFilePath);
    const fs::path directory = logPath.parent_path();
    const std::string stem = logPath.stem().string();
    const std::string extension = backupExtension(logPath);

    std::vector<std::string> backups;
    try {
        if (fs::exists(directory)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
                // The name test first: unrelated entries are never stat'ed.
                if (isBackupName(entry.path().filename().string(), stem, extension) && entry.is_regular_file()) {
                    backups.push_back(entry.path().string());
                }
            }
        }
    } catch (const fs::filesystem_error& e) {
        std::cerr << "Error scanning backup files: " << e.what() << std::endl;
    }
    // Sorted even after an error, so that clean-up still deletes the oldest first.
    std::sort(backups.begin(), backups.end());
    return backups;
}

uint64_t Logger::GetTotalLogSize() {
    uint64_t total = measureFile(logFilePath).value_or(0);
    for (const std::string& backup : GetBackupFilesList()) total += measureFile(backup).value_or(0);
    return total;
}

bool Logger::ShouldCleanup() { return GetTotalLogSize() > maxTotalSize; }

void Logger::CleanupOldLogs() {
    const std::vector<std::string> backups = GetBackupFilesList();
    uint64_t total = GetTotalLogSize();
    // The live log is never in the list, so it is never deleted.
    for (size_t current = 0; current < backups.size(); ++current) {
        const size_t remaining = backups.size() - current;
        if (total <= maxTotalSize && remaining <= maxBackupFiles) break;
        const uint64_t size = measureFile(backups[current]).value_or(0);
        std::error_code ec;
        // A backup that cannot be deleted is skipped and stops counting against the limit.
        if (fs::remove(backups[current], ec) && !ec) total = total > size ? total - size : 0;
    }
}

void Logger::RotateLogFiles() {
    if (maxBackupFiles == 0) {
        logFile.close();
        logFile.open(logFilePath, std::ios::out | std::ios::trunc);
        return;
    }
    logFile.close();
    const fs::path logPath(logFilePath);
    const std::string backup =
        GenerateTimestampedBackupName((logPath.parent_path() / logPath.stem()).string(), backupExtension(logPath));
    // When the name is taken (a second rotation within the minute), the log stays and the next line retries.
    renameWithoutReplacing(logPath, backup);
    OpenLogFile();
    if (maxTotalSize != 0 && GetTotalLogSize() > maxTotalSize) CleanupOldLogs();
}

bool Logger::FastSizeCheck() {
    uint64_t total = 0;
    int measured = 0;
    if (const auto size = measureFile(logFilePath)) {
        total += *size;
        measured = 1;
    }
    const std::vector<std::string> backups = GetBackupFilesList();
    for (auto it = backups.rbegin(); it != backups.rend() && measured < 3; ++it) {
        if (const auto size = measureFile(*it)) {
            total += *size;
            ++measured;
        }
    }
    return total > static_cast<uint64_t>(maxTotalSize) * 7 / 10;
}
