#pragma once
// Compiles an in-memory source through LexerPass, ParserPass and ASTToBytecodePass in this process and
// hands back what code generation left: the instruction list, the unlock map, the stored JSON values,
// the member placeholder lengths and every diagnostic with its position of origin.
//
// Process-wide state (the shared alternate stack, the ErrorManager, the compiler-placeholder counter)
// is reset before each compilation, so placeholder numbers start at 0 in every case. An internal error
// or a 20th error ends the process: such paths belong in death tests or in runs of the binary.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/analysis/collect_symbols_visitor.h"
#include "compiler/codegen/generation_bounds.h"
#include "diagnostics/error_manager.h"
#include "parser/ast.h"
#include "driver/pass_manager.h"

namespace codegentest {

struct Diagnostic {
    ErrorSeverity severity = ErrorSeverity::Error;
    ErrorCategory category = ErrorCategory::Semantic;
    std::string message;
    std::string hint;
    std::string file;  // file of origin relative to the source folder ("main.ct"); empty without a position
    int line = 0;      // in the file of origin; 0 without a position
    int column = 0;
};

struct CompileOptions {
    std::map<std::string, std::string> files;  // further files beside main.ct, by relative path
    bool allowSubscopeAltstack = false;
    bool enableDebug = false;
    // Where the debug file goes; with enableDebug and no path, "main.debug" in the compile folder (as
    // the driver names the default), so no test writes into the working directory.
    std::string debugOutputFile;
    // Lower bounds on what code generation may produce, so that passing them costs a test little.
    std::optional<GenerationBounds> bounds;
};

struct CompileResult {
    PassContext context;
    std::shared_ptr<ContractNode> ast;
    std::string frontEndFailure;  // what LexerPass or ParserPass threw, if anything

    bool stored = false;  // "bytcode" and the other keys are present
    std::vector<std::string> instructions;
    std::unordered_map<std::string, std::string> unlockMap;
    nlohmann::ordered_json abi, unlock, constructorParams, structs, allFunctions;  // null when absent
    std::unordered_map<std::string, unsigned> selfPlaceholderLengths;

    std::vector<Diagnostic> diagnostics;
    std::string stderrText;

    // Instructions joined by one blank, e.g. "51 52 93".
    std::string script() const;
    std::vector<std::string> messages(ErrorSeverity severity) const;
    std::vector<std::string> errors() const { return messages(ErrorSeverity::Error); }
    std::vector<std::string> warnings() const { return messages(ErrorSeverity::Warning); }
};

// The parameter slots of a compiled function, bottom first, from its unlocking template
// ("<a><p.x>"); none when the function has no template.
std::vector<std::string> unlockSlots(const CompileResult& result, const std::string& function = "f");

// Empties the shared alternate stack, clears the ErrorManager (no colours, no excerpts) and sets the
// compiler-placeholder counter back to 0.
void resetCodegenState();

CompileResult compileSource(const std::string& source, const CompileOptions& options = {});

// With an empty `error`, the source compiled and its result was stored; else that error alone, its last
// diagnostic at `line` and `column`, and nothing stored.
void expectStoredOrOneError(const CompileResult& result, const char* error, int line, int column);

// Only the front end, over main.ct and the given files in a folder that lives as long as the object,
// so that diagnostics reported later still resolve to the files of origin.
class ParsedSource {
public:
    explicit ParsedSource(const std::string& source, const CompileOptions& options = {});
    ParsedSource(const ParsedSource&) = delete;
    ParsedSource& operator=(const ParsedSource&) = delete;
    ~ParsedSource();

    std::shared_ptr<ContractNode> ast;  // null when the source does not parse
    // What the ErrorManager holds now, with positions of origin relative to the folder.
    std::vector<Diagnostic> diagnostics() const;

private:
    struct Folder;
    std::unique_ptr<Folder> folder;
};

// The tree alone, or null when the source does not parse.
std::shared_ptr<ContractNode> parseSource(const std::string& source);

// The struct table the name checks build from a source; empty when the source does not parse.
StructTable structsOf(const std::string& source);

// `head` (the contract line and any structs) followed by one function f with the given parameters
// whose body is the statements, one a line.
std::string functionSource(const std::string& head, const std::string& parameters,
                           const std::vector<std::string>& statements);

class CodegenTest : public ::testing::Test {
protected:
    void SetUp() override { resetCodegenState(); }
    void TearDown() override { resetCodegenState(); }
};

}  // namespace codegentest
