#pragma once
// Front-end passes: import expansion and tokenizing, then parsing into the syntax tree.

#include "driver/pass_manager.h"

class LexerPass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "LexerPass"; }
};

class ParserPass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "ParserPass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::Lexer)}; }
};
