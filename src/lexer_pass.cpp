#include "lexer_pass.h"

#include <memory>
#include <string>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "lexer/code_preprocess.h"
#include "lexer/import_resolver.h"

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

    // TOKENIZING GOES HERE (lexer work): build the Lexer over expanded.code with an empty file name and
    // expanded.sourceMap for the tokens' origins, run tokenize, and keep the tokens in a new shared list.

    // Only for reading the log; computed at every level.
    const std::string clean = CodePreprocess().removeComments(*source);
    LOG_DEBUG("clean_source:\n", clean);

    // STORING "tokens" GOES HERE (lexer work), before "source_map".

    context.set("source_map", std::make_shared<SourceMap>(expanded.sourceMap));
}

void ParserPass::execute(PassContext&) {}
