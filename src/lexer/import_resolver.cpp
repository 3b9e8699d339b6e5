#include "lexer/import_resolver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "config/config_manager.h"
#include "support/line_breaks.h"

namespace fs = std::filesystem;

namespace {

// The white-space class of the import pattern: blank, tab, line feed, carriage return, vertical tab, form feed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }

// Why an import failed, before its position is put in front. A refusal of the file system says only
// why: the import names the file as written. `hint` becomes the note.
class Failure : public std::runtime_error {
public:
    Failure(const std::string& why, bool refusal, std::string hint = "")
        : std::runtime_error(why), refusal(refusal), hint(std::move(hint)) {}
    bool refusal;
    std::string hint;
};

constexpr const char* kNoSuchFile = "no such file";

// Why the file system refused a path, in the words of the import errors.
std::string refusal(const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory) return kNoSuchFile;
    if (ec == std::errc::filename_too_long) return "its name is too long for the file system";
    if (ec == std::errc::permission_denied) return "permission denied";
    if (ec == std::errc::not_a_directory) return "a part of its path is not a folder";
    if (ec == std::errc::too_many_symbolic_link_levels) return "its path has too many symbolic links";
    std::string text = ec.message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

[[noreturn]] void cannotOpen(const std::error_code& ec) { throw Failure(refusal(ec), true); }

// The path with its folders resolved as far as they exist; a path the file system refuses to look
// at is an import error naming the file.
std::string canonicalPath(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) cannotOpen(ec);
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    if (ec) cannotOpen(ec);
    return canonical.string();
}

bool isFilePathSpec(const std::string& spec) {
    return !spec.empty() && (spec[0] == '.' || spec[0] == '/' || spec.find('/') != std::string::npos);
}

// The spec as the message shows it: as written, with control bytes spelled out (NUL as \0).
std::string shownSpec(const std::string& spec) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(spec.size());
    for (const char ch : spec) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
        } else if (c == 0) {
            out += "\\0";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return out;
}

// What went wrong with the import of `spec`, in the words of the import errors.
std::pair<std::string, std::string> importFailure(const std::exception& e, const std::string& spec) {
    const std::string opening = std::string("import: cannot open ") + (isFilePathSpec(spec) ? "file" : "module") +
                                " '" + shownSpec(spec) + "': ";
    std::string why;
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) {
        if (!failure->refusal) return {failure->what(), failure->hint};
        why = failure->what();
    } else if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&e)) {
        why = refusal(failure->code());
    } else {
        return {e.what(), ""};
    }
    // A spec without extension reads the file with ".ct" added: the one that is missing.
    if (why == kNoSuchFile && isFilePathSpec(spec) && !fs::path(spec).has_extension()) {
        why += " '" + shownSpec(spec) + ".ct'";
    }
    return {opening + why, ""};
}

std::string joinNotes(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + "; " + second;
}

std::string beginMarker(const std::string& spec, const std::string& target) {
    return "# --- begin import " + spec + " (" + target + ") ---";
}

std::string endMarker(const std::string& spec) { return "# --- end import " + spec + " ---"; }

std::string position(const std::string& file, int line) { return file + ":" + std::to_string(line); }

// The imports as written that lead from the main file to `closing`, which imports a file already being
// expanded. The main file is on every chain: said so, as its import is not in the list.
[[noreturn]] void circularImport(const std::vector<std::string>& written, const std::string& closing, bool toMain) {
    std::string message = "import: circular import detected: ";
    for (const auto& link : written) message += "'" + shownSpec(link) + "' -> ";
    message += "'" + shownSpec(closing) + "'";
    if (toMain) message += " (the main file)";
    throw Failure(message, false);
}

}  // namespace

ImportError::ImportError(SourceLocation where, const std::string& message, std::string note, SharedText fileText)
    : std::runtime_error(where.file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " +
                         message),
      at(std::move(where)),
      text(message),
      lead(std::move(note)),
      file(std::move(fileText)) {}

namespace {

// Where the spec of a line that begins with the word `import` and a blank starts (after the blanks).
std::optional<size_t> specStart(std::string_view line) {
    static constexpr std::string_view kWord = "import";
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && isSpace(line[i])) ++i;
    if (line.substr(i, kWord.size()) != kWord) return std::nullopt;
    i += kWord.size();
    if (i >= n || !isSpace(line[i])) return std::nullopt;
    while (i < n && isSpace(line[i])) ++i;
    return i;
}

}  // namespace

