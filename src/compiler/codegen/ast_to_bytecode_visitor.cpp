// Code generator state, the dispatch of the visitor slots, the contract walk and the position helpers.

#include "compiler/codegen/ast_to_bytecode_visitor.h"

#include <exception>
#include <stdexcept>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "diagnostics/logger.h"
#include "parser/source_text.h"
#include "support/stack_room.h"

// The depth check in this callback matches the one in GenerationLevel, but it adds the `examining`
// levels to the current depth. Deciding whether a helper's body ends the script therefore fails at
// the same depth that inlining that body would.
ASTToBytecodeVisitor::ASTToBytecodeVisitor(kav::BytecodeGenerator& generator, const std::string& sourceFilePath)
    : generator(generator),
      scope(std::make_shared<kav::Scope>()),
      // Examining a helper's body goes as deep as inlining it would.
      scriptEnds([this](const ExprNode& call, size_t examining) {
          if (generationDepth + examining >= kMaxGenerationDepth || stack_room::runningLow()) {
              failNestedTooDeeply(getNodeLocation(call));
          }
      }) {
    // Gives scriptEnds the address of this visitor's loopRun vector, so that it sees the loop
    // values as the loops are unrolled.
    scriptEnds.followLoopRun(&loopRun);
    // Debug recording is set up only when a path is given; otherwise debugInfoGenerator stays null
    // and every hook skips it.
    if (!sourceFilePath.empty()) {
        this->sourceFilePath = sourceFilePath;
        debugInfoGenerator = std::make_shared<qel_debug::DebugInfoGenerator>(sourceFilePath);
        // The buffer calls this for each instruction it emits, passing the pc, opcode, operand and
        // location on to the recorder. It captures `this`, which is why the destructor has to
        // clear it.
        generator.debugCallback = [this](uint32_t pc, const std::string& opcode, const std::string& operand,
                                         const qel_debug::SourceLocation& location) {
            if (debugInfoGenerator) debugInfoGenerator->onEmitInstruction(pc, opcode, operand, location);
        };
        // With this flag, the destructor clears the buffer's callback only when this visitor
        // installed it.
        installedDebugCallback = true;
    }
}

// The buffer outlives the visitor (the converter owns it), so the callback bound to this visitor
// must not stay behind in it.
ASTToBytecodeVisitor::~ASTToBytecodeVisitor() {
    if (installedDebugCallback) generator.debugCallback = nullptr;
}

// The buffer's instruction count, narrowed to 32 bits for debug pcs.
uint32_t ASTToBytecodeVisitor::currentPc() const { return static_cast<uint32_t>(generator.instructionCount()); }

// ---------------------------------------------------------------------------------------------
// The contract

void ASTToBytecodeVisitor::visit(ContractNode& contract) {
    LOG_DEBUG("Visiting contract node start. name: ", contract.name);
    // Sets the contract name on the debug recorder.
    if (debugInfoGenerator) debugInfoGenerator->setContractName(contract.name);

    // Lengths come from the constructor, wherever it stands, and must be known before any Push.
    collectSelfPlaceholderLengths(contract);
    // Counts public functions only, in contract order, so that the share bounds number them the
    // same way in every share.
    size_t publicIndex = 0;
    for (auto& member : contract.members) {
        if (!member) continue;
        // The cast runs only when a share is set. In a whole run, function stays null and every
        // member goes through the first branch.
        const auto* function = onlyPublicFunctions ? dynamic_cast<const FunctionNode*>(member.get()) : nullptr;
        // Non-function members, private functions and, in a whole run, everything are visited
        // here. This means private functions are taken in by every share.
        if (function == nullptr || function->isPrivate()) {
            member->accept(*this);
            continue;
        }
        // The index advances even for functions that are skipped. With first=2 and last=4, the
        // public functions indexed 2 and 3 are generated, while those indexed 0, 1, 4 and later
        // are passed over.
        const size_t index = publicIndex++;
        if (index < onlyPublicFunctions->first || index >= onlyPublicFunctions->last) continue;
        member->accept(*this);
        // Checked after each generated public function of the share: a non-empty shared alternate
        // stack means the next function would start with values the share knows nothing about.
        const std::shared_ptr<kav::OpStack>& alternate = kav::SymbolTable::s_sharedAltStackPtr;
        if (alternate && alternate->size() != 0) leftValueOnAlternateStack = true;
    }
    // A share's count is part of the whole, which its caller logs.
    if (!onlyPublicFunctions) {
        // Total emitted bytes and the statements counted so far.
        LOG_INFO("Generated ", generator.emittedBytes(), " bytes of script from ", generatedStatements, " statements");
    }
    LOG_DEBUG("Visiting contract node end. name: ", contract.name);
}

