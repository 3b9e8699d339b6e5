#include "lexer_pass.h"

#include <memory>
#include <string>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "lexer/code_preprocess.h"
#include "lexer/import_resolver.h"
#include "lexer/lexer.h"
#include "parser/ast_source.h"
#include "parser/parser.h"
#include "parser/printvisit.h"

// Import failures are exceptions and leave the pass on purpose: they end the compilation.
void LexerPass::execute(PassContext& context) {
    const auto source = context.get<std::string>("source_code");
    const auto sourcePath = context.get<std::string>("source_file_path");

    ImportResolver resolver;
    const ExpandedSource expanded = resolver.resolveWithMap(*source, *sourcePath);
    LOG_DEBUG("import-expanded source:\n", expanded.code);

    ErrorManager& errors = ErrorManager::getInstance();
    errors.setSourceMap(expanded.sourceMap);
    for (const auto& [file, text] : expanded.fileContents) errors.setSourceContent(file, text);

    // No file name: positions stay in the expanded text and the diagnostics map them back.
    Lexer lexer(expanded.code, "", &expanded.sourceMap);
    auto tokens = std::make_shared<std::vector<Token>>(lexer.tokenize());

    // Only for reading the log; computed at every level.
    const std::string clean = CodePreprocess().removeComments(*source);
    LOG_DEBUG("clean_source:\n", clean);

    context.set("tokens", tokens);

    context.set("source_map", std::make_shared<SourceMap>(expanded.sourceMap));
}

// Syntax errors are reported by the parser and thrown on: they end the compilation.
void ParserPass::execute(PassContext& context) {
    const auto tokens = context.get<std::vector<Token>>("tokens");
    Parser parser(tokens);
    std::shared_ptr<ContractNode> ast = parser.parseContract();

    if (context.contains<SourceMap>("source_map")) {
        ast_source::applySourceMap(ast.get(), *context.get<SourceMap>("source_map"));
    }
    if (Logger::GetInstance().GetCurrentLevel() == LogLevel::DEBUG) {
        PrintVisitor printer;
        ast->accept(printer);
    }
    context.set("ast", ast);
}
