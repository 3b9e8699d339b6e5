#include "parser/lexer_pass.h"

#include <memory>
#include <string>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "lexer/code_preprocess.h"
#include "lexer/import_resolver.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "parser/printvisit.h"

// Import failures are reported at the import line and leave the pass on purpose: they end the
// compilation. The texts and the line map are shared with the diagnostics and the context, never copied.
void LexerPass::execute(PassContext& context) {
    const std::shared_ptr<const std::string> source = context.get<std::string>("source_code");
    const auto sourcePath = context.get<std::string>("source_file_path");
    ErrorManager& errors = ErrorManager::getInstance();

    ImportResolver resolver;
    ExpandedSource expanded;
    try {
        expanded = resolver.resolveWithMap(source, *sourcePath);
    } catch (const ImportError& failure) {
        // The excerpt is read from the importing file, which the diagnostics may not know yet.
        if (failure.fileText()) errors.setSourceContent(failure.where().file, failure.fileText());
        errors.reportError(ErrorSeverity::Error, ErrorCategory::IO, failure.message(), failure.where(), failure.note());
        throw;
    }
    LOG_DEBUG("import-expanded source:\n", expanded.code);

    const auto sourceMap = std::make_shared<SourceMap>(std::move(expanded.sourceMap));
    errors.setSourceMap(sourceMap);
    for (auto& [file, text] : expanded.fileContents) errors.setSourceContent(file, std::move(text));
    expanded.fileContents.clear();

    // No file name: positions stay in the expanded text and the diagnostics map them back. The
    // lexer takes the expanded text over and frees it once the tokens are made.
    Lexer lexer(std::move(expanded.code), "", sourceMap.get());
    auto tokens = std::make_shared<std::vector<Token>>(lexer.tokenize());
    // The parser says nothing more on a line the lexer refused: its error is that statement's one.
    if (!lexer.errorLines().empty()) {
        context.set("lexical_error_lines", std::make_shared<std::vector<int32_t>>(lexer.errorLines()));
    }

    // Only for reading the log; computed at every level.
    {
        const std::string clean = CodePreprocess().removeComments(*source);
        LOG_DEBUG("clean_source:\n", clean);
    }

    context.set("tokens", tokens);
    context.set("source_map", sourceMap);
}

// Syntax errors are reported by the parser and thrown on: they end the compilation.
void ParserPass::execute(PassContext& context) {
    auto tokens = context.get<std::vector<Token>>("tokens");
    // The tree holds all that later passes need: the tokens go with the parser, before the next
    // pass builds its own records.
    context.erase<std::vector<Token>>("tokens");
    // With a line map the parser stamps every node with its file and line of origin as it goes
    // (the result of ast_source::applySourceMap over the finished tree, without a second pass).
    const std::shared_ptr<SourceMap> sourceMap =
        context.contains<SourceMap>("source_map") ? context.get<SourceMap>("source_map") : nullptr;
    std::shared_ptr<ContractNode> ast;
    {
        Parser parser(std::move(tokens), sourceMap.get());
        if (context.contains<std::vector<int32_t>>("lexical_error_lines")) {
            parser.setLexicalErrorLines(*context.get<std::vector<int32_t>>("lexical_error_lines"));
        }
        ast = parser.parseContract();
    }

    if (Logger::GetInstance().GetCurrentLevel() == LogLevel::DEBUG) {
        PrintVisitor printer;
        ast->accept(printer);
    }
    context.set("ast", ast);
}
