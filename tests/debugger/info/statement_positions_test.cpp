// Every instruction of a compiled contract carries the line of the statement that generated it: walked
// pc by pc over the debug file that `-d` writes, against the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"
#include "support/run_binary.h"

namespace {

constexpr const char* kReturn = "6a";
constexpr const char* kDrop = "75";

std::vector<std::string> sourceLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find_first_not_of(' ');
        lines.push_back(first == std::string::npos ? "" : line.substr(first));
    }
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

TEST(StatementPositions, EveryInstructionCarriesTheLineOfItsStatement) {
    testsupport::TempDir dir;
    const std::string source = testsupport::readFile(testsupport::fixturePath("debugger/contracts/positions.ct"));
    dir.write("positions.ct", source);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = testsupport::runCompiler(dir.path(), {"-d", "positions.ct"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = qel_debug::DebugInfo::load(dir.file("positions.debug"));
    ASSERT_TRUE(info);

    const std::vector<std::string> lines = sourceLines(source);
    const auto lineOf = [&lines](const std::string& statement) {
        const auto found = std::find(lines.begin(), lines.end(), statement);
        EXPECT_NE(found, lines.end()) << statement;
        return static_cast<uint32_t>(found - lines.begin() + 1);
    };
    const auto textAt = [&lines](uint32_t line) { return line >= 1 && line <= lines.size() ? lines[line - 1] : ""; };

    // The final instructions (the padding pushed after the last OP_RETURN has no record).
    std::vector<std::string> code;
    for (const auto& [pc, record] : info->instructions) {
        ASSERT_EQ(pc, code.size());
        code.push_back(record.opcode);
    }
    const auto lastReturn = std::find(code.rbegin(), code.rend(), kReturn);
    ASSERT_NE(lastReturn, code.rend());
    const auto end = static_cast<uint32_t>(code.rend() - lastReturn);
    ASSERT_EQ(end, code.size());
    EXPECT_EQ(info->getSourceLocation(end).line, 0u) << "the padding has no statement";

    std::map<uint32_t, std::vector<std::string>> byLine;
    for (uint32_t pc = 0; pc < end; ++pc) {
        SCOPED_TRACE("pc " + std::to_string(pc) + " " + code[pc]);
        const qel_debug::SourceLocation location = info->getSourceLocation(pc);
        ASSERT_NE(location.line, 0u) << "no position";
        EXPECT_EQ(location.file, "positions.ct");
        const std::string text = textAt(location.line);
        // A statement, never a definition, a comment, an `else`, or the loop head (its values are
        // constants and emit nothing).
        EXPECT_FALSE(text.empty() || startsWith(text, "#") || startsWith(text, "def ") || startsWith(text, "else") ||
                     startsWith(text, "for ") || startsWith(text, "Contract"))
            << "line " << location.line << ": " << text;
        if (code[pc] == kReturn) {
            EXPECT_TRUE(startsWith(text, "Return ")) << text;
        }
        byLine[location.line].push_back(code[pc]);
    }

    // A Return of the value already on top emits its OP_RETURN alone, on its own line.
    EXPECT_EQ(byLine[lineOf("Return c")], std::vector<std::string>{kReturn});
    // So does the Return inside the helper, at each of its copies (one here).
    EXPECT_EQ(byLine[lineOf("Return u")], std::vector<std::string>{kReturn});
    // The caller's clean-up after the inlined call and its own OP_RETURN belong to the call.
    EXPECT_EQ(byLine[lineOf("Return _check(d, e)")], (std::vector<std::string>{kDrop, kReturn}));
    // Both inlined copies of _bump add on the helper's line.
    EXPECT_EQ(byLine[lineOf("w: int = v + 1")], (std::vector<std::string>{"8b", "8b"}));
    for (const std::string statement :
         {"x: int = _bump(a)", "y: int = _bump(b)", "if x.Clone() > y.Clone():", "NumEqualVerify(x.Clone(), 5)",
          "NumEqualVerify(y.Clone(), 5)", "total = total + i", "NumEqualVerify(total, 3)", "NumEqualVerify(x, y)",
          "NumEqualVerify(v, 3)"}) {
        EXPECT_FALSE(byLine[lineOf(statement)].empty()) << statement;
    }

    // The code of each inlined copy stands on the helper's own lines, or on the line of its call.
    const std::map<std::string, std::set<uint32_t>> helperLines = {
        {"_bump", {lineOf("w: int = v + 1"), lineOf("return w")}},
        {"_check", {lineOf("NumEqualVerify(v, 3)"), lineOf("Return u")}},
    };
    size_t copies = 0;
    for (const auto& scope : info->scopes) {
        const auto own = helperLines.find(scope->name);
        if (scope->type != qel_debug::ScopeType::Function || own == helperLines.end()) continue;
        ++copies;
        for (uint32_t pc = scope->startPC; pc < scope->endPC; ++pc) {
            const uint32_t line = info->getSourceLocation(pc).line;
            EXPECT_TRUE(own->second.count(line) != 0 || textAt(line).find(scope->name + "(") != std::string::npos)
                << scope->name << " pc " << pc << " on line " << line;
        }
    }
    EXPECT_EQ(copies, 3u);
}
