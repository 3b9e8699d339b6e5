// Choosing what to debug and entering the initial parameter values: the dialogue's exact texts in
// both languages, the value grammar, the selection loop and the expansion of struct parameters.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/cli/debugger_startup.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/stacks/stack_state.h"
#include "debugger/info/debug_info.h"

using qel_debug::DebugInfo;
using qel_debug::FunctionDebugInfo;
using qel_debug::StackState;
using qel_debug::StructLeaves;
using qel_debug::VariableDebugInfo;
using Json = nlohmann::json;

namespace {

// The compressed public key of private key 1, as a pay-to-public-key-hash address and its hash.
const char* const kAddress = "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH";
// The address cases expect the element to be the byte 0x14 followed by these 20 bytes; 0x14 equals
// that 20-byte length. The checksum case changes only the address's last character.
const char* const kAddressHash = "751e76e8199196d454941c45d1b3a323f1433bd6";

// Printed once after each parameter header, including struct and array headers but not before each
// leaf's prompt. The dialogue tests build their expected output by joining these texts, so any
// change to the printed wording must be made here as well.
const char* const kFormatsZh =
    "支持的输入格式:\n"
    "  - 整数: 42, -100, 0x1a (十六进制)\n"
    "  - 十六进制字节: 0x1234abcd\n"
    "  - 字符串: \"hello\" (用引号包围)\n"
    "  - 默认值: (直接回车使用类型默认值)\n";

// Used when the dialogue runs in English. The value confirmations ("已设置", "使用默认值") stay in Chinese
// even then, as OneFunctionInEnglish expects.
const char* const kFormatsEn =
    "Supported input formats:\n"
    "  - Integer: 42, -100, 0x1a (hex)\n"
    "  - Hex bytes: 0x1234abcd\n"
    "  - String: \"hello\" (quoted)\n"
    "  - Default: (press Enter to use default)\n";

// One declared parameter for Record::function. The type is free text: the dialogue alone decides
// whether it names a struct, an array or a plain value.
struct Param {
    const char* name;
    const char* type;
};

// Builds a DebugInfo by chaining function calls. The tests then read or change entries through
// info->functions.at(name), so functions are keyed by name, and the dialogue lists them in name
// order.
class Record {
public:
    std::shared_ptr<DebugInfo> info = std::make_shared<DebugInfo>();

    // Marks every parameter as a parameter and keeps the given order, which is the template order
    // the pushes follow. Returns *this so that calls can be chained.
    Record& function(const std::string& name, bool isPublic, uint32_t startPC, uint32_t endPC,
                     std::vector<Param> params = {}) {
        FunctionDebugInfo f;
        f.name = name;
        f.isPublic = isPublic;
        f.startPC = startPC;
        f.endPC = endPC;
        for (const Param& p : params) {
            VariableDebugInfo v;
            v.name = p.name;
            v.type = p.type;
            v.isParameter = true;
            f.parameters.push_back(v);
        }
        info->addFunction(f);
        return *this;
    }
};

// startPC and endPC start at 99, a value no case sets, so NoFunctionInformation can tell that they
// were never written.
struct Dialogue {
    bool result = false;
    uint32_t startPC = 99;
    uint32_t endPC = 99;
    StackState stack;
    std::string out;
    std::string err;
};

// Runs promptForFunctionParameters on in-memory streams. Each line of answers is one reply, and
// running out of answers acts as end of input. Without structs, struct-typed parameters are asked
// as a single value.
Dialogue talk(const std::shared_ptr<DebugInfo>& info, const std::string& answers, bool english = false,
              const Json* structs = nullptr) {
    Dialogue d;
    std::istringstream in(answers);
    std::ostringstream out;
    std::ostringstream err;
    // The range is returned through pointers to the Dialogue's fields. The last test shows that
    // both pointers may be null.
    d.result = qel_debug::promptForFunctionParameters(info, d.stack, structs, &d.startPC, &d.endPC, english, in, out,
                                                      err);
    d.out = out.str();
    d.err = err.str();
    return d;
}

// Lists the stack bottom first, without the 0x prefix. An empty element, such as a caller's value
// stood in for, gives "".
std::vector<std::string> hexOf(const StackState& stack) {
    std::vector<std::string> values;
    for (const auto& e : stack.elements) values.push_back(e.toHexString());
    return values;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Public f(a: int, b: int) over pcs [0, 3) and g() over [3, 5).
std::shared_ptr<DebugInfo> twoPublicFunctions() {
    // The dialogue lists these as [1] f and [2] g. Choosing g gives startPC 3 and endPC 5.
    Record r;
    r.function("f", true, 0, 3, {{"a", "int"}, {"b", "int"}}).function("g", true, 3, 5);
    return r.info;
}

// Parsed once and kept. Bag mixes well-formed arrays with malformed counts, a field without a type
// and a bare 7; PathsAndArrays expects the last two to give no leaf at all.
const Json& vaultStructs() {
    static const Json structs = Json::parse(R"([
        {"name": "Point", "type": "struct", "fields": [{"name": "x", "type": "int"}, {"name": "y", "type": "int"}]},
        {"name": "Pair", "type": "struct", "fields": [{"name": "a", "type": "int"}, {"name": "b", "type": "Point"}]},
        {"name": "Bag", "type": "struct", "fields": [
            {"name": "items", "type": "int[3]"}, {"name": "corners", "type": "Point[2]"},
            {"name": "none", "type": "int[0]"}, {"name": "odd", "type": "int[x]"}, {"name": "open", "type": "int[2"},
            {"name": "lead", "type": "[2]"}, {"name": "signed", "type": "int[+2]"}, {"name": "huge", "type": "int[4294967296]"},
            {"name": "padded", "type": "hex[0000000000002]"}, {"name": "zeros", "type": "int[000]"},
            {"name": "blank", "type": "int[ 2]"}, {"name": "wide", "type": "uint64[2]"}, {"name": "junk"}, 7]}
    ])");
    return structs;
}

}  // namespace