std::optional<std::string> matchImportLine(std::string_view line) {
    auto found = matchImportSpec(line);
    if (!found) return std::nullopt;
    return std::move(found->spec);
}

std::optional<ImportSpec> matchImportSpec(std::string_view line) {
    const auto spec = specStart(line);
    if (!spec) return std::nullopt;
    size_t i = *spec;
    const size_t n = line.size();
    ImportSpec found;
    const size_t start = i;
    if (i < n && line[i] == '"') {
        const size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos || close == i + 1) return std::nullopt;
        found.spec = std::string(line.substr(i + 1, close - i - 1));
        i = close + 1;
    } else if (i < n && isNameStart(line[i])) {
        while (i < n && isNameChar(line[i])) ++i;
        found.spec = std::string(line.substr(start, i - start));
    } else {
        return std::nullopt;
    }
    found.column = static_cast<int>(std::min<size_t>(start + 1, std::numeric_limits<int>::max()));
    found.width = static_cast<int>(std::min<size_t>(i - start, std::numeric_limits<int>::max()));
    while (i < n && isSpace(line[i])) ++i;
    if (i != n) return std::nullopt;
    return found;
}

namespace {

// A line that begins as an import does (the word, blanks, then a quote or a name) but is none: its
// 1-based column and width from the spec on, for an error there rather than a parse error later.
std::optional<std::pair<int, int>> malformedImport(std::string_view line) {
    const auto spec = specStart(line);
    if (!spec) return std::nullopt;
    size_t i = *spec;
    const size_t n = line.size();
    if (i >= n || (line[i] != '"' && !isNameStart(line[i]))) return std::nullopt;
    // An import with a comment behind it is ordinary text, which the parser refuses as it stands.
    const size_t afterQuote = line[i] == '"' ? line.find('"', i + 1) : i;
    const size_t comment = afterQuote == std::string_view::npos ? afterQuote : line.find('#', afterQuote);
    if (comment != std::string_view::npos && matchImportSpec(line.substr(0, comment))) return std::nullopt;
    size_t end = n;
    while (end > i && isSpace(line[end - 1])) --end;
    const auto clamp = [](size_t v) { return static_cast<int>(std::min<size_t>(v, std::numeric_limits<int>::max())); };
    return std::make_pair(clamp(i + 1), clamp(end - i));
}

// Editors may begin a UTF-8 file with the byte order mark, which is no text of the contract.
void dropByteOrderMark(std::string_view& firstLine) {
    if (firstLine.substr(0, 3) == "\xEF\xBB\xBF") firstLine.remove_prefix(3);
}

constexpr const char* kMalformedImport =
    "import: expected one module name (crypto.hash) or one quoted file path (\"./lib/util\") after 'import'";
constexpr const char* kMalformedImportHint = "An import line holds the word import and what it imports, nothing else";

}  // namespace

void ImportResolver::appendMappedLine(std::string& output, SourceMap& map, std::string_view lineText,
                                      const SharedFileName& file, int line, bool synthetic, std::string_view lineBreak) {
    output.append(lineText);
    if (lineBreak.empty()) {
        output.push_back('\n');
    } else {
        output.append(lineBreak);
    }
    map.entries.push_back(SourceMapEntry{file, line, synthetic});
}

std::string ImportResolver::resolve(const std::string& source, const std::string& sourcePath) {
    return resolveWithMap(source, sourcePath).code;
}

ExpandedSource ImportResolver::resolveWithMap(const std::string& source, const std::string& sourcePath) {
    return resolveWithMap(std::make_shared<const std::string>(source), sourcePath);
}

