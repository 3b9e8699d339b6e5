/*
 * Collects, counts and prints compiler diagnostics to standard error. Each report goes through
 * reportError, which records and counts it and then prints it at once, or keeps it for release()
 * while a hold is active; the error limit and fatal reports end the process unless the manager
 * belongs to an Apart. Positions in the import-expanded text are mapped back to their original
 * file through the source map. Those positions are also rewritten inside the message text and
 * shown with a source excerpt and carets. The run's summary is built in a fixed buffer, so it can
 * still be written when memory has run out.
 */
#include "diagnostics/error_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "support/file_names.h"
#include "support/line_breaks.h"

namespace {

// ANSI escape for each severity; a value outside the enum gets an empty string and so no color.
const char* colorCodeOf(ErrorSeverity severity) {
    switch (severity) {
        case ErrorSeverity::Note: return "\x1b[36m";
        case ErrorSeverity::Warning: return "\x1b[33m";
        case ErrorSeverity::Error: return "\x1b[31m";
        case ErrorSeverity::Fatal: return "\x1b[35m";
    }
    return "";
}

const char* const kColorReset = "\x1b[0m";

// The summary that ends a run's diagnostics, made in a fixed buffer: it is printed after memory ran
// out too. Returns the length snprintf gives.
int composeSummary(char* buffer, size_t size, int errors, int warnings) {
    return std::snprintf(buffer, size, "\n=== Compilation Summary ===\nErrors: %d\nWarnings: %d\n%s\n", errors, warnings,
                         errors <= 0 ? "Compilation completed successfully." : "Compilation failed.");
}

constexpr size_t kSummaryBytes = 128;

}  // namespace

namespace {
// Innermost Apart's manager on this thread; null sends reports to the process-wide instance.
thread_local ErrorManager* apartOnThisThread = nullptr;
}  // namespace

ErrorManager& ErrorManager::getInstance() {
    if (apartOnThisThread != nullptr) return *apartOnThisThread;
    // Built on the first call that finds no Apart, and shared by every thread outside one.
    static ErrorManager instance;
    return instance;
}

// Starting with one hold means reportError never prints for this manager, and keptApart skips the
// limit and fatal exits. The previous pointer is saved so that nested Aparts restore it in reverse
// order.
ErrorManager::Apart::Apart() : own(new ErrorManager()), outer(apartOnThisThread) {
    own->holds = 1;
    own->keptApart = true;
    apartOnThisThread = own.get();
}

// Aparts on one thread must end in the reverse order of their creation, or a stale manager is
// restored.
ErrorManager::Apart::~Apart() { apartOnThisThread = outer; }

// Each report is stored before it is counted, and Fatal also counts as an error. Notes raise no
// count.
void ErrorManager::reportError(const ErrorInfo& info) {
    records.push_back(info);
    switch (info.severity) {
        case ErrorSeverity::Warning: ++warningCount; break;
        case ErrorSeverity::Error: ++errorCount; break;
        case ErrorSeverity::Fatal:
            ++errorCount;
            ++fatalCount;
            break;
        default: break;
    }
    // With no hold the report is printed at once, and firstHeld moves past it so the held range
    // stays empty.
    if (holds == 0) {
        printError(info);
        firstHeld = records.size();
    }
    if (keptApart) return;
    // With maxErrors 20, the twentieth error exits. Held reports are printed first so they are not
    // lost.
    if (errorCount >= maxErrors) {
        printHeld();
        std::cerr << "Too many errors (" << errorCount << "), stopping compilation." << std::endl;
        std::exit(1);
    }
    if (info.severity == ErrorSeverity::Fatal) {
        printHeld();
        std::cerr << "Fatal error encountered, compilation terminated." << std::endl;
        std::exit(1);
    }
}

// An inner release only decrements the hold count. At the outermost, `withdraw` sees each held
// record with its index in records. Withdrawn records take back their counts, and the kept ones
// are re-appended in order and printed.
void ErrorManager::release(const std::function<bool(size_t index, const ErrorInfo&)>& withdraw) {
    if (holds == 0) return;
    if (--holds > 0) return;
    std::vector<ErrorInfo> kept;
    for (size_t i = firstHeld; i < records.size(); ++i) {
        ErrorInfo& info = records[i];
        if (!withdraw || !withdraw(i, info)) {
            kept.push_back(std::move(info));
            continue;
        }
        if (info.severity == ErrorSeverity::Warning) --warningCount;
        if (info.severity == ErrorSeverity::Error || info.severity == ErrorSeverity::Fatal) --errorCount;
        if (info.severity == ErrorSeverity::Fatal) --fatalCount;
    }
    // Drops the held tail, including the kept entries that were already moved out.
    records.resize(firstHeld);
    for (ErrorInfo& info : kept) {
        printError(info);
        records.push_back(std::move(info));
    }
    firstHeld = records.size();
}

// Zeroing holds makes any later release() return at once.
void ErrorManager::printHeld() {
    holds = 0;
    for (size_t i = firstHeld; i < records.size(); ++i) printError(records[i]);
    firstHeld = records.size();
}

