// Function definitions: private functions are remembered for inlining; a public function gets its
// parameter slots, its unlocking template and its body.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "bytecode/script/compiler_placeholder.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"

void ASTToBytecodeVisitor::visit(FunctionNode& function) {
    LOG_DEBUG("Visiting function node start. name: ", function.name);

    if (function.isPrivate()) {
        LOG_DEBUG("Private function detected: ", function.name, function.fromLibrary ? " (from library)" : "");
        privateFunctions[function.name] = &function;
        scriptEnds.addHelper(function);
        return;
    }

    if (const auto clash = setAsideRedeclarations.find(&function); clash != setAsideRedeclarations.end()) {
        failSemantic(clash->second.message, clash->second.location, "");
    }

    const uint32_t startPc = currentPc();
    LOG_DEBUG("Function enter startPC: ", startPc);
    if (debugInfoGenerator) {
        const qel_debug::SourceLocation location = extractDebugLocation(function, "");
        LOG_DEBUG("Function enter location: ", location.toString());
        debugInfoGenerator->onEnterFunction(function.name, true, location, startPc);
        // The unlocking script leaves the last parameter on top; a flattened parameter still counts once.
        const size_t count = function.parameters.size();
        for (size_t i = 0; i < count; ++i) {
            const ParameterInfo& parameter = function.parameters[i];
            debugInfoGenerator->onVariableDecl(parameter.name, parameter.type, location, true,
                                               static_cast<int32_t>(count - 1 - i), true);
        }
    }

    startPublicFunction();

    lastReturn = nullptr;
    if (function.body) {
        std::vector<ReturnNode*> returns;
        findAllReturnNodes(function.body.get(), returns);
        if (!returns.empty()) {
            lastReturn = returns.back();
            LOG_DEBUG("Found ", returns.size(), " return statement(s) in function: ", function.name);
        }
    }

    // The unlocking script pushes the parameters in order, so the first lies deepest. Each value takes
    // 32 bytes and its data: the model holds its name there, the script its bytes, as many as its
    // type's width when it has one (hexN, uint64[N]); whichever is more counts.
    const auto doesNotFit = [&](const std::string& name) {
        failSemantic("parameter '" + name + "' does not fit on the stack: its values and those before it take more "
                         "than the " + std::to_string(kav::SymbolTable::kStackBudget) + " bytes the stack holds",
                     getNodeLocation(function),
                     "Each value takes 32 bytes and the length of its name or, when its type fixes it and it is "
                     "more, its width (hexN, uint64[N]); use smaller arrays or values, or fewer parameters");
    };
    uint64_t parameterBytes = 0;
    for (const ParameterInfo& parameter : function.parameters) {
        LOG_DEBUG("Processing function parameter: ", parameter.name, " of type: ", parameter.type);
        const size_t valuesBefore = scope->size();
        try {
            if (qel::type_name::parseFixedArrayType(parameter.type)) {
                LOG_DEBUG("Parameter '", parameter.name, "' is an array type '", parameter.type, "', expanding...");
                expandArrayParameter(parameter.name, parameter.type, structs, getNodeLocation(function));
            } else if (structs.find(parameter.type) == structs.end()) {
                LOG_DEBUG("Parameter '", parameter.name, "' is a basic type '", parameter.type, "'");
                scope->defineSymbol(parameter.name, "", "");
                scope->push(parameter.name, parameter.type, parameter.name);
                generator.emitUnlock("<" + parameter.name + ">");
            } else {
                LOG_DEBUG("Parameter '", parameter.name, "' is a struct of type '", parameter.type, "', expanding...");
                expandStructParameter(parameter.name, parameter.type, structs);
            }
        } catch (const kav::stack_overflow_error&) {
            doesNotFit(parameter.name);
        }
        for (size_t depth = 0; depth + valuesBefore < scope->size(); ++depth) {
            // Read through a const view: lending every parameter's slot would slow each later look-up.
            const kav::StackElement& value = std::as_const(*scope).stacktop(static_cast<int32_t>(depth));
            const uint64_t width = fixedByteLengthFromType(value.getType()).value_or(0);
            parameterBytes += 32 + std::max<uint64_t>(value.getData().size(), width);
        }
        if (parameterBytes > kav::SymbolTable::kStackBudget) doesNotFit(parameter.name);
    }
    generator.emitUnlockName(function.name);
    generator.mergeSubUnoverall();
    // Before the first instruction every parameter holds the value it came with.
    recordPlaces();

    const std::string savedReturnType = currentReturnType;
    currentReturnType = function.returnType;
    publicBody = function.body.get();
    if (function.body) function.body->accept(*this);
    publicBody = nullptr;
    currentReturnType = savedReturnType;

    const uint32_t endPc = currentPc();
    LOG_DEBUG("Function exit endPC: ", endPc);
    if (debugInfoGenerator) debugInfoGenerator->onExitFunction(endPc);

    lastReturn = nullptr;
    LOG_DEBUG("Visiting function node end. name: ", function.name);
}

