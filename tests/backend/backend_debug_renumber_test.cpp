// The back-end passes keep the debug record in step with the list they rewrite and save it again
// to the debug output path.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/bytecode_finalize_pass.h"
#include "backend/bytecode_peephole_pass.h"
#include "debugger/info/debug_info.h"
#include "support/run_binary.h"

namespace {

using Code = std::vector<std::string>;
using Bytecode = std::pair<Code, std::unordered_map<std::string, std::string>>;

// One record per instruction, instruction i on source line 10 + i, one function over the whole list.
std::shared_ptr<qel_debug::DebugInfo> recordFor(const Code& code) {
    auto info = std::make_shared<qel_debug::DebugInfo>();
    info->sourceFile = "c.ct";
    for (uint32_t pc = 0; pc < code.size(); ++pc) {
        qel_debug::SourceLocation where;
        where.file = "c.ct";
        where.line = 10 + pc;
        where.column = 1;
        info->addInstruction(pc, code[pc], "", where);
    }
    qel_debug::FunctionDebugInfo function;
    function.name = "main";
    function.startPC = 0;
    function.endPC = static_cast<uint32_t>(code.size());
    function.isPublic = true;
    info->addFunction(function);
    return info;
}

PassContext contextWith(const Code& code, const std::shared_ptr<qel_debug::DebugInfo>& info,
                        const std::string& savePath) {
    PassContext context;
    context.set("bytcode", std::make_shared<Bytecode>(code, std::unordered_map<std::string, std::string>{}));
    context.set("debug_info", info);
    if (!savePath.empty()) context.set("debug_output_file", std::make_shared<std::string>(savePath));
    return context;
}

// Every record indexes the list and names its text; every mapped pc is in range.
void expectInStep(const qel_debug::DebugInfo& info, const Code& code) {
    for (const auto& [pc, record] : info.instructions) {
        ASSERT_LT(pc, code.size());
        EXPECT_EQ(record.pc, pc);
        EXPECT_EQ(record.opcode, code[pc]);
    }
    for (const auto& [pc, where] : info.pcToSource) EXPECT_LT(pc, code.size());
}

TEST(BackendDebugRenumber, PeepholeRemapsEveryRoundAndSaves) {
    testsupport::TempDir dir;
    // 76 75 is removed (pcs 1 and 2); OP_CHECKSIG on line 13 moves to pc 1.
    const Code code = {"51", "76", "75", "ac"};
    auto info = recordFor(code);
    PassContext context = contextWith(code, info, dir.file("out.debug"));

    BytecodePeepholePass().execute(context);

    const Code& result = context.get<Bytecode>("bytcode")->first;
    ASSERT_EQ(result, (Code{"51", "ac"}));
    expectInStep(*info, result);
    EXPECT_EQ(info->getSourceLocation(1).line, 13u);
    EXPECT_TRUE(info->getPCsForLine(11).empty());
    EXPECT_EQ(info->functions.at("main").endPC, 2u);
    ASSERT_TRUE(dir.exists("out.debug"));
    const auto saved = qel_debug::DebugInfo::load(dir.file("out.debug"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->instructions.size(), 2u);
    EXPECT_EQ(saved->instructions.at(1).opcode, "ac");
}

TEST(BackendDebugRenumber, FinalizeShiftsPastThePaddingAndSaves) {
    testsupport::TempDir dir;
    const Code code = {"51", "6a", "52"};
    auto info = recordFor(code);
    PassContext context = contextWith(code, info, dir.file("out.debug"));

    BytecodeFinalizePass().execute(context);

    const Code& result = context.get<Bytecode>("bytcode")->first;
    ASSERT_EQ(result.size(), 4u);  // the padding push sits right after OP_RETURN
    expectInStep(*info, result);
    EXPECT_EQ(info->instructions.count(2), 0u);  // the padding has no record
    EXPECT_EQ(info->getSourceLocation(3).line, 12u);
    EXPECT_EQ(info->functions.at("main").endPC, 4u);
    ASSERT_TRUE(dir.exists("out.debug"));
}

TEST(BackendDebugRenumber, NoSaveWithoutAPath) {
    testsupport::TempDir dir;
    const Code code = {"51", "76", "75"};
    auto info = recordFor(code);
    PassContext context = contextWith(code, info, "");
    BytecodePeepholePass().execute(context);
    BytecodeFinalizePass().execute(context);
    expectInStep(*info, context.get<Bytecode>("bytcode")->first);
}

}  // namespace