ExpandedSource ImportResolver::resolveWithMap(SharedText sharedSource, const std::string& sourcePath) {
    if (!sharedSource) sharedSource = std::make_shared<const std::string>();
    const std::string& source = *sharedSource;
    visited.clear();
    const std::string mainName = sourcePath.empty() ? "<main>" : sourcePath;
    const SharedFileName mainFile(mainName);
    const fs::path parent = fs::path(sourcePath).parent_path();
    std::error_code ec;
    const std::string baseDir = parent.empty() ? fs::current_path(ec).string() : parent.string();
    // The main file was read already; a path the file system will not resolve is kept as given.
    mainKey = mainName;
    if (!sourcePath.empty()) {
        try {
            mainKey = canonicalPath(sourcePath);
        } catch (const std::runtime_error&) {
            mainKey = sourcePath;
        }
    }
    visited.insert(mainKey);

    ExpandedSource result;
    result.fileContents[mainName] = sharedSource;
    // Expanded lines are the input's lines plus a few markers: one allocation for the common case.
    result.code.reserve(source.size() + 1);

    line_breaks::LineReader cursor(source);
    std::string_view line;
    std::string_view lineBreak;
    while (cursor.next(line, lineBreak)) {
        if (cursor.lineNumber() == 1) dropByteOrderMark(line);
        const auto found = matchImportSpec(line);
        if (!found) {
            if (const auto bad = malformedImport(line)) {
                throw ImportError(SourceLocation(mainName, cursor.lineNumber(), bad->first, bad->second),
                                  kMalformedImport, kMalformedImportHint, sharedSource);
            }
            appendMappedLine(result.code, result.sourceMap, line, mainFile, cursor.lineNumber(), false, lineBreak);
            continue;
        }
        const std::string& spec = found->spec;
        try {
            const std::string target = resolveImportTarget(spec, baseDir);
            if (target == mainKey) circularImport({}, spec, true);
            appendMappedLine(result.code, result.sourceMap, beginMarker(spec, target), "", 0, true);
            resolveFile(target, spec, result.code, result.sourceMap, result.fileContents,
                        position(mainName, cursor.lineNumber()));
            appendMappedLine(result.code, result.sourceMap, endMarker(spec), "", 0, true);
        } catch (const ImportError&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            auto [message, hint] = importFailure(e, spec);
            throw ImportError(SourceLocation(mainName, cursor.lineNumber(), found->column, found->width), message,
                              hint, sharedSource);
        }
    }
    return result;
}

// Nested imports are expanded with an explicit stack rather than by recursion, so a long chain of
// files cannot exhaust the call stack. A failure is reported at the import line that failed, with a
// note naming the main file's import that leads there.
void ImportResolver::resolveFile(const std::string& path, const std::string& spec, std::string& output,
                                 SourceMap& map, std::unordered_map<std::string, SharedText>& fileContents,
                                 const std::string& importedAt) {
    struct Frame {
        std::string file;
        SharedFileName sharedFile;  // the same name, as the line map keeps it
        SharedText text;
        std::string baseDir;
        std::string spec;  // the import that led here; empty for the file this call expands
        line_breaks::LineReader cursor;
    };
    std::vector<Frame> frames;
    std::vector<std::string> chain;    // the files being expanded, outermost first
    std::vector<std::string> written;  // the import that led to each, as written
    std::unordered_set<std::string> onChain;  // the chain, for quick look-ups

    // Checks a target against the chain and the visited set; returns true when it is to be expanded.
    // A cycle is told by the imports as written, never by the paths they resolve to.
    const auto admit = [&](const std::string& target, const std::string& closing) {
        if (target == mainKey || onChain.count(target) != 0) circularImport(written, closing, target == mainKey);
        return visited.count(target) == 0;
    };
    const auto enter = [&](const std::string& target, const std::string& importSpec, const std::string& shown) {
        visited.insert(target);
        chain.push_back(target);
        written.push_back(shown);
        onChain.insert(target);
        SharedText text = std::make_shared<const std::string>(readFile(target));
        fileContents[target] = text;
        frames.push_back(Frame{target, SharedFileName(target), text, fs::path(target).parent_path().string(),
                               importSpec, line_breaks::LineReader(*text)});
    };

    if (!admit(path, spec)) return;
    enter(path, "", spec);

    std::string_view line;
    std::string_view lineBreak;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (!frame.cursor.next(line, lineBreak)) {
            const std::string ended = frame.spec;
            frames.pop_back();
            onChain.erase(chain.back());
            chain.pop_back();
            written.pop_back();
            if (!frames.empty()) appendMappedLine(output, map, endMarker(ended), "", 0, true);
            continue;
        }
        if (frame.cursor.lineNumber() == 1) dropByteOrderMark(line);
        const auto found = matchImportSpec(line);
        if (!found) {
            if (const auto bad = malformedImport(line)) {
                throw ImportError(SourceLocation(frame.file, frame.cursor.lineNumber(), bad->first, bad->second),
                                  kMalformedImport, joinNotes(kMalformedImportHint, "Imported from " + importedAt),
                                  frame.text);
            }
            appendMappedLine(output, map, line, frame.sharedFile, frame.cursor.lineNumber(), false, lineBreak);
            continue;
        }
        const std::string& nested = found->spec;
        try {
            const std::string target = resolveImportTarget(nested, frame.baseDir);
            appendMappedLine(output, map, beginMarker(nested, target), "", 0, true);
            if (admit(target, nested)) {
                enter(target, nested, nested);  // the new frame's lines come next
            } else {
                appendMappedLine(output, map, endMarker(nested), "", 0, true);
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // Said at the import line that failed; the note names the main file's import that leads there.
            auto [message, hint] = importFailure(e, nested);
            throw ImportError(SourceLocation(frame.file, frame.cursor.lineNumber(), found->column, found->width),
                              message, joinNotes(hint, "Imported from " + importedAt), frame.text);
        }
    }
}