void ASTToBytecodeVisitor::startPublicFunction() {
    // Nothing on the main stack survives from one public function to the next; the alternate stack does.
    scope->clean();
    // Nor does anything recorded under a name, a slot or a node: a function compiles as it would first
    // in its contract, whatever names the functions before it used, so the script is the same whether
    // one thread generates the whole contract or each share starts at its own first function.
    unrolledLoopVariables.clear();
    cutValueKeptAt = nullptr;
    cutValuesKeptIn = nullptr;
    structArraysInPlace.clear();
    statementPath.clear();
    declaredWithoutValue.clear();
    memberBase = nullptr;
    wholeArrayElements.clear();
    currentReturn = nullptr;
    branchDivergentValues.clear();
    assignmentTarget = nullptr;
    pendingBranchDrops = nullptr;
    pendingBranchKeeps = nullptr;
    pendingBranchMeets = false;
    pendingDecidedBlock = false;
    pendingPlainBlock = false;
    deletedSlots.clear();
    pendingBranchParts = nullptr;
    pendingBranchRaised = nullptr;
    cutOnOnePath.clear();
    partGoneOnOnePath.clear();
    pendingBranchKeepsNames = false;
    blockKeepsNames = false;
    pendingBlockEndPosition.reset();
    nextStatementPosition.reset();
    currentBlock = nullptr;
    branchDepth = 0;
    distinctNamesStack.reset();
    distinctNamesAnswer = false;
    argumentsLeftInPlace.clear();
    slotsLeftBehind = 0;
    inlineFrames.clear();
    loopRun.clear();
    scriptEnded = false;
    inliningCall = nullptr;
    inliningFunction.clear();
    inliningFrom = 0;
    ownStatement = nullptr;
    lastCallLeftNoValue = false;
    lastHelperValueSetAside = {};
    lastCallResultCount = 0;
    valuesTakenWhole.clear();
    valueBoundToOneName.clear();
    enclosingLoopIterations = 1;
    bindingLoopVariable = false;
    placeLeaves.clear();
    standInSlots = nullptr;
    boundRoots.clear();
    boundRootsAt = 0;
    boundRootsKnown = false;
    placesOf = nullptr;
    placesSlots.clear();
    placesNames.reset();
    // The model's names for computed values start again too, unless a value set aside may hold one.
    const std::shared_ptr<kav::OpStack>& alternate = kav::SymbolTable::s_sharedAltStackPtr;
    if (!alternate || alternate->size() == 0) kav::CompilerPlaceholder::s_nextId = 0;
}

void ASTToBytecodeVisitor::findAllReturnNodes(const StmtNode* statement, std::vector<ReturnNode*>& returns) const {
    if (statement == nullptr) return;
    if (const auto* ret = nodeAs<ReturnNode>(statement)) {
        // The tree is borrowed mutable by the whole walk; the search itself only reads it.
        returns.push_back(const_cast<ReturnNode*>(ret));
    } else if (const auto* block = nodeAs<BlockNode>(statement)) {
        for (const auto& inner : block->statements) findAllReturnNodes(inner.get(), returns);
    } else if (const auto* conditional = nodeAs<IfNode>(statement)) {
        findAllReturnNodes(conditional->thenBranch.get(), returns);
        findAllReturnNodes(conditional->elseBranch.get(), returns);
    } else if (const auto* loop = nodeAs<ForNode>(statement)) {
        findAllReturnNodes(loop->body.get(), returns);
    }
}
