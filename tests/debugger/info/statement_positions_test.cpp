// Every instruction of a compiled contract carries the line of the statement that generated it: walked
// pc by pc over the debug file that `-d` writes, against the source.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/codegen/codegen_harness.h"
#include "debugger/info/debug_info.h"
#include "parser/ast.h"
#include "parser/ast_walk.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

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

namespace {

// The source's lines with their indentation, 1-based through lineAt.
struct SourceText {
    std::vector<std::string> raw;

    explicit SourceText(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) raw.push_back(line);
    }
    std::string at(uint32_t line) const {
        if (line < 1 || line > raw.size()) return "";
        const std::string& text = raw[line - 1];
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? "" : text.substr(first);
    }
    size_t indent(uint32_t line) const { return raw[line - 1].find_first_not_of(' '); }
    bool blank(uint32_t line) const { return at(line).empty() || startsWith(at(line), "#"); }
    uint32_t size() const { return static_cast<uint32_t>(raw.size()); }
    // The last line of the block that begins after `head`: every following line indented deeper.
    uint32_t blockEnd(uint32_t head) const {
        uint32_t last = head;
        for (uint32_t line = head + 1; line <= size(); ++line) {
            if (blank(line)) continue;
            if (indent(line) <= indent(head)) break;
            last = line;
        }
        return last;
    }
};

// One if/else of the source, by the lines of its parts.
struct SourceIf {
    uint32_t ifLine = 0;
    uint32_t thenFirst = 0, thenLast = 0;
    uint32_t elseLine = 0, elseLast = 0;
    uint32_t next = 0;           // the statement after it in its list; 0 when it is the last
    uint32_t functionStart = 0;  // the `def` line of the function that holds it
    uint32_t functionEnd = 0;    // its last line
};

std::vector<SourceIf> ifsOf(const SourceText& source) {
    std::vector<SourceIf> ifs;
    for (uint32_t line = 1; line <= source.size(); ++line) {
        if (!startsWith(source.at(line), "if ")) continue;
        SourceIf found;
        found.ifLine = line;
        found.thenFirst = line + 1;
        found.thenLast = source.blockEnd(line);
        uint32_t elseLine = found.thenLast + 1;
        while (elseLine <= source.size() && source.blank(elseLine)) ++elseLine;
        // Only an if decided while compiling goes without else; its lines are left out below.
        if (elseLine <= source.size() && startsWith(source.at(elseLine), "else")) {
            found.elseLine = elseLine;
            found.elseLast = source.blockEnd(elseLine);
        }
        const uint32_t last = found.elseLine != 0 ? found.elseLast : found.thenLast;
        for (uint32_t after = last + 1; after <= source.size(); ++after) {
            if (source.blank(after)) continue;
            if (source.indent(after) == source.indent(line)) found.next = after;
            break;
        }
        // The function: back to its `def`, then to the end of its block.
        uint32_t head = line;
        while (head > 1 && !startsWith(source.at(head), "def ")) --head;
        found.functionStart = head;
        found.functionEnd = source.blockEnd(head);
        ifs.push_back(found);
    }
    return ifs;
}

// The OP_IF/OP_NOTIF, OP_ELSE and OP_ENDIF of every if in the script.
struct ScriptIf {
    uint32_t ifPc = 0, elsePc = 0, endifPc = 0;
};

std::vector<ScriptIf> ifsOf(const std::vector<std::string>& code) {
    std::vector<ScriptIf> done, open;
    for (uint32_t pc = 0; pc < code.size(); ++pc) {
        if (code[pc] == "63" || code[pc] == "64") {
            open.push_back({pc, 0, 0});
        } else if (code[pc] == "67") {
            EXPECT_FALSE(open.empty()) << "OP_ELSE at " << pc;
            if (!open.empty()) open.back().elsePc = pc;
        } else if (code[pc] == "68") {
            EXPECT_FALSE(open.empty()) << "OP_ENDIF at " << pc;
            if (open.empty()) continue;
            open.back().endifPc = pc;
            done.push_back(open.back());
            open.pop_back();
        }
    }
    EXPECT_TRUE(open.empty());
    return done;
}