std::string ImportResolver::resolveImportTarget(const std::string& spec, const std::string& baseDir) const {
    // The file system would read the name only up to its first NUL byte, another file than written.
    if (spec.find('\0') != std::string::npos) throw Failure("its name holds a NUL byte", true);
    if (isFilePathSpec(spec)) {
        fs::path target(spec);
        if (!target.has_extension()) target += ".ct";
        if (!target.is_absolute()) target = fs::path(baseDir) / target;
        return canonicalPath(target);
    }

    std::string relative = spec;
    for (char& c : relative) {
        if (c == '.') c = '/';
    }
    relative += ".ct";
    const std::string root = findStdlibRoot();
    const fs::path joined = fs::path(root) / relative;
    std::error_code ec;
    const bool found = fs::exists(joined, ec);
    if (ec) cannotOpen(ec);
    if (!found) {
        throw Failure("import: module '" + shownSpec(spec) + "' not found: the standard library has no '" +
                          shownSpec(relative) + "'",
                      false, "The standard library is read from " + root);
    }
    return canonicalPath(joined);
}

std::string ImportResolver::findStdlibRoot() const {
    // A setting that names nothing the file system can look at is passed over, as one naming nothing.
    std::error_code ec;
    const char* fromEnv = std::getenv("QEL_STDLIB_PATH");
    if (fromEnv && *fromEnv && fs::exists(fromEnv, ec)) return fs::absolute(fromEnv).string();

    const ConfigManager& config = ConfigManager::getInstance();
    if (config.isInitialized()) {
        const nlohmann::json value = config.getValueByPath("paths.stdlib");
        if (!value.is_null()) {
            if (!value.is_string()) {
                throw nlohmann::json::type_error::create(
                    302, std::string("paths.stdlib in user_preferences.json: type must be string, but is ") +
                             value.type_name(),
                    nullptr);
            }
            const std::string root = value.get<std::string>();
            if (!root.empty() && fs::exists(root, ec)) return fs::absolute(root).string();
        }
    }

    char buffer[260];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
        fs::path executable(std::string(buffer, static_cast<size_t>(length)));
        const fs::path resolved = fs::canonical(executable, ec);
        if (!ec) executable = resolved;
        const fs::path folder = executable.parent_path();
        for (const fs::path& candidate : {folder / ".." / "share" / "qel" / "stdlib", folder / "stdlib",
                                          folder / ".." / "stdlib", folder / ".." / ".." / "stdlib"}) {
            const fs::path found = fs::canonical(candidate, ec);
            if (!ec && fs::exists(found, ec)) return found.string();
        }
    }

    const std::string installed = "/usr/local/share/qel/stdlib";
    if (fs::exists(installed, ec)) return installed;

    const fs::path local = fs::current_path(ec) / "stdlib";
    if (!ec && fs::exists(local, ec)) return local.string();

    throw std::runtime_error(
        "import: cannot locate stdlib root (set QEL_STDLIB_PATH or paths.stdlib in user_preferences.json)");
}

// Only a regular file is read: a folder or a device would otherwise expand to nothing or block.
std::string ImportResolver::readFile(const std::string& path) const {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) cannotOpen(ec);
    if (fs::is_directory(status)) throw Failure("it is a folder", true);
    if (!fs::is_regular_file(status)) throw Failure("it is not a regular file", true);
    errno = 0;
    std::ifstream in(path, std::ios::in);
    if (!in.is_open()) {
        const int why = errno;
        throw Failure(why != 0 ? refusal(std::error_code(why, std::generic_category())) : "it cannot be read", true);
    }
    std::string content;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) content.append(chunk, static_cast<size_t>(in.gcount()));
    if (in.bad()) throw Failure("it cannot be read", true);
    return content;
}
