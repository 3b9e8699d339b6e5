/*
 * Builds the library's lookup tables at start-up and answers which function a call name stands
 * for. Builtin names map to creator lambdas that check the argument count and return nullptr on a
 * mismatch, and otherwise build a function object that holds its expansion and two type lists.
 * Opcode-function names map to createOpFunction instantiations, aliases give opcode functions
 * second names, and operators map to their opcode text. All of these are namespace-scope constants
 * in one translation unit, so they are built in the order they are defined here. Callers ask
 * findOpFunction first and findBuiltinFunction only when it returns nothing.
 */
#include "bytecode/builtins/bytecode_builtin_function.h"

namespace kav {

BytecodeFunction::~BytecodeFunction() = default;

// The count must equal getExpectedArgCount exactly, so a range cannot be expressed here: with 2
// expected, both 1 and 3 are refused.
bool BytecodeFunction::validateArgCount(uint32_t n) const { return n == getExpectedArgCount(); }

// The base answer is true, so a subclass that does not override it is treated as order sensitive.
bool BytecodeFunction::isArgOrderSensitive() const { return true; }

// An opcode function's whole script is the hex of the single opcode that getOpcodeEnum names.
std::string OpFunction::getOpcodeHex() const { return opcodeToHex(getOpcodeEnum()); }


// ================================================================================================
// The tables, in the order they are built at start-up
// ================================================================================================

const std::unordered_map<std::string, BuiltinFunctionCreator> buildinCreators = {
    {"SetAlt",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // A creator that refuses the count returns nullptr, so findBuiltinFunction gives the
         // caller nothing instead of throwing; SetAlt takes exactly one argument.
         if (argc != 1) return nullptr;
         // Both type lists are empty here and in the SetMain creator, although each of these
         // builtins takes one argument.
         return std::make_shared<SetAltFunction>(SetAltExpansion(argc), std::vector<OpType>{}, std::vector<OpType>{});
     }},
    {"SetMain",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         if (argc != 1) return nullptr;
         return std::make_shared<SetMainFunction>(SetMainExpansion(argc), std::vector<OpType>{},
                                                  std::vector<OpType>{});
     }},
    {"Clone",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Clone accepts only a call with no arguments.
         if (argc != 0) return nullptr;
         return std::make_shared<CloneFunction>(CloneExpansion(argc), std::vector<OpType>{OpType::Bytes},
                                                std::vector<OpType>{});
     }},
    {"Range",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Range accepts one to three bounds, and RangeExpansion checks the count again at
         // expansion. For argc 2, the second list holds two Number entries, one per bound.
         if (argc < 1 || argc > 3) return nullptr;
         return std::make_shared<RangeFunction>(argc, RangeExpansion(argc), 1, std::vector<OpType>{OpType::Bytes},
                                                std::vector<OpType>(argc, OpType::Number));
     }},
    {"Slice",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Exactly two arguments, start and length, and the second type list holds one Number for
         // each.
         if (argc != 2) return nullptr;
         return std::make_shared<SliceFunction>(SliceExpansion(argc), std::vector<OpType>{OpType::Bytes},
                                                std::vector<OpType>{OpType::Number, OpType::Number});
     }},
    {"Delete",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Delete has only a lower bound: any count from one up builds a function, which receives
         // that count and a zero.
         if (argc < 1) return nullptr;
         return std::make_shared<DeleteFunction>(argc, DeleteExpansion(argc), 0, std::vector<OpType>{},
                                                 std::vector<OpType>{});
     }},
    {"Push",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Push, Pop and Move each take exactly one argument. Push's two lists hold one Bytes
         // entry each.
         if (argc != 1) return nullptr;
         return std::make_shared<PushFunction>(PushExpansion(argc), std::vector<OpType>{OpType::Bytes},
                                               std::vector<OpType>{OpType::Bytes});
     }},
    {"Pop",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Pop's first type list is empty, while its second holds one Bytes entry.
         if (argc != 1) return nullptr;
         return std::make_shared<PopFunction>(PopExpansion(argc), std::vector<OpType>{},
                                              std::vector<OpType>{OpType::Bytes});
     }},
    {"Move",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         if (argc != 1) return nullptr;
         return std::make_shared<MoveFunction>(MoveExpansion(argc), std::vector<OpType>{OpType::Bytes},
                                               std::vector<OpType>{OpType::Bytes});
     }},
    {"Keep",
     [](uint32_t argc) -> std::shared_ptr<BuiltinFunction> {
         // Keep takes one or more arguments. It passes argc both before and after the expansion,
         // and each type list gets one Bytes entry per argument, so Keep(a, b) builds two lists of
         // two Bytes each.
         if (argc < 1) return nullptr;
         return std::make_shared<KeepFunction>(argc, KeepExpansion(argc), argc,
                                               std::vector<OpType>(argc, OpType::Bytes),
                                               std::vector<OpType>(argc, OpType::Bytes));
     }},
};