// The positions around every if of a compiled contract: a line of a branch shows only while that
// branch runs, and the code inside a branch (its closing code too) stands at lines of that branch, or
// of a helper called there; OP_ELSE, OP_ENDIF and the drops after it stand at the statement after the
// if (at the if when nothing follows it in its list). With `everyIf`, each if of the source has a copy
// in the script (none was decided while compiling); otherwise only the ifs on the lines of `onData`
// are looked at, those that every run decides on data.
void expectBranchPositions(const std::string& text, const qel_debug::DebugInfo& info, bool everyIf,
                           const std::set<uint32_t>& onData = {}) {
    // By pc; the padding the finalize pass puts after the last OP_RETURN has no record.
    std::vector<std::string> code(info.instructions.empty() ? 0 : info.instructions.rbegin()->first + 1);
    for (const auto& [pc, record] : info.instructions) code[pc] = record.opcode;
    const auto lineAt = [&info](uint32_t pc) { return info.getSourceLocation(pc).line; };

    const SourceText source(text);
    const std::vector<SourceIf> sourceIfs = ifsOf(source);
    const std::vector<ScriptIf> scriptIfs = ifsOf(code);
    size_t matched = 0;
    for (const SourceIf& sourceIf : sourceIfs) {
        SCOPED_TRACE("if on line " + std::to_string(sourceIf.ifLine));
        const auto inThen = [&](uint32_t line) { return line >= sourceIf.thenFirst && line <= sourceIf.thenLast; };
        const auto inElse = [&](uint32_t line) { return line > sourceIf.elseLine && line <= sourceIf.elseLast; };
        // A line of another function: a helper inlined in the branch.
        const auto elsewhere = [&](uint32_t line) {
            return line < sourceIf.functionStart || line > sourceIf.functionEnd;
        };
        // Each copy of the if in the script (a helper's is inlined at every call, a loop's body at
        // every turn).
        std::vector<ScriptIf> copies;
        for (const ScriptIf& scriptIf : scriptIfs) {
            if (lineAt(scriptIf.ifPc) == sourceIf.ifLine) copies.push_back(scriptIf);
        }
        if (everyIf) {
            EXPECT_FALSE(copies.empty());
        }
        matched += copies.size();
        if (!everyIf && onData.count(sourceIf.ifLine) == 0) continue;
        // Any instruction on a line of a branch lies in that branch of a copy of the if.
        for (uint32_t pc = 0; pc < code.size() && !copies.empty(); ++pc) {
            const uint32_t line = lineAt(pc);
            if (!inThen(line) && !inElse(line)) continue;
            const bool inside = std::any_of(copies.begin(), copies.end(), [&](const ScriptIf& copy) {
                return inThen(line) ? pc > copy.ifPc && pc < copy.elsePc : pc > copy.elsePc && pc < copy.endifPc;
            });
            EXPECT_TRUE(inside) << "pc " << pc << " on line " << line << " outside its branch";
        }
        // Where the branches meet: the statement after the if (a loop's first body statement, its
        // head emits nothing), or the if when it is the last.
        uint32_t meet = sourceIf.next != 0 ? sourceIf.next : sourceIf.ifLine;
        while (startsWith(source.at(meet), "for ")) {
            do ++meet; while (meet < source.size() && source.blank(meet));
        }
        for (const ScriptIf& copy : copies) {
            SCOPED_TRACE("OP_IF at pc " + std::to_string(copy.ifPc));
            for (uint32_t pc = copy.ifPc + 1; pc < copy.endifPc; ++pc) {
                if (pc == copy.elsePc) continue;
                const uint32_t line = lineAt(pc);
                const bool own = pc < copy.elsePc ? inThen(line) : inElse(line);
                EXPECT_TRUE(own || elsewhere(line)) << "pc " << pc << " on line " << line;
            }
            EXPECT_EQ(lineAt(copy.elsePc), meet);
            EXPECT_EQ(lineAt(copy.endifPc), meet);
            for (uint32_t pc = copy.endifPc + 1; pc < code.size() && code[pc] == "75"; ++pc) {
                // The helper's own clean-up, at its call: after the if when nothing after it emits code.
                if ((sourceIf.next == 0 || elsewhere(lineAt(pc))) && lineAt(pc) != meet) break;
                EXPECT_EQ(lineAt(pc), meet) << "drop at pc " << pc;
            }
        }
    }
    EXPECT_EQ(matched, scriptIfs.size()) << "every if of the script is one of the source's";
}