// parseOneInput turns one reply into the element's bytes, writes the confirmation to out and any
// warning to err. On every warning it falls back to the default single zero byte.
TEST(ParameterValues, Grammar) {
    struct Case {
        const char* what;
        std::string value;
        const char* type;
        std::string bytes;  // hex of the element
        std::string out;
        std::string err;
    };
    // Printed both for an empty reply and after every warning. That is why the failing cases
    // expect setZero in out together with a warning in err.
    const std::string setZero = "  使用默认值: 0x00\n";
    const std::string unreadable = "警告: 无法解析输入，使用默认值\n";
    const std::string badAddress = "警告: 地址格式无效，使用默认值\n";
    const std::string badHex = "警告: 无效的十六进制格式，使用默认值\n";
    // The byte 0x14 followed by the hash, the element both address cases expect.
    const std::string addressBytes = std::string("14") + kAddressHash;
    const std::string addressLine = "  已设置: 0x" + addressBytes + " (address -> pubkeyhash)\n";
    // The number cases encode little-endian bytes with the sign in the top bit of the last byte.
    // For example, -1 gives 0x81, and 128 gives 80 00 because 0x80 alone would read as negative.
    // The value 2^63 negated gives seven zero bytes, then 80, then a sign byte 80. A value of zero
    // gives the empty element.
    const Case cases[] = {
        {"empty answer is the default", "", "int", "00", setZero, ""},
        {"default whatever the type", "", "string", "00", setZero, ""},
        {"decimal", "42", "int", "2a", "  已设置: 0x2a\n", ""},
        {"negative decimal", "-1", "int", "81", "  已设置: 0x81\n", ""},
        {"zero is the empty element", "0", "int", "", "  已设置: 0x\n", ""},
        {"sign bit needs a byte", "128", "int", "8000", "  已设置: 0x8000\n", ""},
        {"most negative", "-9223372036854775808", "int", "000000000000008080",
         "  已设置: 0x000000000000008080\n", ""},
        {"one digit", "7", "int", "07", "  已设置: 0x07\n", ""},
        {"digits then letters are no number", "12abc", "int", "00", setZero, unreadable},
        {"a fraction is no integer", "1.5", "int", "00", setZero, unreadable},
        {"an exponent is no integer", "1e3", "int", "00", setZero, unreadable},
        {"a lone sign", "-", "int", "00", setZero, unreadable},
        {"a sign apart from its digits", "- 5", "int", "00", setZero, unreadable},
        {"a plus sign", "+5", "int", "05", "  已设置: 0x05\n", ""},
        {"a line's carriage return after the digits", "5\r", "int", "05", "  已设置: 0x05\n", ""},
        {"hex bytes", "0x1234abcd", "hex", "1234abcd", "  已设置: 0x1234abcd\n", ""},
        {"hex number", "0x1a", "int", "1a", "  已设置: 0x1a\n", ""},
        {"upper-case prefix", "0X0A", "int", "0a", "  已设置: 0x0a\n", ""},
        {"bare prefix", "0x", "hex", "", "  已设置: 0x\n", ""},
        {"odd digit count gets a leading zero", "0x1a2", "hex", "01a2", "  已设置: 0x01a2\n", ""},
        {"blanks between hex digits", "0x12 34", "hex", "1234", "  已设置: 0x1234\n", ""},
        {"no hex digits", "0xZZ", "hex", "00", setZero, badHex},
        {"hex digits then letters", "0x12zz", "int", "00", setZero, badHex},
        {"a decimal point in hex", "0x1.5", "int", "00", setZero, badHex},
        {"bad hex for an address", "0xabcg", "address", "00", setZero, badHex},
        {"quoted text", "\"hello\"", "string", "68656c6c6f", "  已设置: 0x68656c6c6f\n", ""},
        {"quoted text without escapes", "\"a\\n\"", "string", "615c6e", "  已设置: 0x615c6e\n", ""},
        {"empty quotes", "\"\"", "string", "", "  已设置: 0x\n", ""},
        {"quoted digits stay text", "\"42\"", "int", "3432", "  已设置: 0x3432\n", ""},
        {"unquoted word", "hello", "int", "00", setZero, unreadable},
        {"no booleans", "true", "bool", "00", setZero, unreadable},
        {"one letter", "a", "int", "00", setZero, unreadable},
        {"one quote", "\"", "string", "00", setZero, unreadable},
        {"beyond 64 bits", "9223372036854775808", "int", "00", setZero, unreadable},
        {"address", kAddress, "address", addressBytes, addressLine, ""},
        {"quoted address", std::string("\"") + kAddress + "\"", "Address", addressBytes, addressLine, ""},
        {"address with a wrong checksum", "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMJ", "address", "00", setZero, badAddress},
        {"not an address", "hello", "address", "00", setZero, badAddress},
        {"one-character address", "1", "address", "00", setZero, badAddress},
        {"empty quoted address", "\"\"", "address", "00", setZero, badAddress},
        {"hex for an address is not decoded", "0xabcd", "address", "abcd", "  已设置: 0xabcd\n", ""},
        {"address type is case-sensitive: an address for ADDRESS is no number", kAddress, "ADDRESS", "00", setZero,
         unreadable},
    };
    // Fresh streams for every case, so each case's out and err hold only its own text.
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        const auto bytes = qel_debug::parseOneInput(c.value, c.type, out, err);
        EXPECT_EQ(qel_debug::StackElement(bytes).toHexString(), c.bytes) << c.what;
        EXPECT_EQ(out.str(), c.out) << c.what;
        EXPECT_EQ(err.str(), c.err) << c.what;
    }
    // A type name the value cases never use still defaults to one zero byte, like int and string
    // do.
    EXPECT_EQ(qel_debug::getDefaultValueForType("sha256").toHexString(true), "0x00");
}

