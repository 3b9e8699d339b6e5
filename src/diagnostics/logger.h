#pragma once
// Process-wide trace log of the compiler and the debugger, with a rotating log file.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

enum class LogLevel : int32_t {
    DEBUG = 0,
    INFO = 1,
    WARNING = 2,
    ERROR = 3,
    CRITICAL = 4,
    NONE = 5,
};

class Logger {
public:
    // Inline: every log statement asks for it, most only to find their level off.
    static Logger& GetInstance() {
        static Logger instance;
        return instance;
    }

    void Initialize(LogLevel level, const std::string& logFileName, bool consoleOutput, uint32_t maxFileSize,
                    uint32_t maxBackupFiles, uint32_t maxTotalSize, uint32_t checkInterval, bool cleanupAtStart);
    void SetLogLevel(LogLevel level) { currentLevel = level; }
    LogLevel GetCurrentLevel() const { return currentLevel.load(); }
    // Whether a message of `level` is written: text built only for the log is built only then.
    bool Enabled(LogLevel level) const {
        return static_cast<int32_t>(level) >= static_cast<int32_t>(currentLevel.load());
    }
    void Shutdown();

    void Log_base(LogLevel level, const std::string& message, const std::string& sourceFile, int32_t line, bool raw,
                  bool newline);

    // While one lives, the lines its thread logs are kept in `lines` instead of written, to be written
    // later (WriteLines) or dropped.
    class Kept {
    public:
        explicit Kept(std::vector<std::string>& lines);
        ~Kept();
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;

    private:
        std::vector<std::string>* outer;
    };
    // Writes lines composed earlier, in order, as if logged now.
    void WriteLines(const std::vector<std::string>& lines);

    template <typename... Args>
    void Log(LogLevel level, const std::string& sourceFile, int32_t line, bool raw, bool newline,
             const Args&... args) {
        if (!Enabled(level)) return;
        std::ostringstream out;
        (out << ... << args);
        Log_base(level, out.str(), sourceFile, line, raw, newline);
    }

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Composes one line exactly as it is written (exposed so the format can be checked on its own).
    static std::string FormatLine(LogLevel level, const std::string& message, const std::string& sourceFile,
                                  int32_t line, bool raw, bool newline);

private:
    Logger() = default;

    // File operations; called only while logMutex is held.
    void OpenLogFile();
    bool CreateLogDirectory(const std::string& path);
    std::string GenerateTimestampedBackupName(const std::string& base, const std::string& extension);
    std::vector<std::string> GetBackupFilesList();
    uint64_t GetTotalLogSize();
    bool ShouldCleanup();
    void CleanupOldLogs();
    void RotateLogFiles();
    bool FastSizeCheck();
    // Writes one composed line; called without logMutex.
    void Write(const std::string& text);

    std::atomic<LogLevel> currentLevel{LogLevel::INFO};
    bool consoleOutput = true;
    std::ofstream logFile;
    std::mutex logMutex;
    std::string logFilePath;
    uint32_t maxFileSize = 0;
    uint32_t maxBackupFiles = 0;
    uint32_t maxTotalSize = 0;
    uint32_t checkInterval = 100;
    std::atomic<uint32_t> writeCount{0};
};

// The level test comes before any formatting, so a dropped message costs one comparison.
#define OSTREL_LOG_AT(lvl, ...)                                                                               \
    do {                                                                                                      \
        Logger& ostrel_logger_ = Logger::GetInstance();                                                      \
        if (ostrel_logger_.Enabled(lvl))                                                                     \
            ostrel_logger_.Log(lvl, __FILE__, __LINE__, false, true, __VA_ARGS__);                           \
    } while (0)

#define LOG_DEBUG(...) OSTREL_LOG_AT(LogLevel::DEBUG, __VA_ARGS__)
#define LOG_INFO(...) OSTREL_LOG_AT(LogLevel::INFO, __VA_ARGS__)
#define LOG_WARNING(...) OSTREL_LOG_AT(LogLevel::WARNING, __VA_ARGS__)
#define LOG_ERROR(...) OSTREL_LOG_AT(LogLevel::ERROR, __VA_ARGS__)
#define LOG_CRITICAL(...) OSTREL_LOG_AT(LogLevel::CRITICAL, __VA_ARGS__)
