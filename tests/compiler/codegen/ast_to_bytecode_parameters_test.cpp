// Parameter flattening and the whole-array registry: the slots and unlocking templates of struct,
// array, nested and struct-array parameters, compound fields found by path, and the split of a whole
// uint64 array, replayed on the name-stack machine against the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/prepared_function.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/symbolic_replay.h"
#include "support/error_of.h"
#include "support/log_capture.h"
#include "support/name_stack_machine.h"

using codegentest::CodegenTest;
using codegentest::compileSource;
using codegentest::ParsedFunction;
using codegentest::pendingInstructions;
using codegentest::PreparedFunction;
using codegentest::spaced;
using codegentest::teachSplit;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

const char* const kStructs =
    "Contract C:\n"
    "    Struct Point:\n"
    "        x: int\n"
    "        y: int\n"
    "    Struct Inner:\n"
    "        a: int\n"
    "    Struct Outer:\n"
    "        inner: Inner\n"
    "        z: hex\n"
    "    Struct Mixed:\n"
    "        a: int\n"
    "        b: hex[2]\n"
    "        v: uint64[2]\n"
    "    Struct Rec:\n"
    "        c: {k: hex20, m: hex4}\n"
    "    Struct Deep:\n"
    "        arr: Rec[1]\n"
    "        o: Outer\n";

std::string withFunction(const std::string& parameters) {
    return codegentest::functionSource(kStructs, parameters, {"1"});
}

class ParametersTest : public CodegenTest {};

