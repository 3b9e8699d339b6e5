#include "diagnostics/error_manager.h"

#include <cstdlib>
#include <iostream>

ErrorManager& ErrorManager::getInstance() {
    static ErrorManager instance;
    return instance;
}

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
    printError(info);
    if (errorCount >= maxErrors) {
        std::cerr << "Too many errors (" << errorCount << "), stopping compilation." << std::endl;
        std::exit(1);
    }
    if (info.severity == ErrorSeverity::Fatal) {
        std::cerr << "Fatal error encountered, compilation terminated." << std::endl;
        std::exit(1);
    }
}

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

void ErrorManager::clear() {
    records.clear();
    sourceContents.clear();
    sourceMap = SourceMap{};
    hasSourceMap = false;
    errorCount = 0;
    warningCount = 0;
    fatalCount = 0;
}

void ErrorManager::printAllErrors() const {
    if (records.empty()) return;
    std::cerr << '\n' << "=== Compilation Summary ===\n"
              << "Errors: " << errorCount << '\n'
              << "Warnings: " << warningCount << '\n'
              << (errorCount <= 0 ? "Compilation completed successfully." : "Compilation failed.") << std::endl;
}

void ErrorManager::setSourceContent(const std::string& file, const std::string& text) { sourceContents[file] = text; }

void ErrorManager::setSourceMap(const SourceMap& map) {
    sourceMap = map;
    hasSourceMap = !sourceMap.entries.empty();
}

// Position mapping, excerpts and colours are completed with the diagnostics printer.
SourceLocation ErrorManager::resolveLocation(const SourceLocation& location) const { return location; }

std::string ErrorManager::resolveMessageLocation(const std::string& message, const SourceLocation&,
                                                 const SourceLocation&) const {
    return message;
}

void ErrorManager::printError(const ErrorInfo& info) const {
    std::string prefix;
    if (!info.location.file.empty()) {
        prefix = info.location.file;
        if (info.location.line > 0) {
            prefix += ":" + std::to_string(info.location.line);
            if (info.location.column > 0) prefix += ":" + std::to_string(info.location.column);
        }
        prefix += ": ";
    }
    std::cerr << prefix << getSeverityString(info.severity) << ": " << info.message << std::endl;
    if (!info.suggestion.empty()) std::cerr << "note: " << info.suggestion << std::endl;
    std::cerr << std::endl;
}

void ErrorManager::printContext(const ErrorInfo&) const {}

std::string ErrorManager::getColorCode(ErrorSeverity) const { return ""; }