// The constructor only assigns members, which the script reaches through placeholders.
void ASTToBytecodeVisitor::visit(ConstructorNode&) {}

// Struct layouts reach the generator through the struct table.
void ASTToBytecodeVisitor::visit(StructDefNode&) {}

// These slots add no generation level; only expressions that hold expressions do.
void ASTToBytecodeVisitor::visit(ArrayDeclNode& node) { visitArrayDecl(node); }
void ASTToBytecodeVisitor::visit(LiteralNode& node) { visitLiteral(node); }
void ASTToBytecodeVisitor::visit(IdentifierNode& node) { visitIdentifier(node); }

// Every expression that holds expressions is one level deeper.
void ASTToBytecodeVisitor::visit(ArrayDefNode& node) {
    // GenerationLevel counts one level for this scope and gives it back in its destructor, so the
    // depth is restored even when generation throws.
    GenerationLevel level(*this, &node);
    visitArrayDef(node);
}

void ASTToBytecodeVisitor::visit(CallNode& node) {
    GenerationLevel level(*this, &node);
    visitCall(node);
}

void ASTToBytecodeVisitor::visit(MethodCallNode& node) {
    GenerationLevel level(*this, &node);
    visitMethodCall(node);
}

void ASTToBytecodeVisitor::visit(OpNode& node) {
    GenerationLevel level(*this, &node);
    visitOperator(node);
}

void ASTToBytecodeVisitor::visit(FieldAccessNode& node) {
    GenerationLevel level(*this, &node);
    visitFieldAccess(node);
}

void ASTToBytecodeVisitor::visit(IndexAccessNode& node) {
    GenerationLevel level(*this, &node);
    visitIndexAccess(node);
}

void ASTToBytecodeVisitor::visit(BraceExprNode& node) {
    GenerationLevel level(*this, &node);
    visitBraceExpr(node);
}
// Passes straight through without a GenerationLevel.
void ASTToBytecodeVisitor::visit(DestructureAssignNode& node) { visitDestructureAssign(node); }

ASTToBytecodeVisitor::GenerationLevel::GenerationLevel(ASTToBytecodeVisitor& visitor, const ASTNode* at)
    : visitor(visitor) {
    // Checked before the increment, so the depth never exceeds kMaxGenerationDepth. With the limit
    // at 2000, opening the 2001st level fails. It also fails earlier if the thread's stack runs
    // low.
    if (visitor.generationDepth >= kMaxGenerationDepth || stack_room::runningLow()) {
        failNestedTooDeeply(at != nullptr ? visitor.getNodeLocation(*at) : SourceLocation("", 0, 0, 1));
    }
    ++visitor.generationDepth;
}

void ASTToBytecodeVisitor::failNestedTooDeeply(const SourceLocation& location) {
    const std::string message = "private function calls nested too deeply";
    ErrorManager::getInstance().semanticError(message, location,
                                              "Private functions are inlined where they are called; shorten the "
                                              "chain of calls or the nesting inside the functions");
    LOG_ERROR(message);
    // This is thrown as GenerationDepthError so that enclosing statements and calls can pass it on
    // without reporting it a second time.
    throw GenerationDepthError(message);
}

// ---------------------------------------------------------------------------------------------
// Positions and failures

ModelEntry classifyEntry(const std::string& name) {
    // Script text is tested first, so a name that is both script and a placeholder counts as a
    // pending push.
    if (kav::isScript(name)) return ModelEntry::PendingPush;
    if (kav::CompilerPlaceholder::isPlaceholder(name)) return ModelEntry::ResultSlot;
    return ModelEntry::VariableReference;
}

long long resultSlotId(const std::string& name) {
    if (classifyEntry(name) != ModelEntry::ResultSlot) return -1;
    // The id lies between the prefix and the closing character. For "/CompilerPlaceholder_3/",
    // start is 21 and the length is 23-1-21=1, which gives "3".
    const size_t start = std::string("/CompilerPlaceholder_").size();
    try {
        return std::stoll(name.substr(start, name.size() - 1 - start));
    } catch (const std::exception&) {
        return -1;
    }
}

bool isMemberPlaceholder(const std::string& name) {
    // Only the two brackets are tested; the text between them is not.
    return name.size() >= 2 && name.front() == '<' && name.back() == '>';
}

