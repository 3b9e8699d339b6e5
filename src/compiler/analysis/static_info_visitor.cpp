/*
 * Walks a contract's declarations and fills four JSON arrays held on the visitor. A public
 * function goes into both the ABI and the list of all functions, and a private one goes only into
 * the latter. Constructors add to the constructor's parameter list, and struct definitions go to
 * the struct list. The contract visit forwards to each non-null member in order, so entries follow
 * source order. Statement and expression visits do nothing, so nothing below a member is walked.
 * Parameters of every kind pass through one helper that turns each into a name and type pair.
 */
#include "compiler/analysis/static_info_visitor.h"

#include "diagnostics/logger.h"

void StaticInfoVisitor::visit(ContractNode& node) {
    for (auto& member : node.members) {
        // Null members are skipped. Each member's own visit decides which arrays it appends to.
        if (member) member->accept(*this);
    }
}

void StaticInfoVisitor::visit(FunctionNode& node) {
    LOG_INFO("Generating function information for: ", node.name);
    // A public function writes its all-functions entry first, tagged "public", then its ABI entry.
    // The early return keeps it out of the private branch.
    if (!node.isPrivate()) {
        generateAllFunctionInfo(node, false);
        generateFunction(node);
        LOG_INFO("Public function ABI generation completed for: ", node.name);
        return;
    }
    LOG_DEBUG("Private function detected: ", node.name);
    // A private function gets only the all-functions entry, so it takes no ABI index.
    generateAllFunctionInfo(node, true);
    LOG_INFO("Private function info collected for: ", node.name);
}

void StaticInfoVisitor::visit(ConstructorNode& node) { generateConstructor(node); }

void StaticInfoVisitor::visit(StructDefNode& node) {
    LOG_INFO("Generating struct definition information for: ", node.name);
    generateStruct(node);
    LOG_INFO("Struct definition generation completed for: ", node.name);
}

// Function bodies and expressions carry nothing of the interface.
void StaticInfoVisitor::visit(BlockNode&) {}
void StaticInfoVisitor::visit(IfNode&) {}
void StaticInfoVisitor::visit(ForNode&) {}
void StaticInfoVisitor::visit(AssignNode&) {}
void StaticInfoVisitor::visit(ExprStmtNode&) {}
void StaticInfoVisitor::visit(ReturnNode&) {}
void StaticInfoVisitor::visit(VarDeclNode&) {}
void StaticInfoVisitor::visit(ArrayDeclNode&) {}
void StaticInfoVisitor::visit(ArrayDefNode&) {}
void StaticInfoVisitor::visit(LiteralNode&) {}
void StaticInfoVisitor::visit(IdentifierNode&) {}
void StaticInfoVisitor::visit(CallNode&) {}
void StaticInfoVisitor::visit(MethodCallNode&) {}
void StaticInfoVisitor::visit(OpNode&) {}
void StaticInfoVisitor::visit(FieldAccessNode&) {}
void StaticInfoVisitor::visit(IndexAccessNode&) {}
void StaticInfoVisitor::visit(BraceExprNode&) {}
void StaticInfoVisitor::visit(DestructureAssignNode&) {}

void StaticInfoVisitor::generateFunction(FunctionNode& node) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["type"] = "function";
    entry["name"] = node.name;
    // The counter is post-incremented and rises only here. With public f, private g and public h,
    // f gets 0 and h gets 1.
    entry["index"] = publicFunctionIndex++;
    entry["params"] = makeParamsJson(node.parameters, "Processing parameter: ");
    abi.push_back(std::move(entry));
}

void StaticInfoVisitor::generateAllFunctionInfo(FunctionNode& node, bool isPrivate) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["name"] = node.name;
    // ordered_json keeps insertion order, so this entry serializes name before type, while the ABI
    // entry above puts type first.
    entry["type"] = isPrivate ? "private" : "public";
    entry["params"] = makeParamsJson(node.parameters, "Collecting function parameter: ");
    allFunctions.push_back(std::move(entry));
}

void StaticInfoVisitor::generateConstructor(ConstructorNode& node) {
    LOG_INFO("Generating constructor ABI information");
    // Every constructor appends, so two constructors give both lists one after the other.
    for (auto& parameter : makeParamsJson(node.parameters, "Processing constructor parameter: ")) {
        constructorParams.push_back(std::move(parameter));
    }
    LOG_INFO("Constructor ABI generation completed");
}

void StaticInfoVisitor::generateStruct(StructDefNode& node) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["name"] = node.name;
    entry["type"] = "struct";
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (const auto& [name, type] : node.fields) {
        // A field's type is written as getTypeString renders it, while parameter types are copied
        // as stored in ParameterInfo.
        const std::string text = type.getTypeString();
        nlohmann::ordered_json field = nlohmann::ordered_json::object();
        field["name"] = name;
        field["type"] = text;
        fields.push_back(std::move(field));
        LOG_DEBUG("Processing struct field: ", name, " (type: ", text, ")");
    }
    entry["fields"] = std::move(fields);
    structs.push_back(std::move(entry));
}

// Builds a new array on each call, so an empty parameter list gives an empty JSON array rather
// than null. The prefix changes only the debug log line.
nlohmann::ordered_json StaticInfoVisitor::makeParamsJson(const std::vector<ParameterInfo>& parameters,
                                                         const std::string logPrefix) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& parameter : parameters) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["name"] = parameter.name;
        entry["type"] = parameter.type;
        list.push_back(std::move(entry));
        LOG_DEBUG(logPrefix, parameter.name, " (type: ", parameter.type, ")");
    }
    return list;
}
