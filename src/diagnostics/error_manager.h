#pragma once
// Every user-visible diagnostic goes through the process-wide ErrorManager: it records,
// counts, prints each report at once and stops the run at the error limit or a fatal report.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/source_map.h"

enum class ErrorSeverity : int32_t { Note = 0, Warning = 1, Error = 2, Fatal = 3 };

enum class ErrorCategory : int32_t { Lexical = 0, Syntax = 1, Semantic = 2, Type = 3, Linker = 4, IO = 5, Internal = 6 };

// Diagnostics position. An empty file means line and column refer to the import-expanded text.
struct SourceLocation {
    std::string file;
    int line = 0;
    int column = 0;
    int length = 1;

    SourceLocation() = default;
    SourceLocation(std::string f, int l, int c, int len = 1) : file(std::move(f)), line(l), column(c), length(len) {}
};

struct ErrorInfo {
    ErrorSeverity severity = ErrorSeverity::Error;
    ErrorCategory category = ErrorCategory::Syntax;
    std::string code;
    std::string message;
    SourceLocation location;
    std::string suggestion;
    std::vector<std::string> details;
};

class ErrorManager {
public:
    // The process's manager, or on a thread inside an Apart the one kept apart for it.
    static ErrorManager& getInstance();

    // While one lives, what its thread reports goes to a manager of its own that prints nothing and
    // never stops the run: a run whose diagnostics are looked at, then dropped or done again.
    class Apart {
    public:
        Apart();
        ~Apart();
        Apart(const Apart&) = delete;
        Apart& operator=(const Apart&) = delete;
        const ErrorManager& reports() const { return *own; }

    private:
        std::unique_ptr<ErrorManager> own;
        ErrorManager* outer;
    };

    void reportError(const ErrorInfo& info);
    void reportError(ErrorSeverity severity, ErrorCategory category, const std::string& message,
                     const SourceLocation& location, const std::string& suggestion);

    void lexicalError(const std::string& message, const SourceLocation& location, const std::string& suggestion);
    void syntaxError(const std::string& message, const SourceLocation& location, const std::string& suggestion);
    void semanticError(const std::string& message, const SourceLocation& location, const std::string& suggestion);
    void typeError(const std::string& message, const SourceLocation& location, const std::string& suggestion);
    void internalError(const std::string& message, const SourceLocation& location, const std::string& suggestion);
    void warning(const std::string& message, const SourceLocation& location);
    void note(const std::string& message, const SourceLocation& location);

    // Holding: reports are recorded and counted as they come, but printed only when released, so that
    // what a refused statement would add beside its error can be withdrawn first. Holds nest; the
    // outermost release prints. Reaching the error limit or a fatal report prints what is held first.
    void hold() { ++holds; }
    // Ends one hold. At the outermost, every held report that `withdraw` picks (asked with its index
    // in getRecords()) is forgotten and no longer counted; the others are printed in the order they came.
    void release(const std::function<bool(size_t index, const ErrorInfo&)>& withdraw = {});

    int getErrorCount() const { return errorCount; }
    int getWarningCount() const { return warningCount; }
    const std::vector<ErrorInfo>& getRecords() const { return records; }

    void setUseColors(bool on) { useColors = on; }
    void setShowContext(bool on) { showContext = on; }

    std::string getSeverityString(ErrorSeverity severity) const;
    std::string getCategoryString(ErrorCategory category) const;

    // Forgets every record, text, the map and the main file, and zeroes the counts; the limit and both
    // switches stay as they are (tests that change a switch restore it themselves).
    void clear();
    void printAllErrors() const;
    // Writes into `buffer` what reporting `message` as an error with no position, then printAllErrors,
    // would print, without recording it and without taking memory: running out of memory is said this
    // way, as there may be none left to say it the usual way. Ends the text with a zero within `size`
    // bytes and returns its length.
    size_t composeUnrecordedError(const char* message, char* buffer, size_t size) const noexcept;

    void setSourceContent(const std::string& file, const std::string& text);
    void setSourceMap(const SourceMap& map);
    // The same without a copy: the manager keeps a share of the caller's text or map.
    void setSourceContent(const std::string& file, std::shared_ptr<const std::string> text);
    void setSourceMap(std::shared_ptr<const SourceMap> map);
    SourceLocation resolveLocation(const SourceLocation& location) const;
    std::string resolveMessageLocation(const std::string& message, const SourceLocation& reported,
                                       const SourceLocation& resolved) const;
    void printError(const ErrorInfo& info) const;
    void printContext(const ErrorInfo& info) const;
    std::string getColorCode(ErrorSeverity severity) const;

    ErrorManager(const ErrorManager&) = delete;
    ErrorManager& operator=(const ErrorManager&) = delete;

private:
    ErrorManager() = default;

    // The file name a resolved position is shown under: its own, else the main file when it has a line.
    std::string displayFile(const SourceLocation& resolved) const;

    // Prints the held reports and ends every hold.
    void printHeld();

    std::vector<ErrorInfo> records;
    // The records from this index on are held, not printed yet.
    size_t firstHeld = 0;
    int holds = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> sourceContents;
    // Lines of each text, split on first use: a run with many diagnostics must not rescan the text
    // from its start for every excerpt. The views point into the texts held above.
    mutable std::unordered_map<std::string, std::vector<std::string_view>> sourceLines;
    // The first file recorded since creation or clear(): the entry point records the input file before
    // anything else, so positions that resolve to no file are shown in the main file.
    std::string mainFile;
    std::shared_ptr<const SourceMap> sourceMap;
    bool hasSourceMap = false;
    int errorCount = 0;
    int warningCount = 0;
    int fatalCount = 0;
    int maxErrors = 20;
    bool useColors = true;
    bool showContext = true;
    // An Apart's manager: neither the error limit nor a fatal report ends the run from it.
    bool keptApart = false;
};