std::shared_ptr<qel_debug::DebugInfo> compiledRecord(const testsupport::TempDir& dir, const std::string& text) {
    dir.write("main.ct", text);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = testsupport::runCompiler(dir.path(), {"-d", "main.ct"}, options);
    if (r.status != 0) return nullptr;
    return qel_debug::DebugInfo::load(dir.file("main.debug"));
}

}  // namespace

// Over contracts with ifs in public functions and in inlined helpers, nested ifs, ifs that choose a
// local's value and branches that declare the same names.
TEST(StatementPositions, CodeInsideABranchStandsAtThatBranch) {
    const char* const contracts[] = {"debugger/contracts/meeting.ct", "debugger/contracts/nested_ifs.ct",
                                     "debugger/contracts/branches.ct", "debugger/contracts/positions.ct",
                                     "debugger/contracts/chosen.ct", "debugger/contracts/same_names.ct"};
    for (const char* contract : contracts) {
        SCOPED_TRACE(contract);
        testsupport::TempDir dir;
        const std::string text = testsupport::readFile(testsupport::fixturePath(contract));
        const auto info = compiledRecord(dir, text);
        ASSERT_TRUE(info);
        ASSERT_FALSE(ifsOf(SourceText(text)).empty());
        expectBranchPositions(text, *info, true);
    }
}

// The same over the lock fixtures that the compiler accepts and that hold an if: the shapes the random
// contracts found (branches that end the script, swaps, parts written in branches, ifs in loops).
TEST(StatementPositions, CodeInsideABranchStandsAtThatBranchInTheLockFixtures) {
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(testsupport::fixturePath("random_contracts"))) {
        if (entry.path().extension() != ".ct") continue;
        const std::string text = testsupport::readFile(entry.path().string());
        if (ifsOf(SourceText(text)).empty()) continue;
        // A fixture of a refusal has no script to look at.
        fs::path spends = entry.path();
        const std::string verdicts = testsupport::readFile(spends.replace_extension(".spends").string());
        if (verdicts.compare(0, 5, "error") == 0 || verdicts.find("\nerror") != std::string::npos) continue;
        SCOPED_TRACE(entry.path().filename().string());
        // In this process, as code generation leaves the record (the back-end passes only renumber it).
        codegentest::CompileOptions options;
        options.enableDebug = true;
        const codegentest::CompileResult result = codegentest::compileSource(text, options);
        ASSERT_TRUE(result.stored) << result.stderrText;
        ASSERT_TRUE(result.context.contains<qel_debug::DebugInfo>("debug_info"));
        // The ifs code generation emits as OP_IF on every run: folding removed those decided on every
        // run, and one decided on some runs only has its kept branch's code outside any OP_IF there.
        std::set<uint32_t> onData;
        std::set<uint32_t> decidedSomewhere;
        ast_walk::forEachNode(result.context.get<ContractNode>("ast").get(), [&](ASTNode& node) {
            const auto* branches = dynamic_cast<const IfNode*>(&node);
            if (branches == nullptr) return;
            const bool decided = std::any_of(branches->runs.begin(), branches->runs.end(),
                                             [](const auto& run) { return run.second != IfRun::OnData; });
            (decided ? decidedSomewhere : onData).insert(static_cast<uint32_t>(branches->line));
        });
        for (const uint32_t line : decidedSomewhere) onData.erase(line);
        expectBranchPositions(text, *result.context.get<qel_debug::DebugInfo>("debug_info"), false, onData);
        ++checked;
    }
    EXPECT_GE(checked, 20u);
}