// An empty first reply picks the whole script. Then every public function is asked in list order,
// and g, which has no parameters, is only announced.
TEST(ParameterDialogue, WholeScriptAsksEveryPublicFunctionInChinese) {
    const Dialogue d = talk(twoPublicFunctions(), "\n5\n0x0a\n");
    const std::string expected = std::string(
        "\n=====================================\n"
        "可调试的函数列表:\n"
        "=====================================\n"
        "[1] f (public, 2 个参数)\n"
        "[2] g (public, 0 个参数)\n"
        "\n请选择要调试的函数 (输入编号 1-2, 或直接回车跳过): "
        "\n未选择特定函数，将调试整个代码文件。\n"
        "需要为所有公有函数提供参数初始值。\n"
        "\n=====================================\n"
        "找到 2 个公有函数\n"
        "=====================================\n"
        "\n----- 函数: f -----\n"
        "需要为 2 个参数提供初始值:\n"
        "\n参数 1/2: a (类型: int)\n") +
        kFormatsZh +
        "请输入值: "
        "  已设置: 0x05\n"
        "\n参数 2/2: b (类型: int)\n" +
        kFormatsZh +
        "请输入值: "
        "  已设置: 0x0a\n"
        "\n----- 函数: g -----\n"
        "该函数没有参数，跳过。\n"
        "\n=====================================\n"
        "已将 2 个参数压入主栈\n"
        "将按 m_pc 顺序调试整个代码文件\n"
        "=====================================\n";
    // Compared whole, so any change to spacing, separators or wording in the dialogue breaks this.
    EXPECT_EQ(d.out, expected);
    EXPECT_EQ(d.err, "");
    EXPECT_TRUE(d.result);
    EXPECT_EQ(d.startPC, 0u);
    // The whole script is reported as the range 0 to 0. ExecutionRangeChoice shows that
    // applyExecutionRange reads this as the full instruction list.
    EXPECT_EQ(d.endPC, 0u);
    EXPECT_EQ(hexOf(d.stack), (std::vector<std::string>{"05", "0a"}));  // first entered deepest
}