// Builtins whose receiver a method call consumes.
const std::unordered_set<std::string> consumeFunSet = {"Slice", "Move"};


// In the start-up order the builtin-struct and operator tables come here, between consumeFunSet
// and opCreators.
const std::unordered_map<std::string, BuiltinStructCreator> g_builtinStructMap = {
    {"self", [](std::string baseName) -> std::shared_ptr<Base> { return std::make_shared<Self>(std::move(baseName)); }},
    {"<self>",
     [](std::string baseName) -> std::shared_ptr<Base> { return std::make_shared<Self>(std::move(baseName)); }},
    {"BVM", [](std::string) -> std::shared_ptr<Base> { return std::make_shared<BVM>(); }},
};

// Each row points at an operatorText instantiation, so its text is rebuilt on every call. "!=" is
// the only two-opcode row, OP_EQUAL followed by OP_NOT. "==" uses OP_EQUAL, not OP_NUMEQUAL, and
// "+", "&&" and "||" share their opcodes with the Add, And and Or rows of opCreators.
const std::unordered_map<std::string, std::function<std::string()>> g_operatorMap = {
    {"+", &operatorText<BytOpcode::OP_ADD>},
    {"-", &operatorText<BytOpcode::OP_SUB>},
    {"*", &operatorText<BytOpcode::OP_MUL>},
    {"/", &operatorText<BytOpcode::OP_DIV>},
    {"==", &operatorText<BytOpcode::OP_EQUAL>},
    {"!=", &operatorText<BytOpcode::OP_EQUAL, BytOpcode::OP_NOT>},
    {"<", &operatorText<BytOpcode::OP_LESSTHAN>},
    {">", &operatorText<BytOpcode::OP_GREATERTHAN>},
    {"<=", &operatorText<BytOpcode::OP_LESSTHANOREQUAL>},
    {">=", &operatorText<BytOpcode::OP_GREATERTHANOREQUAL>},
    {"&&", &operatorText<BytOpcode::OP_BOOLAND>},
    {"||", &operatorText<BytOpcode::OP_BOOLOR>},
};