TEST_F(ParametersTest, StructAndArrayParametersBecomeOneSlotAndOnePlaceholderPerLeaf) {
    struct Case {
        const char* name;
        const char* parameters;
        Names slots;  // bottom first; the unlocking template lists them in this order
        Names types;
    };
    const Case cases[] = {
        {"struct", "p: Point", {"p.x", "p.y"}, {"int", "int"}},
        {"nested structs depth first", "o: Outer", {"o.inner.a", "o.z"}, {"int", "hex"}},
        {"basic array", "a: int[3]", {"a[0x00]", "a[0x51]", "a[0x52]"}, {"int", "int", "int"}},
        {"uint64 array held whole", "u: uint64[4]", {"u"}, {"uint64[4]"}},
        {"struct array", "ps: Point[2]", {"ps[0x00].x", "ps[0x00].y", "ps[0x51].x", "ps[0x51].y"},
         {"int", "int", "int", "int"}},
        {"array and uint64 fields", "m: Mixed", {"m.a", "m.b[0x00]", "m.b[0x51]", "m.v"},
         {"int", "hex", "hex", "uint64[2]"}},
        {"compound field", "r: Rec", {"r.c"}, {"__compound__"}},
        {"compound field through an array field", "d: Deep", {"d.arr[0x00].c", "d.o.inner.a", "d.o.z"},
         {"__compound__", "int", "hex"}},
        {"empty array", "e: int[0]", {}, {}},
        {"between plain parameters", "n: int, p: Point, a: bool[2], s: sig",
         {"n", "p.x", "p.y", "a[0x00]", "a[0x51]", "s"}, {"int", "int", "int", "bool", "bool", "sig"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedFunction f(withFunction(c.parameters));
        EXPECT_EQ(mainOf(*f.visitor.scope), c.slots);
        std::string unlock;
        for (size_t i = 0; i < c.slots.size(); ++i) {
            unlock += "<" + c.slots[i] + ">";
            const auto& element = f.visitor.scope->stacktop(static_cast<int32_t>(c.slots.size() - 1 - i));
            EXPECT_EQ(element.getType(), c.types[i]) << c.slots[i];
            EXPECT_EQ(element.getData(), c.slots[i]);
            EXPECT_TRUE(f.visitor.scope->symbolExists(c.slots[i])) << c.slots[i];
        }
        EXPECT_EQ(f.unlock(), unlock);
        EXPECT_TRUE(f.generator.instructions().first.empty());
    }
}

TEST_F(ParametersTest, ElementLabelsAreTheShortestPushOfTheIndex) {
    PreparedFunction f(withFunction("a: int[20]"));
    const Names slots = mainOf(*f.visitor.scope);
    ASSERT_EQ(slots.size(), 20u);
    const std::pair<size_t, const char*> labels[] = {
        {0, "a[0x00]"}, {1, "a[0x51]"}, {15, "a[0x5f]"}, {16, "a[0x60]"}, {17, "a[0x0111]"}, {19, "a[0x0113]"},
    };
    for (const auto& [index, label] : labels) {
        EXPECT_EQ(slots[index], label);
        EXPECT_EQ(f.visitor.scope->getArrayElementLabel("a", static_cast<uint32_t>(index)), label);
    }
    const std::string unlock = f.unlock();
    const std::string tail = "<a[0x5f]><a[0x60]><a[0x0111]><a[0x0112]><a[0x0113]>";
    ASSERT_GT(unlock.size(), tail.size());
    EXPECT_EQ(unlock.substr(unlock.size() - tail.size()), tail);
}

TEST_F(ParametersTest, RecordsOfFlattenedParameters) {
    PreparedFunction f(withFunction("p: Point, a: int[2], ps: Point[2], u: uint64[4], m: Mixed"));
    kav::Scope& scope = *f.visitor.scope;

    // The struct parameter is a record of its type with no slot of its own.
    EXPECT_TRUE(scope.symbolExists("p"));
    EXPECT_FALSE(scope.getPos("p", false));
    EXPECT_FALSE(scope.isArraySymbol("p"));

    const auto basic = scope.getArrayInfo("a");
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->elementType, "int");
    EXPECT_EQ(basic->size, 2u);

    // A struct array is one array record; its elements have none.
    const auto structArray = scope.getArrayInfo("ps");
    ASSERT_TRUE(structArray);
    EXPECT_EQ(structArray->elementType, "Point");
    EXPECT_FALSE(scope.symbolExists("ps[0x00]"));

    // uint64 arrays, parameters or fields, are held whole and registered as 4 or 2 elements of 8 bytes.
    EXPECT_FALSE(scope.isArraySymbol("u"));
    EXPECT_EQ(f.visitor.getWholeArrayInfo("u"), (std::pair<unsigned, unsigned>{4, 8}));
    EXPECT_EQ(f.visitor.getWholeArrayInfo("m.v"), (std::pair<unsigned, unsigned>{2, 8}));
    EXPECT_EQ(f.visitor.wholeArrayElements.size(), 2u);

    // A basic array field becomes an array record of its own.
    const auto field = scope.getArrayInfo("m.b");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->elementType, "hex");
}

TEST_F(ParametersTest, CompoundFieldsGetARecordWhereTheirPathLeadsToThem) {
    struct Case {
        const char* parameters;
        const char* slot;
        bool record;
    };
    const Case cases[] = {
        {"r: Rec", "r.c", true},
        // The element of a struct-array parameter is the root of its paths.
        {"rs: Rec[2]", "rs[0x51].c", true},
        // An element of an array field of structs goes on in that field's struct.
        {"d: Deep", "d.arr[0x00].c", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        testsupport::LogCapture log;
        PreparedFunction f(withFunction(c.parameters));
        ASSERT_TRUE(f.visitor.scope->getPos(c.slot, false));
        EXPECT_EQ(f.visitor.scope->isCompoundTypeSymbol(c.slot), c.record);
        const auto warnings = log.messages("WARNING");
        const std::string missing = std::string("Could not find compound type field definition for: ") + c.slot;
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), missing), c.record ? 0 : 1);
        if (c.record) {
            const auto record = f.visitor.scope->getCompoundTypeInfo(c.slot);
            ASSERT_TRUE(record);
            EXPECT_TRUE(record->fromParameter);
            EXPECT_FALSE(record->splitted);
            ASSERT_EQ(record->fields.size(), 2u);
            EXPECT_EQ(record->fields[0].name, "k");
            EXPECT_EQ(record->fields[0].byteSize, 20u);
            EXPECT_EQ(record->fields[1].name, "m");
            EXPECT_EQ(record->fields[1].byteSize, 4u);
        }
    }
}

