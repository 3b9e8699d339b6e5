#pragma once
// Replaces every import line by the text of the file it names, each file once, and keeps a line
// map from the expanded text back to each line's file of origin.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <stdexcept>

#include "diagnostics/error_manager.h"
#include "support/source_map.h"

// The file texts are shared, not copied: the diagnostics keep the same texts for their excerpts.
using SharedText = std::shared_ptr<const std::string>;

struct ExpandedSource {
    std::string code;
    SourceMap sourceMap;
    std::unordered_map<std::string, SharedText> fileContents;  // file name -> its whole text
};

// The spec of an import line, and where it stands on its line as written (quotes included).
struct ImportSpec {
    std::string spec;  // without quotes
    int column = 0;    // 1-based
    int width = 0;
};

// Recognises an import line as a whole: optional white space, the word import, white space, then a
// double-quoted spec (no quotes inside, at least one character) or a name of letters, digits, "_"
// and "." that starts with a letter or "_", then optional white space. Returns the spec without
// quotes, or nothing for an ordinary line. Linear in the line's length.
std::optional<std::string> matchImportLine(std::string_view line);
std::optional<ImportSpec> matchImportSpec(std::string_view line);

// An import line that cannot be expanded. `where` is the import as written (the importing file under
// the name the diagnostics know it by, the line, the spec's column and width), `message` why, `note`
// the import in the main file that leads there when the line stands in an imported file, and
// `fileText` the importing file's text for the excerpt. what() is the message behind the position.
class ImportError : public std::runtime_error {
public:
    ImportError(SourceLocation where, const std::string& message, std::string note, SharedText fileText);
    const SourceLocation& where() const { return at; }
    const std::string& message() const { return text; }
    const std::string& note() const { return lead; }
    const SharedText& fileText() const { return file; }

private:
    SourceLocation at;
    std::string text;
    std::string lead;
    SharedText file;
};

class ImportResolver {
public:
    ExpandedSource resolveWithMap(const std::string& source, const std::string& sourcePath);
    // The same without copying the main text, which the result then shares.
    ExpandedSource resolveWithMap(SharedText source, const std::string& sourcePath);
    std::string resolve(const std::string& source, const std::string& sourcePath);

    // Canonical path of the file that an import spec names, relative to the importing file's folder.
    std::string resolveImportTarget(const std::string& spec, const std::string& baseDir) const;
    std::string findStdlibRoot() const;
    std::string readFile(const std::string& path) const;

    // Writes one expanded line with its own line break (a line feed when it had none) and its map entry.
    static void appendMappedLine(std::string& output, SourceMap& map, std::string_view lineText,
                                 const SharedFileName& file, int line, bool synthetic,
                                 std::string_view lineBreak = "\n");

private:
    // `spec`: the main file's import of `path` as written; `importedAt`: where it stands ("main.ct:3"),
    // for the notes.
    void resolveFile(const std::string& path, const std::string& spec, std::string& output, SourceMap& map,
                     std::unordered_map<std::string, SharedText>& fileContents, const std::string& importedAt);

    std::unordered_set<std::string> visited;  // canonical paths already expanded
    std::string mainKey;                      // the main file's canonical path: an import of it closes a circle
};