// Each row passes createOpFunction an opcode, an argument count equal to the length of the first
// OpKinds, a flag, and a count equal to the length of the second OpKinds, which is 0 for the
// Verify rows and 2 for Split. The flag is set on Sub, Div, Mod, the shifts, the four ordering
// comparisons, Within, Cat, Split, NumToBin, PartialHash and the signature rows. It is clear on
// Add, Mul, Min, Max, the equality rows, And, Or and every one-argument row.
const std::unordered_map<std::string, OpFunctionCreator> opCreators = {
    {"Rmd160", &createOpFunction<BytOpcode::OP_RIPEMD160, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Bytes>>},
    {"Sha1", &createOpFunction<BytOpcode::OP_SHA1, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Bytes>>},
    {"Sha256", &createOpFunction<BytOpcode::OP_SHA256, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Bytes>>},
    {"Hash160", &createOpFunction<BytOpcode::OP_HASH160, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Bytes>>},
    {"Hash256", &createOpFunction<BytOpcode::OP_HASH256, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Bytes>>},
    {"PartialHash", &createOpFunction<BytOpcode::OP_PARTIAL_HASH, 3, true, 1,
                                      OpKinds<OpType::Bytes, OpType::Bytes, OpType::Bytes>, OpKinds<OpType::Bytes>>},
    {"CheckSig", &createOpFunction<BytOpcode::OP_CHECKSIG, 2, true, 1, OpKinds<OpType::Bytes, OpType::Bytes>,
                                   OpKinds<OpType::Bool>>},
    {"CheckSigVerify",
     &createOpFunction<BytOpcode::OP_CHECKSIGVERIFY, 2, true, 0, OpKinds<OpType::Bytes, OpType::Bytes>, OpKinds<>>},
    {"MultiSig", &createOpFunction<BytOpcode::OP_CHECKMULTISIG, 2, true, 1, OpKinds<OpType::Bytes, OpType::Bytes>,
                                   OpKinds<OpType::Bool>>},
    {"MultiSigVerify", &createOpFunction<BytOpcode::OP_CHECKMULTISIGVERIFY, 2, true, 0,
                                         OpKinds<OpType::Bytes, OpType::Bytes>, OpKinds<>>},
    {"Inc", &createOpFunction<BytOpcode::OP_1ADD, 1, false, 1, OpKinds<OpType::Number>, OpKinds<OpType::Number>>},
    {"Dec", &createOpFunction<BytOpcode::OP_1SUB, 1, false, 1, OpKinds<OpType::Number>, OpKinds<OpType::Number>>},
    {"Neg", &createOpFunction<BytOpcode::OP_NEGATE, 1, false, 1, OpKinds<OpType::Number>, OpKinds<OpType::Number>>},
    {"Abs", &createOpFunction<BytOpcode::OP_ABS, 1, false, 1, OpKinds<OpType::Number>, OpKinds<OpType::Number>>},
    {"Not", &createOpFunction<BytOpcode::OP_NOT, 1, false, 1, OpKinds<OpType::Number>, OpKinds<OpType::Bool>>},
    {"ZeroNotEqual",
     &createOpFunction<BytOpcode::OP_0NOTEQUAL, 1, false, 1, OpKinds<OpType::Number>, OpKinds<OpType::Bool>>},
    {"Add", &createOpFunction<BytOpcode::OP_ADD, 2, false, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Sub", &createOpFunction<BytOpcode::OP_SUB, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Mul", &createOpFunction<BytOpcode::OP_MUL, 2, false, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Div", &createOpFunction<BytOpcode::OP_DIV, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Mod", &createOpFunction<BytOpcode::OP_MOD, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Lshift", &createOpFunction<BytOpcode::OP_LSHIFT, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                                 OpKinds<OpType::Number>>},
    {"Rshift", &createOpFunction<BytOpcode::OP_RSHIFT, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                                 OpKinds<OpType::Number>>},
    {"Equal", &createOpFunction<BytOpcode::OP_EQUAL, 2, false, 1, OpKinds<OpType::Bytes, OpType::Bytes>,
                                OpKinds<OpType::Bool>>},
    {"EqualVerify",
     &createOpFunction<BytOpcode::OP_EQUALVERIFY, 2, false, 0, OpKinds<OpType::Bytes, OpType::Bytes>, OpKinds<>>},
    {"NumEqual", &createOpFunction<BytOpcode::OP_NUMEQUAL, 2, false, 1, OpKinds<OpType::Number, OpType::Number>,
                                   OpKinds<OpType::Bool>>},
    {"NumEqualVerify", &createOpFunction<BytOpcode::OP_NUMEQUALVERIFY, 2, false, 0,
                                         OpKinds<OpType::Number, OpType::Number>, OpKinds<>>},
    {"NumNotEqual", &createOpFunction<BytOpcode::OP_NUMNOTEQUAL, 2, false, 1,
                                      OpKinds<OpType::Number, OpType::Number>, OpKinds<OpType::Bool>>},
    {"LessThan", &createOpFunction<BytOpcode::OP_LESSTHAN, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                                   OpKinds<OpType::Bool>>},
    {"GreaterThan", &createOpFunction<BytOpcode::OP_GREATERTHAN, 2, true, 1,
                                      OpKinds<OpType::Number, OpType::Number>, OpKinds<OpType::Bool>>},
    {"LessOrEqual", &createOpFunction<BytOpcode::OP_LESSTHANOREQUAL, 2, true, 1,
                                      OpKinds<OpType::Number, OpType::Number>, OpKinds<OpType::Bool>>},
    {"GreaterOrEqual", &createOpFunction<BytOpcode::OP_GREATERTHANOREQUAL, 2, true, 1,
                                         OpKinds<OpType::Number, OpType::Number>, OpKinds<OpType::Bool>>},
    {"Min", &createOpFunction<BytOpcode::OP_MIN, 2, false, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Max", &createOpFunction<BytOpcode::OP_MAX, 2, false, 1, OpKinds<OpType::Number, OpType::Number>,
                              OpKinds<OpType::Number>>},
    {"Within", &createOpFunction<BytOpcode::OP_WITHIN, 3, true, 1,
                                 OpKinds<OpType::Number, OpType::Number, OpType::Number>, OpKinds<OpType::Bool>>},
    {"Cat", &createOpFunction<BytOpcode::OP_CAT, 2, true, 1, OpKinds<OpType::Bytes, OpType::Bytes>,
                              OpKinds<OpType::Bytes>>},
    {"Split", &createOpFunction<BytOpcode::OP_SPLIT, 2, true, 2, OpKinds<OpType::Bytes, OpType::Number>,
                                OpKinds<OpType::Bytes, OpType::Bytes>>},
    {"NumToBin", &createOpFunction<BytOpcode::OP_NUM2BIN, 2, true, 1, OpKinds<OpType::Number, OpType::Number>,
                                   OpKinds<OpType::Bytes>>},
    {"BinToNum",
     &createOpFunction<BytOpcode::OP_BIN2NUM, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Number>>},
    {"Size", &createOpFunction<BytOpcode::OP_SIZE, 1, false, 1, OpKinds<OpType::Bytes>, OpKinds<OpType::Number>>},
    {"And", &createOpFunction<BytOpcode::OP_BOOLAND, 2, false, 1, OpKinds<OpType::Bool, OpType::Bool>,
                              OpKinds<OpType::Bool>>},
    {"Or", &createOpFunction<BytOpcode::OP_BOOLOR, 2, false, 1, OpKinds<OpType::Bool, OpType::Bool>,
                             OpKinds<OpType::Bool>>},
};

// Second names of opcode functions; every target is a name of opCreators.
const std::unordered_map<std::string, std::string> opFunctionAliases = {
    {"Ripemd160", "Rmd160"},   {"Sha256hash", "Sha256"}, {"Increment", "Inc"},   {"Decrement", "Dec"},
    {"Negate", "Neg"},         {"Absolute", "Abs"},      {"Addition", "Add"},    {"Subtract", "Sub"},
    {"Multiply", "Mul"},       {"Divide", "Div"},        {"Modulo", "Mod"},      {"Leftshift", "Lshift"},
    {"Rightshift", "Rshift"},  {"Require", "EqualVerify"},
};

// ================================================================================================
// Lookup in the order every caller relies on
// ================================================================================================

// The opcode function of a call: the name's own row, or else the row its alias names (followed
// once). A name that has a row of its own but refuses the count is no opcode-function call; it
// does not fall back to an alias.
std::shared_ptr<OpFunction> findOpFunction(const std::string& name, uint32_t argc) {
    // Example: "Require" has no row of its own, its alias names "EqualVerify", and that row's
    // creator receives argc. "Sha1" has its own row and no alias.
    auto row = opCreators.find(name);
    if (row == opCreators.end()) {
        const auto alias = opFunctionAliases.find(name);
        // A name that is in neither table gives nullptr, which tells the caller to try
        // findBuiltinFunction next.
        if (alias == opFunctionAliases.end()) return nullptr;
        // The target is looked up directly in opCreators and never in the alias table again, so an
        // alias pointing to another alias would not resolve.
        row = opCreators.find(alias->second);
        // All fourteen current alias targets have rows, so with these tables this return is never
        // taken.
        if (row == opCreators.end()) return nullptr;
    }
    // Whatever the creator returns for argc is passed back unchanged, including a refusal.
    return row->second(argc);
}

// The builtin of a call, asked only after findOpFunction gave nothing.
std::shared_ptr<BuiltinFunction> findBuiltinFunction(const std::string& name, uint32_t argc) {
    // Builtins have no alias table: only the exact names in buildinCreators resolve, and both an
    // unknown name and a refused count give nullptr.
    const auto row = buildinCreators.find(name);
    return row == buildinCreators.end() ? nullptr : row->second(argc);
}

}  // namespace kav