// The same contract instruction by instruction, per line.
TEST(StatementPositions, MeetingCodeAndHelperCleanUpStandWhereTheyBelong) {
    testsupport::TempDir dir;
    const std::string text = testsupport::readFile(testsupport::fixturePath("debugger/contracts/meeting.ct"));
    dir.write("meeting.ct", text);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = testsupport::runCompiler(dir.path(), {"-d", "meeting.ct"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = qel_debug::DebugInfo::load(dir.file("meeting.debug"));
    ASSERT_TRUE(info);
    const std::vector<std::string> lines = sourceLines(text);
    std::map<std::string, std::vector<std::string>> byStatement;
    for (const auto& [pc, record] : info->instructions) {
        const uint32_t line = info->getSourceLocation(pc).line;
        if (line != 0) byStatement[lines.at(line - 1)].push_back(record.opcode);
    }
    using Ops = std::vector<std::string>;
    struct Expected {
        const char* statement;
        Ops opcodes;
    };
    const Expected table[] = {
        // The helper's if: its condition, OP_ELSE and OP_ENDIF; the if is the helper's last statement,
        // so where the branches meet stands at it.
        {"if v.Clone() < lo:", {"52", "79", "7b", "9f", "63", "67", "68"}},
        // Each branch's own statement; the then-branch closes with the drop of hi, which nothing after
        // the if reads, at its last statement: that drop runs only on its path.
        {"NumEqualVerify(v, 0)", {"7c", "00", "9d", "75"}},
        {"NumEqualVerify(v < hi, 1)", {"9f", "51", "9d"}},
        // The helper's local k is dropped at the call, after the helper's last statement.
        {"NumEqualVerify(a < 100, 1)", {"7c", "0164", "9f", "51", "9d"}},
        {"_small(x.Clone())", {"52", "79", "75"}},
        // The caller's if: its condition alone.
        {"if x.Clone() > 3:", {"52", "79", "53", "a0", "63"}},
        // Each branch closes with the drop of the value the other one took, at its own last statement.
        {"NumEqualVerify(y, 4)", {"7c", "54", "9d", "75"}},
        {"NumEqualVerify(z, 5)", {"55", "9d", "75"}},
        // OP_ELSE and OP_ENDIF, where the paths meet, stand at the statement after the if.
        {"Return x", {"67", "68", "6a"}},
    };
    for (const Expected& row : table) {
        EXPECT_EQ(byStatement[row.statement], row.opcodes) << row.statement;
    }
}

// A constant that a branch gives a variable is pushed, at the branch's end, under the assignment that
// gave it; one from before the if, which the branch left alone, with the branch's last statement.
TEST(StatementPositions, AConstantABranchGivesStandsAtItsAssignment) {
    testsupport::TempDir dir;
    const std::string text =
        "Contract P:\n"
        "    def f(a: int, b: int):\n"
        "        x: int = 5\n"
        "        if a.Clone() > 0:\n"
        "            x = 1\n"
        "            NumEqualVerify(b.Clone(), 2)\n"
        "        else:\n"
        "            NumEqualVerify(b.Clone(), 3)\n"
        "        Return x + b > a\n";
    dir.write("p.ct", text);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = testsupport::runCompiler(dir.path(), {"-d", "p.ct"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = qel_debug::DebugInfo::load(dir.file("p.debug"));
    ASSERT_TRUE(info);
    const std::vector<std::string> lines = sourceLines(text);
    std::vector<std::pair<std::string, std::string>> code;  // statement, opcode
    for (const auto& [pc, record] : info->instructions) {
        const uint32_t line = info->getSourceLocation(pc).line;
        code.emplace_back(line != 0 ? lines.at(line - 1) : "", record.opcode);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"if a.Clone() > 0:", "78"}, {"if a.Clone() > 0:", "00"}, {"if a.Clone() > 0:", "a0"},
        {"if a.Clone() > 0:", "63"},
        {"NumEqualVerify(b.Clone(), 2)", "76"}, {"NumEqualVerify(b.Clone(), 2)", "52"},
        {"NumEqualVerify(b.Clone(), 2)", "9d"},
        // The then-branch's 1 for x, pushed last in the branch.
        {"x = 1", "51"},
        {"Return x + b > a", "67"},
        {"NumEqualVerify(b.Clone(), 3)", "76"}, {"NumEqualVerify(b.Clone(), 3)", "53"},
        {"NumEqualVerify(b.Clone(), 3)", "9d"},
        // The else-branch's 5, x's value from before the if.
        {"NumEqualVerify(b.Clone(), 3)", "55"},
        {"Return x + b > a", "68"}, {"Return x + b > a", "93"}, {"Return x + b > a", "7c"},
        {"Return x + b > a", "a0"}, {"Return x + b > a", "6a"},
    };
    EXPECT_EQ(code, expected);
}