TEST_F(ParametersTest, CompoundFieldByPath) {
    PreparedFunction f(withFunction("n: int"));
    const StructTable& table = f.visitor.structs;
    struct Case {
        const char* path;
        const char* rootType;
        const char* rootName;
        bool found;
    };
    const Case cases[] = {
        {"r.c", "Rec", "r", true},
        {"d.arr", "Deep", "d", false},         // an array field, not compound
        {"d.arr[0x00].c", "Deep", "d", true},   // an element of the struct array field arr
        {"d.arr.c", "Deep", "d", false},        // an array field walked into without an element
        {"d.o[0x00].z", "Deep", "d", false},    // an element of a field that is no array
        {"d.o.z", "Deep", "d", false},          // found, but not compound
        {"d.o.inner.a", "Deep", "d", false},
        {"q.c", "Rec", "r", false},             // another root
        {"rr.c", "Rec", "r", false},
        {"r.", "Rec", "r", false},              // nothing after the root
        {"r.c", "Nope", "r", false},
        {"r.c.k", "Rec", "r", false},           // a compound field is no struct to walk into
    };
    for (const auto& c : cases) {
        const StructFieldType* field = findCompoundTypeFieldInPath(c.path, c.rootType, c.rootName, table);
        EXPECT_EQ(field != nullptr, c.found) << c.path;
        if (field != nullptr) {
            EXPECT_TRUE(field->isCompound);
        }
    }
}

TEST_F(ParametersTest, SlotListsOfStructTypes) {
    PreparedFunction f(withFunction("n: int"));
    using Slots = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(f.visitor.getStructFieldsExpanded("Mixed", "p", f.visitor.structs),
              (Slots{{"p.a", "int"}, {"p.b[0x00]", "hex"}, {"p.b[0x51]", "hex"}, {"p.v", "uint64[2]"}}));
    // An empty prefix gives the names relative to a value.
    EXPECT_EQ(f.visitor.getStructFieldsExpanded("Outer", "", f.visitor.structs),
              (Slots{{".inner.a", "int"}, {".z", "hex"}}));
    // Asking twice is harmless: the array fields are declared once.
    EXPECT_EQ(f.visitor.getStructFieldsExpanded("Mixed", "p", f.visitor.structs).size(), 4u);
    EXPECT_TRUE(f.visitor.scope->isArraySymbol("p.b"));

    testsupport::LogCapture log;
    EXPECT_TRUE(f.visitor.getStructFieldsExpanded("Nope", "p", f.visitor.structs).empty());
    EXPECT_EQ(log.messages("ERROR"), Names{"Struct 'Nope' not found in definitions"});

    // A struct parameter of such a type is only its record: no slot, no placeholder.
    const size_t slots = f.visitor.scope->size();
    f.visitor.expandStructParameter("q", "Nope", f.visitor.structs);
    EXPECT_EQ(f.visitor.scope->size(), slots);
    EXPECT_TRUE(f.visitor.scope->symbolExists("q"));
}

TEST_F(ParametersTest, AnArrayTypeThatIsNotTNIsReportedAndStopsGeneration) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    const std::string message = "Invalid array type format: int[x]";
    EXPECT_EQ(testsupport::errorOf([&] {
                  visitor.expandArrayParameter("a", "int[x]", visitor.structs, SourceLocation("", 3, 9, 1));
              }),
              message);
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
    EXPECT_EQ(records[0].message, message);
    EXPECT_EQ(records[0].suggestion, "Array type must be in format 'type[size]'");
    EXPECT_EQ(records[0].location.line, 3);
    EXPECT_TRUE(visitor.scope->empty());
}