// Run whole, the lock executes the function whose code comes first, on the values on top: each
// function's values are pushed in its template's order, the first function's on top and each later
// one's below the one before, whatever order the dialogue asked them in (by name).
TEST(ParameterDialogue, WholeScriptPushesTheFirstFunctionsValuesOnTop) {
    struct Function {
        const char* name;
        uint32_t startPC;
        uint32_t endPC;
        std::vector<Param> params;
    };
    struct Case {
        const char* what;
        std::vector<Function> functions;
        std::string answers;              // in the order asked: by name
        std::vector<std::string> stack;   // bottom first
    };
    // Worked example from the second case: the replies go to a:x=1, b:y1=2, y2=3 and c:z=4. By
    // code order, b at pc 0 lies on top, c at 3 below it and a at 6 deepest. Each function pushes
    // in template order, so reading from the bottom gives 01, 04, 02, 03. In the third case, the
    // private _p is never asked.
    const Case cases[] = {
        {"two functions, the first in code also first by name",
         {{"one", 0, 3, {{"a", "int"}}}, {"two", 3, 6, {{"b", "int"}}}}, "\n1\n2\n", {"02", "01"}},
        {"three functions whose code order differs from their names' order",
         {{"a", 6, 9, {{"x", "int"}}}, {"b", 0, 3, {{"y1", "int"}, {"y2", "int"}}}, {"c", 3, 6, {{"z", "int"}}}},
         "\n1\n2\n3\n4\n", {"01", "04", "02", "03"}},
        {"a function without parameters and a private one between them",
         {{"_p", 2, 3, {{"v", "int"}}}, {"f", 0, 3, {{"m", "int"}, {"n", "int"}}}, {"g", 3, 4, {}},
          {"h", 4, 6, {{"k", "int"}}}},
         "\n5\n6\n7\n", {"07", "05", "06"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        // The public flag is taken from the name, so the private functions here are exactly those
        // whose names start with '_'.
        for (const Function& f : c.functions) r.function(f.name, f.name[0] != '_', f.startPC, f.endPC, f.params);
        const Dialogue d = talk(r.info, c.answers);
        EXPECT_TRUE(d.result);
        EXPECT_EQ(hexOf(d.stack), c.stack);
        // The printed count must equal the number of elements actually on the stack.
        const std::string pushed = "已将 " + std::to_string(c.stack.size()) + " 个参数压入主栈\n";
        EXPECT_TRUE(contains(d.out, pushed)) << d.out;
    }
}

TEST(ParameterDialogue, OneFunctionInEnglish) {
    Record r;
    // Listed by name, _helper comes first, because '_' sorts before lower-case letters. The reply
    // "2" therefore chooses spend, and spend's range 0 to 6 becomes the execution range.
    r.function("_helper", false, 2, 4, {{"x", "int"}}).function("spend", true, 0, 6, {{"sig", "sig"}, {"to", "address"}});
    const Dialogue d = talk(r.info, "2\n0xab\n" + std::string(kAddress) + "\n", true);
    const std::string expected = std::string(
        "\n=====================================\n"
        "Functions available for debugging:\n"
        "=====================================\n"
        "[1] _helper (private, 1 param(s))\n"
        "[2] spend (public, 2 param(s))\n"
        "\nPlease select function to debug (enter index 1-2, or press Enter to skip): "
        "\n=====================================\n"
        "Debug function: spend (public)\n"
        "You need to provide initial values for the following params:\n"
        "=====================================\n"
        "\nParam 1/2: sig (type: sig)\n") +
        kFormatsEn +
        "Enter value: "
        "  已设置: 0xab\n"
        "\nParam 2/2: to (type: address)\n" +
        kFormatsEn +
        "Enter value: "
        "  已设置: 0x14" + kAddressHash + " (address -> pubkeyhash)\n"
        "\n=====================================\n"
        "2 parameter(s) pushed to main stack\n"
        "=====================================\n";
    EXPECT_EQ(d.out, expected);
    EXPECT_EQ(d.err, "");
    EXPECT_TRUE(d.result);
    EXPECT_EQ(d.startPC, 0u);
    EXPECT_EQ(d.endPC, 6u);
    EXPECT_EQ(hexOf(d.stack), (std::vector<std::string>{"ab", std::string("14") + kAddressHash}));
}

// Choosing g still sets the range to g's code [3, 5). With no values to push, the result is false
// and the stack stays empty.
TEST(ParameterDialogue, FunctionWithoutParametersSetsItsRangeOnly) {
    for (const bool english : {false, true}) {
        const Dialogue d = talk(twoPublicFunctions(), "2\n", english);
        EXPECT_FALSE(d.result);
        EXPECT_EQ(d.startPC, 3u);
        EXPECT_EQ(d.endPC, 5u);
        EXPECT_TRUE(d.stack.elements.empty());
        const std::string tail = english ? "\nFunction g has no parameters, no initial values needed.\n"
                                         : "\n函数 g 没有参数，无需输入初始值。\n";
        ASSERT_GE(d.out.size(), tail.size());
        EXPECT_EQ(d.out.substr(d.out.size() - tail.size()), tail) << d.out;
    }
}

// Every rejected reply prints one error and one re-prompt. An empty reply or end of input ends the
// loop with the whole script.
TEST(ParameterDialogue, SelectionIsAskedAgainUntilValidOrEmpty) {
    struct Case {
        const char* what;
        bool english;
        std::string answers;
        std::string err;
        size_t reprompts;
        uint32_t startPC;  // 3 when g (entry 2) was chosen, 0 for the whole script
    };
    const std::string badNumberZh = "错误: 无效的输入格式，请输入数字或直接回车\n";
    const std::string badChoiceZh = "错误: 无效的选择，请输入 1-2 之间的编号，或直接回车跳过\n";
    const std::string badNumberEn = "Error: invalid input, please enter a number or press Enter\n";
    const std::string badChoiceEn = "Error: invalid selection, please enter a number between 1 and 2, or press Enter to skip\n";
    // "-1" is read as an unsigned number that wraps, so it fails as an out-of-range choice, not as
    // a malformed number. A number beyond 64 bits fails as malformed. "2abc" is accepted as 2 from
    // its leading digits. In the first case, three errors come before it is accepted.
    const Case cases[] = {
        {"zero, past the end, a word, then leading digits", false, "0\n3\nabc\n2abc\n",
         badChoiceZh + badChoiceZh + badNumberZh, 3, 3},
        {"a minus sign wraps to a huge number", false, "-1\n2\n", badChoiceZh, 1, 3},
        {"beyond 64 bits", false, "99999999999999999999\n2\n", badNumberZh, 1, 3},
        {"blanks and tabs around the number", false, " \t2\t \n", "", 0, 3},
        {"empty after an error is the whole script", false, "x\n\n", badNumberZh, 1, 0},
        {"end of input after an error is the whole script", false, "7", badChoiceZh, 1, 0},
        {"English texts", true, "0\nabc\n2\n", badChoiceEn + badNumberEn, 2, 3},
    };
    for (const Case& c : cases) {
        const Dialogue d = talk(twoPublicFunctions(), c.answers, c.english);
        // Only the start of err is compared, so text the dialogue writes after the selection does
        // not affect these cases.
        EXPECT_EQ(d.err.substr(0, c.err.size()), c.err) << c.what;
        const std::string reprompt = c.english ? "Please re-select function to debug (index 1-2, or press Enter): "
                                               : "请重新选择要调试的函数 (输入编号 1-2, 或直接回车): ";
        size_t count = 0;
        // Counts each re-prompt, searching on from one character past the last match, so the count
        // should equal the number of rejected replies.
        for (size_t at = d.out.find(reprompt); at != std::string::npos; at = d.out.find(reprompt, at + 1)) ++count;
        EXPECT_EQ(count, c.reprompts) << c.what;
        EXPECT_EQ(d.startPC, c.startPC) << c.what;
    }
}

// A private function runs the code of the copy its record keeps, given its values where that copy's
// call brought them; where that copy emits nothing, another copy's code; with no code at all it cannot
// be chosen.
TEST(ParameterDialogue, APrivateFunctionRunsACopyWithCodeOnItsValuesWhereTheCallPutThem) {
    // The cases show that startPC and endPC are both 0 after an empty reply and 0 to 9 for spend.
    // The copy at [5, 7) supplies _empty's range because its own record's range [8, 8) is empty.
    struct Case {
        const char* what;
        bool english;
        std::string answers;
        std::string err;
        uint32_t startPC, endPC;
        std::vector<std::string> stack;  // bottom first
    };
    const std::string noCodeEn =
        "Error: function _none emits no code of its own (every call of it inlines nothing): choose another "
        "function, or press Enter\n";
    const std::string noCodeZh =
        "错误: 函数 _none 没有自己的代码（它的每次调用都不内联任何指令）：请选择其他函数，或直接回车\n";
    // Listed by name: [1] _empty, [2] _moved, [3] _none, [4] spend. Choosing _none prints the
    // error and asks again. In the first case, the next reply 4 picks spend; in the second case,
    // an empty reply picks the whole script.
    const Case cases[] = {
        {"no code: asked again", true, "3\n4\n7\n", noCodeEn, 0, 9, {"07"}},
        {"no code, in Chinese, then the whole script", false, "3\n\n7\n", noCodeZh, 0, 0, {"07"}},
        {"its record's copy emits nothing: another copy's code, values as asked", true, "1\n1\n2\n", "", 5, 7,
         {"01", "02"}},
        {"values at the depths its copy finds them", true, "2\n1\n2\n3\n", "", 2, 4, {"02", "03", "01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        r.function("_none", false, 3, 3, {{"v", "int"}})
            .function("_empty", false, 8, 8, {{"a", "int"}, {"b", "int"}})
            .function("_moved", false, 2, 4, {{"a", "int"}, {"b", "int"}, {"c", "int"}})
            .function("spend", true, 0, 9, {{"x", "int"}});
        // Gives, for each parameter, its depth from the top. Worked example for the last case: a=1
        // at depth 0 (top), b=2 at depth 2 (bottom) and c=3 at depth 1, so from the bottom the
        // stack reads 02, 03, 01.
        r.info->functions.at("_moved").parameterDepths = {0, 2, 1};
        // An earlier copy of _empty that emits code.
        auto copy = std::make_shared<qel_debug::ScopeDebugInfo>();
        copy->name = "_empty";
        copy->type = qel_debug::ScopeType::Function;
        copy->startPC = 5;
        copy->endPC = 7;
        r.info->scopes.push_back(copy);
        // Listed by name: _empty, _moved, _none, spend.
        const Dialogue d = talk(r.info, c.answers, c.english);
        EXPECT_EQ(d.err, c.err);
        EXPECT_EQ(d.startPC, c.startPC);
        EXPECT_EQ(d.endPC, c.endPC);
        EXPECT_EQ(hexOf(d.stack), c.stack);
    }
}

// A value the chosen copy's call binds to a constant is neither asked nor pushed, wherever it stands
// among the values; the others lie where the call put them.
TEST(ParameterDialogue, AValueTheCallBindsToAConstantIsNotPushed) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bound;
        std::vector<uint32_t> depths;
        std::vector<std::string> stack;  // bottom first
        const char* pushed;
        std::vector<std::string> asked;
    };
    // Depths are indexed over the unbound parameters only, and the numbering "1/2" counts only
    // those. In the last case, with a bound, b=1 is at depth 2 and c=2 at depth 0. That leaves
    // depth 1 for a value of the caller, pushed as the empty element between them.
    const Case cases[] = {
        {"the last bound", {2}, {}, {"01", "02"}, "2 parameter(s) pushed", {"1/2: a", "2/2: b"}},
        {"the first bound", {0}, {}, {"01", "02"}, "2 parameter(s) pushed", {"1/2: b", "2/2: c"}},
        {"the middle bound, the others in another order", {1}, {0, 1}, {"02", "01"}, "2 parameter(s) pushed",
         {"1/2: a", "2/2: c"}},
        {"all bound", {0, 1, 2}, {}, {}, "0 parameter(s) pushed", {}},
        // A struct read where it lies has values of the caller above it: an empty value stands for each.
        {"the first bound, a value of the caller between the others", {0}, {2, 0}, {"01", "", "02"},
         "2 parameter(s) pushed", {"1/2: b", "2/2: c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        r.function("_tied", false, 2, 4, {{"a", "int"}, {"b", "int"}, {"c", "int"}})
            .function("spend", true, 0, 9, {{"x", "int"}});
        // Indices into the parameter list. A bound parameter is neither asked nor pushed.
        r.info->functions.at("_tied").boundParameters = c.bound;
        r.info->functions.at("_tied").parameterDepths = c.depths;
        const Dialogue d = talk(r.info, "1\n1\n2\n3\n", true);
        // With three declared parameters, any "/3:" would mean a bound value had been counted in
        // the numbering.
        EXPECT_FALSE(contains(d.out, "/3:")) << d.out;  // a bound value is not asked
        for (const std::string& asked : c.asked) EXPECT_TRUE(contains(d.out, "Param " + asked)) << d.out;
        // No "Param " line at all is allowed when every value is bound.
        EXPECT_EQ(contains(d.out, "Param "), !c.asked.empty()) << d.out;
        EXPECT_TRUE(contains(d.out, c.pushed)) << d.out;
        EXPECT_EQ(hexOf(d.stack), c.stack);
    }
}

// A copy's own record of where its values lie holds over the function's: the copy that runs when the
// record's copy emits nothing binds its own constants. What the back-end passes folded into the copy's
// first instruction from the call before it (a swap, a drop) is done to the values as they are pushed.
TEST(ParameterDialogue, TheCopyThatRunsPlacesItsValues) {
    struct Case {
        const char* what;
        std::vector<uint32_t> depths;
        std::vector<uint32_t> bound;
        std::string after;  // of the copy's entry record
        std::vector<std::string> stack;  // bottom first
        const char* pushed;
    };
    const Case cases[] = {
        {"the order asked", {2, 1, 0}, {}, "", {"01", "02", "03"}, "3 parameter(s) pushed"},
        {"a swap folded into the first instruction", {2, 1, 0}, {}, "s", {"01", "03", "02"}, "3 parameter(s) pushed"},
        {"two swaps", {2, 1, 0}, {}, "ss", {"01", "02", "03"}, "3 parameter(s) pushed"},
        {"the last bound, a swap", {1, 0}, {2}, "s", {"02", "01"}, "2 parameter(s) pushed"},
        {"one value, a swap brings a value of the caller up", {0}, {0, 1}, "s", {"01", ""}, "1 parameter(s) pushed"},
        {"a drop takes the top value", {2, 1, 0}, {}, "d", {"01", "02"}, "2 parameter(s) pushed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        // The record's own copy emits nothing; the copy at 5 runs.
        r.function("_h", false, 8, 8, {{"a", "int"}, {"b", "int"}, {"c", "int"}})
            .function("spend", true, 0, 9, {{"x", "int"}});
        // Binds every value on the function's own record. Any value that still gets asked in these
        // cases shows that the copy's record was used instead.
        r.info->functions.at("_h").boundParameters = {0, 1, 2};
        auto caller = std::make_shared<qel_debug::ScopeDebugInfo>();
        caller->name = "spend";
        caller->type = qel_debug::ScopeType::Function;
        caller->endPC = 9;
        r.info->scopes.push_back(caller);
        auto copy = std::make_shared<qel_debug::ScopeDebugInfo>();
        copy->name = "_h";
        copy->type = qel_debug::ScopeType::Function;
        copy->startPC = 5;
        copy->endPC = 7;
        // Marks the copy as carrying its own depths and bound list, set just below.
        copy->parametersPlaced = true;
        copy->parameterDepths = c.depths;
        copy->boundParameters = c.bound;
        r.info->scopes.push_back(copy);
        // Sits at the same pc 5 as the copy's entry, so the dialogue has to tell the copy's record
        // apart from the caller's by the scope each names.
        qel_debug::PlaceRecord callerEntry;  // an entry of the caller's at the same pc
        callerEntry.pc = 5;
        callerEntry.height = 3;
        callerEntry.changes = {{{0, 0}, qel_debug::VariablePlace::slot(0)}};
        qel_debug::PlaceRecord entry;
        entry.pc = 5;
        entry.height = 3;
        entry.outer = 0;
        // Holds the operations that run right after entry, as one letter each. The cases use 's'
        // for a swap of the top two values and 'd' for a drop of the top value.
        entry.after = c.after;
        // The copy's index in scopes, so this entry's change refers to the copy's scope.
        const auto copyScope = static_cast<uint32_t>(r.info->scopes.size() - 1);
        entry.changes = {{{copyScope, 0}, qel_debug::VariablePlace::slot(2)}};
        r.info->placeRecords = {callerEntry, entry};
        // Listed by name, "1" picks _h. The remaining lines answer the parameters in order, and
        // any extra lines are left unread.
        const Dialogue d = talk(r.info, "1\n1\n2\n3\n", true);
        EXPECT_EQ(d.startPC, 5u);
        EXPECT_TRUE(contains(d.out, c.pushed)) << d.out;
        EXPECT_EQ(hexOf(d.stack), c.stack);
    }
}

// Each prompt that meets end of input takes its default, and no warning is written.
TEST(ParameterDialogue, EndOfInputAtEveryPromptGivesDefaults) {
    // Nothing at all: the whole script, every parameter its default.
    Dialogue d = talk(twoPublicFunctions(), "");
    EXPECT_TRUE(d.result);
    EXPECT_EQ(hexOf(d.stack), (std::vector<std::string>{"00", "00"}));
    EXPECT_TRUE(contains(d.out, "  使用默认值: 0x00\n\n参数 2/2"));
    EXPECT_EQ(d.err, "");

    // Input ends in the middle of a function's parameters, without a final line end.
    d = talk(twoPublicFunctions(), "1\n-5");
    EXPECT_TRUE(d.result);
    EXPECT_EQ(hexOf(d.stack), (std::vector<std::string>{"85", "00"}));
}

// When no public function has a value to push, the result is false, both when there are no public
// functions and when none of them has parameters.
TEST(ParameterDialogue, WholeScriptWithoutPublicParameters) {
    Record onlyPrivate;
    onlyPrivate.function("_a", false, 0, 2, {{"x", "int"}});
    Dialogue d = talk(onlyPrivate.info, "\n");
    EXPECT_FALSE(d.result);
    EXPECT_TRUE(contains(d.out, "需要为所有公有函数提供参数初始值。\n没有找到公有函数，跳过参数输入。\n")) << d.out;

    Record noParams;
    noParams.function("a", true, 0, 1).function("b", true, 1, 2);
    d = talk(noParams.info, "\n", true);
    EXPECT_FALSE(d.result);
    EXPECT_TRUE(contains(d.out, "Found 2 public function(s)\n")) << d.out;
    const std::string tail = "\n----- Function: b -----\nThis function has no parameters, skipping.\n"
                             "\nAll public functions have no parameters, skipping parameter input.\n";
    ASSERT_GE(d.out.size(), tail.size());
    EXPECT_EQ(d.out.substr(d.out.size() - tail.size()), tail) << d.out;
    EXPECT_TRUE(d.stack.elements.empty());
}

// Both a null record and a record with no functions print only the warning, return false and leave
// the range untouched.
TEST(ParameterDialogue, NoFunctionInformation) {
    for (const bool english : {false, true}) {
        const std::string warning = english ? "Warning: no function info found (debug_info empty)\n"
                                            : "警告: 未找到函数信息（debug_info 为空或无函数）\n";
        Dialogue d = talk(nullptr, "1\n", english);
        EXPECT_FALSE(d.result);
        EXPECT_EQ(d.out, warning);
        EXPECT_EQ(d.startPC, 99u);  // untouched
        d = talk(std::make_shared<DebugInfo>(), "1\n", english);
        EXPECT_FALSE(d.result);
        EXPECT_EQ(d.out, warning);
    }
    // The out-values may be left out.
    StackState stack;
    std::istringstream in("2\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_FALSE(qel_debug::promptForFunctionParameters(twoPublicFunctions(), stack, nullptr, nullptr, nullptr, false,
                                                        in, out, err));
}

// Pair's fields are flattened into the leaves a, b.x and b.y. The header counts these three
// leaves, not the two declared fields. The reply "c" arrives as the byte 0x63.
TEST(ParameterDialogue, StructParameterAsksEachLeaf) {
    Record r;
    r.function("use", true, 0, 4, {{"p", "Pair"}, {"n", "int"}});
    const Json& structs = vaultStructs();
    const Dialogue d = talk(r.info, "1\n1\n0x02\n\"c\"\n9\n", false, &structs);
    const std::string expected = std::string(
        "\n参数 1/2: p (结构体: Pair, 3 个字段)\n") +
        kFormatsZh +
        "\n  字段 1/3: a (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x01\n"
        "\n  字段 2/3: b.x (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x02\n"
        "\n  字段 3/3: b.y (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x63\n"
        "\n参数 2/2: n (类型: int)\n" +
        kFormatsZh +
        "请输入值: "
        "  已设置: 0x09\n";
    EXPECT_TRUE(contains(d.out, expected)) << d.out;
    EXPECT_TRUE(contains(d.out, "已将 4 个参数压入主栈\n"));
    EXPECT_TRUE(d.result);
    EXPECT_EQ(hexOf(d.stack), (std::vector<std::string>{"01", "02", "63", "09"}));

    // English texts; a struct list that is no array is not used.
    const Dialogue en = talk(r.info, "1\n\n\n\n\n", true, &structs);
    EXPECT_TRUE(contains(en.out, "\nParam 1/2: p (struct: Pair, 3 field(s))\n")) << en.out;
    EXPECT_TRUE(contains(en.out, "\n  Field 2/3: b.x (type: int)\n  Enter value: ")) << en.out;
    // A struct list that is not an array is ignored. p is then asked as a single value, so only
    // two elements are pushed.
    const Json notAList = Json::object({{"name", "Pair"}});
    const Dialogue plain = talk(r.info, "1\n\n\n", false, &notAList);
    EXPECT_TRUE(contains(plain.out, "\n参数 1/2: p (类型: Pair)\n")) << plain.out;
    EXPECT_EQ(plain.stack.elements.size(), 2u);
}

TEST(ParameterDialogue, ArrayParametersAskEachElement) {
    Record r;
    // int[2] gives two leaves, Point[2] gives four (x and y for each element), and uint64[2] stays
    // one value. With n, that makes the 8 pushed values.
    r.function("pay", true, 0, 4, {{"xs", "int[2]"}, {"ps", "Point[2]"}, {"big", "uint64[2]"}, {"n", "int"}});
    const Json& structs = vaultStructs();
    const Dialogue d = talk(r.info, "1\n1\n2\n3\n4\n5\n6\n0x0102\n9\n", false, &structs);
    const std::string expected = std::string(
        "\n参数 1/4: xs (数组: int[2], 2 个字段)\n") +
        kFormatsZh +
        "\n  字段 1/2: xs[0] (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x01\n"
        "\n  字段 2/2: xs[1] (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x02\n"
        "\n参数 2/4: ps (数组: Point[2], 4 个字段)\n" +
        kFormatsZh +
        "\n  字段 1/4: ps[0].x (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x03\n"
        "\n  字段 2/4: ps[0].y (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x04\n"
        "\n  字段 3/4: ps[1].x (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x05\n"
        "\n  字段 4/4: ps[1].y (类型: int)\n"
        "  请输入值: "
        "  已设置: 0x06\n"
        "\n参数 3/4: big (类型: uint64[2])\n" +
        kFormatsZh +
        "请输入值: "
        "  已设置: 0x0102\n"
        "\n参数 4/4: n (类型: int)\n" +
        kFormatsZh +
        "请输入值: "
        "  已设置: 0x09\n";
    EXPECT_TRUE(contains(d.out, expected)) << d.out;
    EXPECT_TRUE(contains(d.out, "已将 8 个参数压入主栈\n"));
    EXPECT_TRUE(d.result);
    // Pushed as asked: the first element deepest, as the unlocking script pushes them.
    EXPECT_EQ(hexOf(d.stack), (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "0102", "09"}));

    // English, and the whole script asks the same way; without a struct list a struct array's
    // elements are one value each.
    const Dialogue en = talk(r.info, "\n", true, &structs);
    EXPECT_TRUE(contains(en.out, "\nParam 1/4: xs (array: int[2], 2 field(s))\n")) << en.out;
    EXPECT_TRUE(contains(en.out, "\n  Field 4/4: ps[1].y (type: int)\n  Enter value: ")) << en.out;
    EXPECT_EQ(en.stack.elements.size(), 8u);
    // Without a struct list, Point[2] splits only into ps[0] and ps[1], each of type Point. That
    // gives 2 + 2 + 1 + 1 = 6 values, all defaults after the single reply.
    const Dialogue plain = talk(r.info, "1\n", true);
    EXPECT_TRUE(contains(plain.out, "\nParam 2/4: ps (array: Point[2], 2 field(s))\n")) << plain.out;
    EXPECT_TRUE(contains(plain.out, "\n  Field 2/2: ps[1] (type: Point)\n")) << plain.out;
    EXPECT_EQ(plain.stack.elements.size(), 6u);
    // An array of no elements, or of a malformed count, is one value as written.
    Record odd;
    // int[0] and int[x] are each asked as one value under their written type.
    odd.function("f", true, 0, 1, {{"none", "int[0]"}, {"bad", "int[x]"}});
    const Dialogue one = talk(odd.info, "1\n", true);
    EXPECT_TRUE(contains(one.out, "\nParam 1/2: none (type: int[0])\n")) << one.out;
    EXPECT_TRUE(contains(one.out, "\nParam 2/2: bad (type: int[x])\n")) << one.out;
    EXPECT_EQ(one.stack.elements.size(), 2u);
}

// Expected expansion: a count must be plain digits greater than zero and fit in 32 bits. Leading
// zeros are accepted, so hex[0000000000002] gives two leaves. Signed, blank, unclosed,
// empty-element, zero and 4294967296 counts stay whole, and so does uint64[2]. The typeless field
// and the bare 7 add nothing.
TEST(StructExpansion, PathsAndArrays) {
    const Json& structs = vaultStructs();
    StructLeaves leaves;
    qel_debug::getStructFieldsExpandedFromJson(&structs, "Bag", "", leaves);
    const StructLeaves expected = {
        {"items[0]", "int"},     {"items[1]", "int"},     {"items[2]", "int"},
        {"corners[0].x", "int"}, {"corners[0].y", "int"}, {"corners[1].x", "int"},
        {"corners[1].y", "int"}, {"none", "int[0]"},      {"odd", "int[x]"},
        {"open", "int[2"},       {"lead", "[2]"},         {"signed", "int[+2]"},
        {"huge", "int[4294967296]"}, {"padded[0]", "hex"},   {"padded[1]", "hex"},
        {"zeros", "int[000]"},   {"blank", "int[ 2]"},
        {"wide", "uint64[2]"},  // eight-byte numbers are unlocked as one value
    };
    EXPECT_EQ(leaves, expected);

    // A prefix is put before every path; leaves are appended to what the list holds.
    qel_debug::getStructFieldsExpandedFromJson(&structs, "Pair", "q", leaves);
    ASSERT_EQ(leaves.size(), expected.size() + 3);
    EXPECT_EQ(leaves.back(), (std::pair<std::string, std::string>{"q.b.y", "int"}));

    // Unknown names and lists that are no array give nothing.
    StructLeaves none;
    qel_debug::getStructFieldsExpandedFromJson(&structs, "Missing", "", none);
    qel_debug::getStructFieldsExpandedFromJson(nullptr, "Pair", "", none);
    const Json object = Json::object();
    qel_debug::getStructFieldsExpandedFromJson(&object, "Pair", "", none);
    // Fields given as an object, or as an empty array, produce no leaves.
    const Json noFields = Json::parse(R"([{"name": "E", "fields": {"a": "int"}}, {"name": "F", "fields": []}])");
    qel_debug::getStructFieldsExpandedFromJson(&noFields, "E", "", none);
    qel_debug::getStructFieldsExpandedFromJson(&noFields, "F", "", none);
    EXPECT_TRUE(none.empty());
}

// Only a type that is already being expanded on the current path stops the recursion; it is kept
// as one leaf of that type, such as b.a of type A inside A. The same struct may still expand more
// than once side by side, as twin[0].h and twin[1].h do.
TEST(StructExpansion, StructThatContainsItselfEnds) {
    const Json structs = Json::parse(R"([
        {"name": "Node", "fields": [{"name": "v", "type": "int"}, {"name": "next", "type": "Node"}]},
        {"name": "A", "fields": [{"name": "b", "type": "B"}, {"name": "n", "type": "int"}]},
        {"name": "B", "fields": [{"name": "a", "type": "A"}, {"name": "leaf", "type": "Leaf"}]},
        {"name": "Leaf", "fields": [{"name": "h", "type": "hex"}]},
        {"name": "Tree", "fields": [{"name": "kids", "type": "Tree[2]"}, {"name": "twin", "type": "Leaf[2]"}]}
    ])");
    struct Case {
        const char* type;
        StructLeaves leaves;
    };
    const Case cases[] = {
        {"Node", {{"v", "int"}, {"next", "Node"}}},
        {"A", {{"b.a", "A"}, {"b.leaf.h", "hex"}, {"n", "int"}}},
        {"B", {{"a.b", "B"}, {"a.n", "int"}, {"leaf.h", "hex"}}},
        {"Tree", {{"kids[0]", "Tree"}, {"kids[1]", "Tree"}, {"twin[0].h", "hex"}, {"twin[1].h", "hex"}}},
    };
    for (const Case& c : cases) {
        StructLeaves leaves;
        qel_debug::getStructFieldsExpandedFromJson(&structs, c.type, "", leaves);
        EXPECT_EQ(leaves, c.leaves) << c.type;
    }
}

// Entries that are not objects, or whose name is missing or not a string, are skipped. Of two
// entries named "S", the first wins. The match is case-sensitive. A null pointer or an object
// instead of an array finds nothing.
TEST(StructExpansion, FindByName) {
    const Json structs = Json::parse(R"([3, {"type": "struct"}, {"name": 5}, {"name": "S", "n": 1},
                                         {"name": "S", "n": 2}, {"name": "s", "n": 3}])");
    const Json* found = qel_debug::findStructByName(&structs, "S");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ((*found)["n"], 1);
    EXPECT_EQ((*qel_debug::findStructByName(&structs, "s"))["n"], 3);
    EXPECT_EQ(qel_debug::findStructByName(&structs, "T"), nullptr);
    EXPECT_EQ(qel_debug::findStructByName(nullptr, "S"), nullptr);
    const Json object = Json::parse(R"({"name": "S"})");
    EXPECT_EQ(qel_debug::findStructByName(&object, "S"), nullptr);
}

TEST(ExecutionRangeChoice, ClampedToTheScript) {
    struct Case {
        const char* what;
        size_t instructions;
        uint32_t startPC, endPC;
        bool restricted;
        uint32_t rangeStart, rangeEnd;
    };
    // Worked rows: with 57 instructions, start 10 and end 0 means an open end, giving [10, 57),
    // and an end of 80 is clamped to 57. An empty range, or a start at or past 57, leaves
    // execution unrestricted at [0, 0). A whole script with no instructions is likewise
    // unrestricted.
    const Case cases[] = {
        {"whole script", 57, 0, 0, true, 0, 57},
        {"whole script of no instructions", 0, 0, 0, false, 0, 0},
        {"one function", 57, 10, 20, true, 10, 20},
        {"open function end", 57, 10, 0, true, 10, 57},
        {"end past the list", 57, 10, 80, true, 10, 57},
        {"empty function", 57, 12, 12, false, 0, 0},
        {"start past the list", 57, 60, 70, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The rows vary only the number of instructions, so every instruction is the same.
        qel_debug::BVMSimulator vm(std::vector<std::string>(c.instructions, "OP_NOP"), nullptr);
        std::ostringstream err;
        qel_debug::applyExecutionRange(vm, c.startPC, c.endPC, err);
        EXPECT_EQ(vm.hasExecutionRange, c.restricted) << c.what;
        EXPECT_EQ(vm.executionRangeStart, c.rangeStart) << c.what;
        EXPECT_EQ(vm.executionRangeEnd, c.rangeEnd) << c.what;
        // The program counter is moved to the range start, or stays at 0 when there is no range.
        EXPECT_EQ(vm.pc, c.rangeStart) << c.what;
        EXPECT_EQ(err.str(), "") << c.what;
    }
}
