/*
 * Compiles in-memory source through the lexer, parser and code-generation passes in this process,
 * then turns what they leave in a PassContext and in the process-wide ErrorManager into plain test
 * values. compileSource and ParsedSource follow the same order: reset shared state, write main.ct
 * and any extra files into a temporary folder, register the main source with the ErrorManager, and
 * run the front end with standard error captured. Diagnostics are read back from the ErrorManager
 * afterwards, with their file paths made relative to that folder, so the folder must still exist
 * at that point. The remaining helpers pick results apart or build function sources.
 */
#include "compiler/codegen/codegen_harness.h"

#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "compiler/codegen/ast_to_bytecode_pass.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "compiler/codegen/scripted_nodes.h"
#include "parser/lexer_pass.h"
#include "support/run_binary.h"
#include "support/shared_alt_stack.h"

namespace fs = std::filesystem;

namespace codegentest {

namespace {

// Restores standard error even when a pass throws.
class CerrCapture {
public:
    // buffer is declared before saved, so it is built first and its streambuf can be swapped into
    // std::cerr in the initializer; the streambuf it replaces is kept so the destructor can put it
    // back.
    CerrCapture() : saved(std::cerr.rdbuf(buffer.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(saved); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* saved;
};

// The first root that prefixes the path is stripped together with its slash: "/tmp/x/lib/a.ct"
// under root "/tmp/x" gives "lib/a.ct". A path under no root comes back unchanged.
std::string relativeTo(const std::string& file, const std::vector<std::string>& roots) {
    for (const auto& root : roots) {
        const std::string prefix = root + "/";
        if (file.compare(0, prefix.size(), prefix) == 0) return file.substr(prefix.size());
    }
    return file;
}

// An absent key yields null rather than a get for a key the context lacks, so callers can test for
// a missing result with a plain if.
template <typename T>
std::shared_ptr<T> stored(const PassContext& context, const std::string& key) {
    return context.contains<T>(key) ? context.get<T>(key) : nullptr;
}

std::vector<Diagnostic> recordedDiagnostics(const std::string& folder) {
    std::error_code ec;
    // Positions are matched against both the folder as given and its canonical spelling, so a file
    // recorded under either form becomes relative.
    const std::vector<std::string> roots = {folder, fs::canonical(folder, ec).string()};
    std::vector<Diagnostic> out;
    const ErrorManager& errors = ErrorManager::getInstance();
    for (const ErrorInfo& info : errors.getRecords()) {
        const SourceLocation where = errors.resolveLocation(info.location);
        Diagnostic diagnostic;
        diagnostic.severity = info.severity;
        diagnostic.category = info.category;
        diagnostic.message = info.message;
        diagnostic.hint = info.suggestion;
        // A record without a position keeps an empty file and zero line and column.
        if (where.line > 0) {
            // A position with no file of its own lies in the main file.
            diagnostic.file = where.file.empty() ? "main.ct" : relativeTo(where.file, roots);
            diagnostic.line = where.line;
            diagnostic.column = where.column;
        }
        out.push_back(diagnostic);
    }
    return out;
}

// Anything either pass throws becomes failure text instead of escaping the test; the parser runs
// only if the lexer did not throw.
void runFrontEnd(PassContext& context, std::string& failure) {
    try {
        LexerPass().execute(context);
        ParserPass().execute(context);
    } catch (const std::exception& e) {
        failure = e.what();
    }
}

}  // namespace

std::string CompileResult::script() const { return spaced(instructions); }

std::vector<std::string> CompileResult::messages(ErrorSeverity severity) const {
    std::vector<std::string> out;
    for (const auto& diagnostic : diagnostics) {
        if (diagnostic.severity == severity) out.push_back(diagnostic.message);
    }
    return out;
}

// The ASSERT stops the test unless exactly one error was reported, which also guarantees
// diagnostics is non-empty before back() is read.
void expectStoredOrOneError(const CompileResult& result, const char* error, int line, int column) {
    if (error[0] == '\0') {
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        EXPECT_TRUE(result.stored) << result.stderrText;
        return;
    }
    ASSERT_EQ(result.errors(), std::vector<std::string>{error}) << result.stderrText;
    EXPECT_EQ(result.diagnostics.back().line, line);
    EXPECT_EQ(result.diagnostics.back().column, column);
    EXPECT_FALSE(result.stored);
}

// Each '<' is paired with the next '>', so "<a><p.x>" gives {"a", "p.x"}. Text outside the
// brackets is skipped, and an unclosed '<' ends the scan.
std::vector<std::string> unlockSlots(const CompileResult& result, const std::string& function) {
    std::vector<std::string> slots;
    const auto entry = result.unlockMap.find(function);
    if (entry == result.unlockMap.end()) return slots;
    const std::string& unlock = entry->second;
    for (size_t at = unlock.find('<'); at != std::string::npos; at = unlock.find('<', at)) {
        const size_t close = unlock.find('>', at);
        if (close == std::string::npos) break;
        slots.push_back(unlock.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    return slots;
}

void resetCodegenState() {
    testsupport::clearSharedAltStack();
    ErrorManager& errors = ErrorManager::getInstance();
    errors.clear();
    errors.setUseColors(false);
    errors.setShowContext(false);
    kav::CompilerPlaceholder::s_nextId = 0;
}

CompileResult compileSource(const std::string& source, const CompileOptions& options) {
    resetCodegenState();
    testsupport::TempDir dir;
    const std::string mainPath = dir.write("main.ct", source);
    for (const auto& [relative, text] : options.files) dir.write(relative, text);
    // The main file's text is registered under the same path that the recorded positions will
    // name.
    ErrorManager::getInstance().setSourceContent(mainPath, source);

    CompileResult result;
    PassContext& context = result.context;
    context.set("code_file_name", std::make_shared<std::string>("main"));
    context.set("source_file_path", std::make_shared<std::string>(mainPath));
    context.set("source_code", std::make_shared<std::string>(source));
    context.set("allow_subscope_altstack", std::make_shared<bool>(options.allowSubscopeAltstack));
    context.set("enable_debug", std::make_shared<bool>(options.enableDebug));
    // Bounds are stored only when the options give them.
    if (options.bounds) context.set("generation_bounds", std::make_shared<GenerationBounds>(*options.bounds));
    // An explicit debug path wins; otherwise enabling debug writes "main.debug" into the temporary
    // folder.
    if (!options.debugOutputFile.empty()) {
        context.set("debug_output_file", std::make_shared<std::string>(options.debugOutputFile));
    } else if (options.enableDebug) {
        context.set("debug_output_file", std::make_shared<std::string>(dir.file("main.debug")));
    }

    {
        // The capture is scoped so that std::cerr is restored before results are read. Code
        // generation runs only when the front end threw nothing.
        CerrCapture capture;
        runFrontEnd(context, result.frontEndFailure);
        if (result.frontEndFailure.empty()) ASTToBytecodePass().execute(context);
        result.stderrText = capture.text();
    }

    result.ast = stored<ContractNode>(context, "ast");
    // Only the presence of this key sets stored; its first part is the instruction list and its
    // second the unlock map.
    if (const auto bytecode = stored<BytecodeResult>(context, "bytcode")) {
        result.stored = true;
        result.instructions = bytecode->first;
        result.unlockMap = bytecode->second;
    }
    if (const auto value = stored<nlohmann::ordered_json>(context, "abi")) result.abi = *value;
    if (const auto value = stored<nlohmann::ordered_json>(context, "unlock")) result.unlock = *value;
    if (const auto value = stored<nlohmann::ordered_json>(context, "constructorParams")) {
        result.constructorParams = *value;
    }
    if (const auto value = stored<nlohmann::ordered_json>(context, "structs")) result.structs = *value;
    if (const auto value = stored<nlohmann::ordered_json>(context, "all_functions")) result.allFunctions = *value;
    using Lengths = std::unordered_map<std::string, unsigned>;
    if (const auto value = stored<Lengths>(context, "self_placeholder_lengths")) result.selfPlaceholderLengths = *value;

    // This is read while dir is still in scope, so the canonical form of its path can still be
    // resolved.
    result.diagnostics = recordedDiagnostics(dir.path());
    return result;
}

// The TempDir stays behind this struct so that the header does not need its type.
struct ParsedSource::Folder {
    testsupport::TempDir dir;
};

// The context is local; only the tree outlives the constructor, while the folder lives as long as
// the object.
ParsedSource::ParsedSource(const std::string& source, const CompileOptions& options)
    : folder(std::make_unique<Folder>()) {
    resetCodegenState();
    const std::string mainPath = folder->dir.write("main.ct", source);
    for (const auto& [relative, text] : options.files) folder->dir.write(relative, text);
    ErrorManager::getInstance().setSourceContent(mainPath, source);
    PassContext context;
    context.set("source_file_path", std::make_shared<std::string>(mainPath));
    context.set("source_code", std::make_shared<std::string>(source));
    CerrCapture capture;
    std::string failure;
    runFrontEnd(context, failure);
    if (failure.empty()) ast = stored<ContractNode>(context, "ast");
}

ParsedSource::~ParsedSource() = default;

std::vector<Diagnostic> ParsedSource::diagnostics() const { return recordedDiagnostics(folder->dir.path()); }

// The temporary ParsedSource and its folder end with this statement; only the shared tree is kept.
std::shared_ptr<ContractNode> parseSource(const std::string& source) { return ParsedSource(source).ast; }

// The uniqueness check is what fills the struct table; it is skipped when the source does not
// parse.
StructTable structsOf(const std::string& source) {
    const auto ast = parseSource(source);
    CollectSymbolsVisitor names;
    if (ast) names.checkUniqueness(*ast);
    return names.getStructs();
}

// For example, head "Contract A:\n", parameters "x: int" and statements {"Return x"} give
// "Contract A:\n    def f(x: int):\n        Return x\n".
std::string functionSource(const std::string& head, const std::string& parameters,
                           const std::vector<std::string>& statements) {
    std::string text = head + "    def f(" + parameters + "):\n";
    for (const auto& statement : statements) text += "        " + statement + "\n";
    return text;
}

}  // namespace codegentest