SourceLocation expandedLocation(const ASTNode& node) { return SourceLocation("", node.line, node.column, 1); }

std::string inSourceWords(const std::string& text) {
    static const std::string computedPrefix = "/CompilerPlaceholder_";
    std::string out;
    out.reserve(text.size());
    // Each branch below consumes a whole match and continues. Anything that doesn't match is
    // copied one character at a time.
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // A computed value has no name in the source.
        if (c == '/' && text.compare(i, computedPrefix.size(), computedPrefix) == 0) {
            // Without a closing '/', the text is copied as written.
            const size_t close = text.find('/', i + computedPrefix.size());
            if (close != std::string::npos) {
                out += "a computed value";
                i = close + 1;
                continue;
            }
        }
        // An element's index as its push: "[0x51]" is [1].
        if (c == '[' && text.compare(i + 1, 2, "0x") == 0) {
            const size_t close = text.find(']', i + 1);
            if (close != std::string::npos) {
                const std::string push = text.substr(i + 1, close - i - 1);
                const int64_t number = kav::scriptHexToNumber(push);
                // The text is rewritten only when the number encodes back to exactly the same
                // push. Any other bracketed text is left as written.
                if (kav::numberToScriptHex(number) == push) {
                    out += "[" + std::to_string(number) + "]";
                    i = close + 1;
                    continue;
                }
            }
        }
        // A member's placeholder: "<self.owner>" is self.owner.
        if (c == '<' && text.compare(i + 1, 5, "self.") == 0) {
            const size_t close = text.find('>', i + 1);
            // No space, quote or second '<' may come before the '>', so an ordinary comparison in
            // a message is not taken for a placeholder.
            if (close != std::string::npos && text.find_first_of(" '<", i + 1) > close) {
                out += text.substr(i + 1, close - i - 1);
                i = close + 1;
                continue;
            }
        }
        // The mark a caller's slot carries while a helper's body runs.
        if (c == '@') {
            // Drops the '@' and every digit after it: "x@12" becomes "x". A lone '@' is dropped as
            // well.
            ++i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string sourceWordsOf(const ExprNode* expression, const std::string& modelName) {
    // A null expression, or one with no written text, falls back to the model name.
    const std::string written = expression != nullptr ? source_text::of(*expression) : std::string();
    return written.empty() ? inSourceWords(modelName) : written;
}

void failSemantic(const std::string& message, const SourceLocation& location, const std::string& hint) {
    // Translated once, so the reported error, the log line and the exception carry the same text.
    const std::string words = inSourceWords(message);
    ErrorManager::getInstance().semanticError(words, location, hint);
    LOG_ERROR(words);
    throw std::runtime_error(words);
}

SourceLocation ASTToBytecodeVisitor::getNodeLocation(const ASTNode& node) const {
    if (node.hasSourceLocation) return node.sourceLocation;
    return expandedLocation(node);
}

void ASTToBytecodeVisitor::warnOnce(const std::string& message, const SourceLocation& location,
                                    const std::string& logged) {
    // emplace fails for an entry already given, so the same message at the same file, line and
    // column is reported only once. At another column, it is given again.
    if (!givenWarnings.emplace(location.file, location.line, location.column, message).second) return;
    ErrorManager::getInstance().warning(message, location);
    LOG_WARNING(logged.empty() ? message : logged);
}

qel_debug::SourceLocation ASTToBytecodeVisitor::extractDebugLocation(const ASTNode& node,
                                                                     const std::string& fileName) const {
    qel_debug::SourceLocation location;
    if (node.hasSourceLocation) {
        // A non-empty fileName overrides the node's own file.
        location.file = fileName.empty() ? node.sourceLocation.file.str() : fileName;
        location.line = static_cast<uint32_t>(node.sourceLocation.line);
        location.column = static_cast<uint32_t>(node.sourceLocation.column);
        // The position is a single point: the end equals the start.
        location.endLine = location.line;
        location.endColumn = location.column;
    } else {
        // Without a recorded position, the visitor's source path and the node's expanded line and
        // column are used. The end fields keep their defaults.
        location.file = fileName.empty() ? sourceFilePath : fileName;
        location.line = static_cast<uint32_t>(node.line);
        location.column = static_cast<uint32_t>(node.column);
    }
    return location;
}

void ASTToBytecodeVisitor::setCurrentLocationForGenerator(const ASTNode& node) {
    // The empty file name lets each node's own file, or the visitor's path, stand.
    generator.currentLocation = extractDebugLocation(node, "");
}