// Code and details stay empty in reports made this way.
void ErrorManager::reportError(ErrorSeverity severity, ErrorCategory category, const std::string& message,
                               const SourceLocation& location, const std::string& suggestion) {
    ErrorInfo info;
    info.severity = severity;
    info.category = category;
    info.message = message;
    info.location = location;
    info.suggestion = suggestion;
    reportError(info);
}

void ErrorManager::lexicalError(const std::string& m, const SourceLocation& l, const std::string& s) {
    reportError(ErrorSeverity::Error, ErrorCategory::Lexical, m, l, s);
}
void ErrorManager::syntaxError(const std::string& m, const SourceLocation& l, const std::string& s) {
    reportError(ErrorSeverity::Error, ErrorCategory::Syntax, m, l, s);
}
void ErrorManager::semanticError(const std::string& m, const SourceLocation& l, const std::string& s) {
    reportError(ErrorSeverity::Error, ErrorCategory::Semantic, m, l, s);
}
void ErrorManager::typeError(const std::string& m, const SourceLocation& l, const std::string& s) {
    reportError(ErrorSeverity::Error, ErrorCategory::Type, m, l, s);
}
void ErrorManager::internalError(const std::string& m, const SourceLocation& l, const std::string& s) {
    reportError(ErrorSeverity::Fatal, ErrorCategory::Internal, m, l, s);
}
// Warnings and notes are always filed under the Syntax category.
void ErrorManager::warning(const std::string& m, const SourceLocation& l) {
    reportError(ErrorSeverity::Warning, ErrorCategory::Syntax, m, l, "");
}
void ErrorManager::note(const std::string& m, const SourceLocation& l) {
    reportError(ErrorSeverity::Note, ErrorCategory::Syntax, m, l, "");
}

std::string ErrorManager::getSeverityString(ErrorSeverity severity) const {
    switch (severity) {
        case ErrorSeverity::Note: return "note";
        case ErrorSeverity::Warning: return "warning";
        case ErrorSeverity::Error: return "error";
        case ErrorSeverity::Fatal: return "fatal error";
    }
    return "unknown";
}

std::string ErrorManager::getCategoryString(ErrorCategory category) const {
    switch (category) {
        case ErrorCategory::Lexical: return "lexical";
        case ErrorCategory::Syntax: return "syntax";
        case ErrorCategory::Semantic: return "semantic";
        case ErrorCategory::Type: return "type";
        case ErrorCategory::Linker: return "linker";
        case ErrorCategory::IO: return "io";
        case ErrorCategory::Internal: return "internal";
    }
    return "unknown";
}

// maxErrors, both switches and keptApart are left unchanged.
void ErrorManager::clear() {
    records.clear();
    firstHeld = 0;
    holds = 0;
    sourceContents.clear();
    sourceLines.clear();
    mainFile.clear();
    sourceMap.reset();
    hasSourceMap = false;
    errorCount = 0;
    warningCount = 0;
    fatalCount = 0;
}

// Prints only the summary, never the records. A run whose only records are notes still prints a
// summary with zero counts.
void ErrorManager::printAllErrors() const {
    if (records.empty()) return;
    char summary[kSummaryBytes];
    composeSummary(summary, sizeof summary, errorCount, warningCount);
    std::cerr << summary << std::flush;
}

// The +1 counts the unrecorded error itself. snprintf returns the length it wanted, so each part
// is clipped to size-1 so that the next part starts on the terminator. For example, with size 64
// and an 80-character line, length becomes 63 and the summary fits only its zero byte.
size_t ErrorManager::composeUnrecordedError(const char* message, char* buffer, size_t size) const noexcept {
    if (size == 0) return 0;
    // The error's line as printError writes one with no position and no suggestion, and its blank line.
    const int line = std::snprintf(buffer, size, "%s%s: %s%s\n\n", useColors ? colorCodeOf(ErrorSeverity::Error) : "",
                                   "error", message, useColors ? kColorReset : "");
    // A negative result is an encoding failure, and the function then reports nothing written.
    if (line < 0) return 0;
    size_t length = std::min(static_cast<size_t>(line), size - 1);
    const int summary = composeSummary(buffer + length, size - length, errorCount + 1, warningCount);
    if (summary > 0) length = std::min(length + static_cast<size_t>(summary), size - 1);
    return length;
}

void ErrorManager::setSourceContent(const std::string& file, const std::string& text) {
    setSourceContent(file, std::make_shared<const std::string>(text));
}

void ErrorManager::setSourceContent(const std::string& file, std::shared_ptr<const std::string> text) {
    // The first file given since creation or clear() becomes the file shown for positions that
    // resolve to no file.
    if (sourceContents.empty()) mainFile = file;
    // A null text is stored as an empty one. Cached line views are erased because they pointed
    // into the replaced text.
    sourceContents[file] = text ? std::move(text) : std::make_shared<const std::string>();
    sourceLines.erase(file);
}