// A parameter with more leaves than the modelled stack can hold is refused at its function, at once,
// without making a record for each of its elements first.
TEST_F(ParametersTest, ParametersTooLargeForTheModelFailAtOnce) {
    const std::string structs =
        std::string(kStructs) + "    Struct Huge:\n        n: int\n        all: Point[20000]\n";
    const struct {
        const char* parameters;
        const char* refused;
    } cases[] = {{"ps: Point[20000]", "ps"}, {"h: Huge", "h"}, {"hs: Huge[3]", "hs"}, {"n: int, b: bool[31250]", "b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        codegentest::resetCodegenState();
        ParsedFunction f(codegentest::functionSource(structs, c.parameters, {"1"}));
        EXPECT_EQ(testsupport::errorOf([&] { f.visitor.visit(*f.function); }),
                  std::string("parameter '") + c.refused +
                      "' does not fit on the stack: its values and those before it take more than the 1000000 bytes "
                      "the stack holds");
        EXPECT_LE(f.visitor.scope->current.symbols.size(), 2u);
    }
    // A large array that fits is laid out in full.
    PreparedFunction f(withFunction("a: int[1000]"));
    EXPECT_EQ(f.visitor.scope->size(), 1000u);
}

// Structs whose fields share a struct type, nested forty levels deep: the leaves are counted once per
// struct, so a parameter of the deepest one is refused at once instead of after 2^40 steps, and a
// shallower one that fits is laid out leaf by leaf.
TEST_F(ParametersTest, SharedStructFieldsAreCountedOncePerStruct) {
    std::string structs = "Contract C:\n    Struct S0:\n        a: int\n        b: int\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string inner = "S" + std::to_string(i - 1);
        structs += "    Struct S" + std::to_string(i) + ":\n        a: " + inner + "\n        b: " + inner + "\n";
    }
    const struct {
        const char* parameters;
        size_t slots;  // 0: refused
    } cases[] = {{"d: S40", 0}, {"ds: S30[2]", 0}, {"d: S9", 1024}, {"ds: S3[3]", 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        codegentest::resetCodegenState();
        ParsedFunction f(structs + "    def f(" + c.parameters + "):\n        1\n");
        if (c.slots == 0) {
            EXPECT_EQ(testsupport::errorOf([&] { f.visitor.visit(*f.function); }),
                      std::string("parameter '") + (c.parameters[1] == 's' ? "ds" : "d") +
                          "' does not fit on the stack: its values and those before it take more than the 1000000 "
                          "bytes the stack holds");
            continue;
        }
        f.visitor.visit(*f.function);
        EXPECT_EQ(f.visitor.scope->size(), c.slots);
    }
    // The count itself, as the other callers get it.
    const auto ast = codegentest::parseSource(structs + "    def f(k: int):\n        1\n");
    ASSERT_TRUE(ast);
    CollectSymbolsVisitor names;
    names.checkUniqueness(*ast);
    EXPECT_EQ(structLeafCount(names.getStructs(), "S12"), 8192u);
    EXPECT_EQ(structLeafCount(names.getStructs(), "S40"), uint64_t{1} << 40);  // the cap
}

// ---------------------------------------------------------------------------------------------
// The whole-array registry

class WholeArrayTest : public CodegenTest {
protected:
    WholeArrayTest() : visitor(generator, "") {}

    // Slots bottom first, as parameters would leave them.
    void lay(const Names& names) {
        for (const auto& name : names) visitor.scope->push(name, "", name);
    }

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
};

TEST_F(WholeArrayTest, RegistrationKeepsTheLatestNumbers) {
    EXPECT_FALSE(visitor.isWholeArrayElement("u"));
    EXPECT_FALSE(visitor.getWholeArrayInfo("u"));
    visitor.registerWholeArrayElement("u", 4, 8);
    visitor.registerWholeArrayElement("u", 6, 8);
    EXPECT_TRUE(visitor.isWholeArrayElement("u"));
    EXPECT_EQ(visitor.getWholeArrayInfo("u"), (std::pair<unsigned, unsigned>{6, 8}));
    visitor.unregisterWholeArrayElement("u");
    visitor.unregisterWholeArrayElement("u");  // nothing left to remove
    EXPECT_FALSE(visitor.isWholeArrayElement("u"));
}

// The split brings the array to the top, cuts it into its elements (element 0 deepest) and leaves
// one slot per element; the script, replayed from the model's starting slots, ends where the model does.
TEST_F(WholeArrayTest, SplitAtEveryDepthAndForOneElement) {
    struct Case {
        const char* name;
        Names before;
        unsigned count;
        const char* script;
        Names after;
    };
    const Case cases[] = {
        {"depth 0", {"a", "u"}, 4, "58 7f 58 7f 58 7f", {"a", "u[0x00]", "u[0x51]", "u[0x52]", "u[0x53]"}},
        {"depth 1", {"u", "a"}, 3, "7c 58 7f 58 7f", {"a", "u[0x00]", "u[0x51]", "u[0x52]"}},
        {"depth 2", {"u", "a", "b"}, 2, "7b 58 7f", {"a", "b", "u[0x00]", "u[0x51]"}},
        {"depth 5", {"u", "a", "b", "c", "d", "e"}, 2, "55 7a 58 7f", {"a", "b", "c", "d", "e", "u[0x00]", "u[0x51]"}},
        {"one element", {"u", "a"}, 1, "7c", {"a", "u[0x00]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::resetCodegenState();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const auto& name : c.before) v.scope->push(name, "", name);
        v.registerWholeArrayElement("u", c.count, 8);

        v.splitWholeArrayElement("u");
        const auto emitted = pendingInstructions(gen);
        EXPECT_EQ(spaced(emitted), c.script);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        EXPECT_FALSE(v.isWholeArrayElement("u"));
        EXPECT_TRUE(v.scope->isArraySymbol("u"));
        for (unsigned i = 0; i < c.count; ++i) {
            const std::string label = v.scope->getArrayElementLabel("u", i);
            const auto depth = v.scope->getPos(label, false);
            ASSERT_TRUE(depth) << label;
            EXPECT_EQ(v.scope->stacktop(static_cast<int32_t>(*depth)).getType(), "uint64");
        }

        std::vector<std::pair<std::string, int64_t>> pieces;
        for (unsigned i = 0; i < c.count; ++i) pieces.emplace_back(v.scope->getArrayElementLabel("u", i), 8);
        NameStackMachine machine(c.before);
        teachSplit(machine, {{"u", pieces}});
        machine.run(codegentest::joined(emitted));
        // A single element is not cut: the whole slot is the element.
        if (c.count == 1) {
            std::replace(machine.main.begin(), machine.main.end(), std::string("u"), std::string("u[0x00]"));
        }
        EXPECT_EQ(machine.main, c.after);
    }
}

TEST_F(WholeArrayTest, SplitFailuresOnlyLog) {
    struct Case {
        const char* name;
        bool registered;
        const char* error;
    };
    const Case cases[] = {
        {"not registered", false, "Cannot split non-whole array element: u"},
        {"registered but not on the main stack", true, "Array element not found in stack: u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::resetCodegenState();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.scope->push("a", "", "a");
        if (c.registered) v.registerWholeArrayElement("u", 4, 8);
        testsupport::LogCapture log;
        v.splitWholeArrayElement("u");
        EXPECT_TRUE(pendingInstructions(gen).empty());
        EXPECT_EQ(mainOf(*v.scope), Names{"a"});
        EXPECT_EQ(log.messages("ERROR"), Names{c.error});
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
        EXPECT_EQ(v.isWholeArrayElement("u"), c.registered);
    }
}

// A uint64 array parameter, or such a field of a struct parameter, has a plain record until its
// first element is read; the split turns that record into the array's, so index access finds it.
TEST_F(WholeArrayTest, ElementsOfParametersHeldWholeCanBeIndexed) {
    struct Case {
        const char* name;
        const char* parameters;
        const char* expression;
        const char* array;
        unsigned count;
        const char* script;  // the split, then the statement dropping the element it read
        Names after;
    };
    const Case cases[] = {
        {"parameter", "u: uint64[4]", "u[2]", "u", 4, "58 7f 58 7f 58 7f 7c 75", {"u[0x00]", "u[0x51]", "u[0x53]"}},
        {"parameter below another", "u: uint64[2], n: int", "u[0]", "u", 2, "7c 58 7f 7c 75", {"n", "u[0x51]"}},
        {"struct field", "m: Mixed", "m.v[1]", "m.v", 2, "58 7f 75",
         {"m.a", "m.b[0x00]", "m.b[0x51]", "m.v[0x00]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(codegentest::functionSource(kStructs, c.parameters, {c.expression}));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);

        // Replayed from the unlocking script's slots.
        std::vector<std::pair<std::string, int64_t>> pieces;
        for (unsigned i = 0; i < c.count; ++i) {
            pieces.emplace_back(std::string(c.array) + "[" + kav::numberToScriptHex(i) + "]", 8);
        }
        NameStackMachine machine(codegentest::unlockSlots(result));
        teachSplit(machine, {{c.array, pieces}});
        machine.run(result.script().empty() ? "" : codegentest::joined(result.instructions));
        EXPECT_EQ(machine.main, c.after);
    }
}

// A value cut into pieces and then used whole is joined again where it is used: the pieces in order,
// whatever else lies between them, and what a piece was written with after the cut.
TEST_F(WholeArrayTest, CutValuesUsedWholeAreJoinedWhereUsed) {
    const codegentest::CompiledCase cases[] = {
        {"bound to a name, read whole beside a clone of a piece", "u: uint64[2]",
         {"d: auto = u[0].Clone()", "x: auto = u", "Return Cat(x, d)"}, "58 7f 78 7b 7b 7e 7c 7e 6a",
         "u[:8]|u[8:]|u[:8]"},
        {"returned whole, the pieces lying in order on top", "u: uint64[3]",
         {"e: auto = u[1].Clone()", "Delete(e)", "Return u"}, "58 7f 58 7f 78 75 7e 7e 6a",
         "u[:8]|u[8:][:8]|u[8:][8:]"},
        {"a piece written after the cut", "u: uint64[2], y: hex",
         {"u[1] = y", "Return Size(u)"}, "7c 58 7f 75 78 7e 82 6a", "size(u[:8]|y)"},
        {"a struct field given to a builtin", "m: Mixed",
         {"d: auto = m.v[1].Clone()", "Return Cat(d, m.v)"}, "58 7f 76 7b 7b 7e 7e 6a",
         "m.v[8:]|m.v[:8]|m.v[8:]"},
        {"an inline record field", "r: Rec", {"d: auto = r.c.m.Clone()", "Return Cat(r.c, d)"},
         "0114 7f 76 7b 7b 7e 7c 7e 6a", "r.c[:20]|r.c[20:]|r.c[20:]"},
        {"an inline record field copied whole, its copy's field read", "r: Rec, w: hex",
         {"c: auto = r.c.Clone()", "Return Cat(c.m, w)"}, "78 0114 7f 7b 7e 6a", "r.c[20:]|w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codegentest::expectCompiledAndReplayed(compileSource(codegentest::functionSource(kStructs, c.parameters,
                                                                                          c.statements)),
                                               c.script, c.returned);
    }
}

}  // namespace