void ErrorManager::setSourceMap(const SourceMap& map) { setSourceMap(std::make_shared<const SourceMap>(map)); }

// A null or empty map turns resolution off.
void ErrorManager::setSourceMap(std::shared_ptr<const SourceMap> map) {
    sourceMap = std::move(map);
    hasSourceMap = sourceMap && !sourceMap->entries.empty();
}

SourceLocation ErrorManager::resolveLocation(const SourceLocation& location) const {
    if (!hasSourceMap || location.line <= 0 || !location.file.empty()) return location;
    SourceLocation unresolved = location;
    unresolved.file.clear();
    if (static_cast<size_t>(location.line) > sourceMap->entries.size()) return unresolved;
    const SourceMapEntry& entry = sourceMap->entries[static_cast<size_t>(location.line) - 1];
    if (entry.synthetic || entry.file.empty() || entry.line <= 0) return unresolved;
    SourceLocation resolved = location;
    resolved.file = entry.file.str();
    resolved.line = entry.line;
    return resolved;
}

std::string ErrorManager::resolveMessageLocation(const std::string& message, const SourceLocation& reported,
                                                 const SourceLocation& resolved) const {
    // Rewriting happens only when the line changed. A change in column alone leaves the message
    // untouched.
    if (reported.line < 1 || reported.line == resolved.line) return message;
    const std::string search = "line " + std::to_string(reported.line) + ", column " + std::to_string(reported.column);
    const std::string replacement =
        "line " + std::to_string(resolved.line) + ", column " + std::to_string(resolved.column);
    std::string out;
    size_t from = 0;
    for (size_t hit = message.find(search); hit != std::string::npos; hit = message.find(search, from)) {
        out.append(message, from, hit - from);
        out += replacement;
        from = hit + search.size();
    }
    out.append(message, from, std::string::npos);
    return out;
}

std::string ErrorManager::displayFile(const SourceLocation& resolved) const {
    if (!resolved.file.empty()) return resolved.file;
    if (resolved.line > 0 && !sourceContents.empty()) return mainFile;
    return "";
}

// The header is "file:line:column: ", and the column is shown only with a line. The color covers
// the severity and the message, and each report ends with a blank line.
void ErrorManager::printError(const ErrorInfo& info) const {
    const SourceLocation resolved = resolveLocation(info.location);
    const std::string message = resolveMessageLocation(info.message, info.location, resolved);
    const std::string color = useColors ? getColorCode(info.severity) : "";
    const std::string reset = useColors ? kColorReset : "";

    const std::string file = displayFile(resolved);
    if (!file.empty()) {
        std::cerr << pathFromWorkingFolder(file);
        if (resolved.line > 0) {
            std::cerr << ':' << resolved.line;
            if (resolved.column > 0) std::cerr << ':' << resolved.column;
        }
        std::cerr << ": ";
    }
    std::cerr << color << getSeverityString(info.severity) << ": " << message << reset << std::endl;

    if (showContext) {
        // resolveLocation returns an already resolved position unchanged, so printContext
        // resolving it again gives the same place.
        ErrorInfo shown = info;
        shown.location = resolved;
        shown.message = message;
        printContext(shown);
    }
    if (!info.suggestion.empty()) std::cerr << color << "note: " << info.suggestion << reset << std::endl;
    std::cerr << std::endl;
}

// Prints nothing when there is no line, no file to show, or no text recorded for that file.
void ErrorManager::printContext(const ErrorInfo& info) const {
    const SourceLocation location = resolveLocation(info.location);
    if (location.line <= 0) return;
    const std::string file = displayFile(location);
    if (file.empty()) return;
    const auto text = sourceContents.find(file);
    if (text == sourceContents.end()) return;

    // Lines end as the lexer ends them; one line past the last prints as an empty excerpt.
    auto lines = sourceLines.find(file);
    // The split is made once per file and cached, which is why sourceLines is mutable.
    if (lines == sourceLines.end()) {
        std::vector<std::string_view> split;
        line_breaks::LineReader reader(*text->second);
        std::string_view line;
        while (reader.next(line)) split.push_back(line);
        lines = sourceLines.emplace(file, std::move(split)).first;
    }
    const size_t wanted = static_cast<size_t>(location.line);
    std::string_view excerpt;
    // Line numbers here start at 1, because lines of zero or below returned earlier.
    if (wanted <= lines->second.size()) {
        excerpt = lines->second[wanted - 1];
    } else if (wanted > lines->second.size() + 1) {
        return;  // further out than one line past the end
    }
    std::cerr << "    " << excerpt << std::endl;

    if (location.column > 0) {
        const size_t carets = location.length > 1 ? static_cast<size_t>(location.length) : 1;
        // The excerpt is indented by four spaces, so column 1 needs four spaces to put the caret
        // under its first character. A length of 1 or less draws one caret.
        std::cerr << std::string(static_cast<size_t>(location.column) + 3, ' ') << std::string(carets, '^')
                  << std::endl;
    }
}

std::string ErrorManager::getColorCode(ErrorSeverity severity) const { return colorCodeOf(severity); }
