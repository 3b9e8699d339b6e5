// Whole `--debug` sessions over contracts the project compiles, through the built compiler with piped
// standard input. Each folder under tests/fixtures/debugger/sessions holds the answers and commands
// (stdin.txt), any file the session reads (a transaction file) and the transcript (expected.stdout,
// expected.stderr); the contract is copied in as main.ct. Every session ends at the end of its input.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

struct Session {
    const char* folder;
    const char* contract;  // below the source folder
    const char* library = nullptr;  // a folder below the source folder, copied in as lib/
};

// A placeholder of the unlocking template as the dialogue names its value: an index is written there
// as the push of its number ("[0x00]", "[0x51]" for 1, "[0x0111]" for 17).
std::string slotName(const std::string& placeholder) {
    static const std::regex index(R"(\[0x([0-9a-f]+)\])");
    std::string out;
    auto at = placeholder.cbegin();
    for (std::sregex_iterator it(placeholder.begin(), placeholder.end(), index), end; it != end; ++it) {
        out.append(at, (*it)[0].first);
        const std::string hex = (*it)[1];
        std::vector<unsigned> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoul(hex.substr(i, 2), nullptr, 16));
        unsigned long value = 0;
        if (bytes.size() == 1 && bytes[0] >= 0x51 && bytes[0] <= 0x60) {
            value = bytes[0] - 0x50;
        } else {
            for (size_t i = bytes.size(); i-- > 1;) value = value * 256 + bytes[i];  // after the length byte
        }
        out += "[" + std::to_string(value) + "]";
        at = (*it)[0].second;
    }
    out.append(at, placeholder.cend());
    return out;
}

// Runs the session of the folder over its contract and compares the transcript.
void expectTranscript(const Session& s) {
    SCOPED_TRACE(s.folder);
    testsupport::TempDir dir;
    fs::copy(testsupport::fixturePath(std::string("debugger/sessions/") + s.folder), dir.path(),
             fs::copy_options::recursive);
    fs::copy_file(std::string(OSTREL_SOURCE_DIR) + "/" + s.contract, dir.file("main.ct"));
    if (s.library) {
        fs::copy(std::string(OSTREL_SOURCE_DIR) + "/" + s.library, dir.file("lib"), fs::copy_options::recursive);
    }
    // Temporary files of other sessions that the folder holds: the session neither reads nor removes them.
    std::vector<std::pair<std::string, std::string>> others;
    for (const std::string& name : dir.namesEndingWith(".tmp")) others.emplace_back(name, dir.read(name));
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    options.stdinText = dir.read("stdin.txt");
    const auto r = testsupport::runCompiler(dir.path(), {"--debug", "main.ct"}, options);
    EXPECT_EQ(r.status, 0);
    // OSTREL_REGENERATE_GOLDEN=1 (scripts/regenerate-golden.sh) writes the transcripts back instead;
    // review the difference before committing it.
    const char* regenerate = std::getenv("OSTREL_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        const std::string folder = testsupport::fixturePath(std::string("debugger/sessions/") + s.folder);
        std::ofstream(folder + "/expected.stdout", std::ios::binary) << r.out;
        std::ofstream(folder + "/expected.stderr", std::ios::binary) << r.err;
        return;
    }
    EXPECT_EQ(r.out, dir.read("expected.stdout"));
    EXPECT_EQ(r.err, dir.read("expected.stderr"));
    EXPECT_TRUE(dir.exists("main.json"));
    std::vector<std::pair<std::string, std::string>> left;
    for (const std::string& name : dir.namesEndingWith(".tmp")) left.emplace_back(name, dir.read(name));
    EXPECT_EQ(left, others);  // nothing of its own under a temporary name
}

}  // namespace

TEST(DebuggerSessions, ParametersAreAskedAndPushedAsTheUnlockingTemplateListsThem) {
    struct Case {
        const char* contract;  // below the fixtures
        const char* function;
        const char* index;  // the function's entry in the dialogue's list
    };
    const Case cases[] = {
        {"debugger/contracts/arrays.ct", "check", "1"},
        {"debugger/contracts/nested_params.ct", "f", "1"},
        {"debugger/contracts/gate.ct", "open", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contract);
        testsupport::TempDir dir;
        dir.write("main.ct", testsupport::readFile(testsupport::fixturePath(c.contract)));
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        ASSERT_EQ(testsupport::runCompiler(dir.path(), {"main.ct"}, options).status, 0);
        const std::string unlock = nlohmann::json::parse(dir.read("main.json")).at("unlock").at(c.function);
        std::vector<std::string> slots;
        static const std::regex placeholder("<([^>]*)>");
        for (std::sregex_iterator it(unlock.begin(), unlock.end(), placeholder), end; it != end; ++it) {
            slots.push_back(slotName((*it)[1]));
        }

        // One distinct value per slot, then the stacks.
        std::string answers = std::string("en\n") + c.index + "\n";
        for (size_t i = 1; i <= slots.size(); ++i) answers += std::to_string(i) + "\n";
        options.stdinText = answers + "stack main\n";
        const auto r = testsupport::runCompiler(dir.path(), {"--debug", "main.ct"}, options);
        ASSERT_EQ(r.status, 0) << r.err;

        // The names asked, a struct's fields below the parameter's name.
        static const std::regex param(R"(^Param \d+/\d+: (\S+) \((type|struct|array): )");
        static const std::regex field(R"(^  Field \d+/\d+: (\S+) \(type: )");
        std::vector<std::string> asked;
        std::string structName;
        std::vector<std::string> stack;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, param)) {
                structName = m[2] == "struct" ? std::string(m[1]) : "";
                if (m[2] == "type") asked.push_back(m[1]);
            } else if (std::regex_search(line, m, field)) {
                asked.push_back(structName.empty() ? std::string(m[1]) : structName + "." + std::string(m[1]));
            } else if (line.compare(0, 3, "  [") == 0) {
                stack.push_back(line);
            }
        }
        EXPECT_EQ(asked, slots) << unlock;
        // The first value deepest: position i holds the value of slot i.
        ASSERT_EQ(stack.size(), slots.size()) << r.out;
        ASSERT_LT(slots.size(), 128u);  // each value one byte
        for (size_t i = 0; i < slots.size(); ++i) {
            static const char digits[] = "0123456789abcdef";
            const std::string hex = {digits[(i + 1) / 16], digits[(i + 1) % 16]};
            EXPECT_EQ(stack[slots.size() - 1 - i], "  [" + std::to_string(i) + "] 0x" + hex) << slots[i];
        }
    }
}

TEST(DebuggerSessions, GoldenTranscriptsOverRealContracts) {
    const Session sessions[] = {
        // One function with a struct parameter: line and function breakpoints, next over the private
        // call, step into it and finish out of it, the views, a failed check, the transaction file
        // read by OP_PUSH_META, a run from the start and a run to the end; in English and in Chinese.
        {"gate_en", "tests/fixtures/debugger/contracts/gate.ct"},
        {"gate_zh", "tests/fixtures/debugger/contracts/gate.ct"},
        // The whole script: version, input count and outputs hash from a transaction file.
        {"meta_zh", "tests/fixtures/debugger/contracts/meta.ct"},
        // A member placeholder stops the run.
        {"p2pkh_en", "examples/p2pkh.ct"},
        // An array parameter asked element by element, pushed as the unlocking template lists them;
        // next stops at the loop's line in each turn, then at the member placeholder, which stops the run.
        {"payroll_en", "examples/payroll.ct"},
        // A struct array, an int array and an array of eight-byte numbers (one value); the run ends
        // at its OP_RETURN and steps after the end run nothing.
        {"arrays_zh", "tests/fixtures/debugger/contracts/arrays.ct"},
        // A library's helper inlined three times: a line of the main file never binds to the library's
        // line of the same number, a stop in the library shows the library's lines, and the function
        // breakpoint stops at every copy.
        {"imports_en", "tests/fixtures/debugger/contracts/pythagoras.ct", "tests/fixtures/debugger/contracts/lib"},
        // The OP_RETURN of a Return whose value is already on top has its own line; a helper called
        // twice is named at both copies; nothing runs after the end.
        {"positions_en", "tests/fixtures/debugger/contracts/positions.ct"},
        // A Return inside an inlined helper ends the run; the caller's clean-up after the call
        // carries the call's line, and the caller's frame, begun at the helper's first pc, stands
        // at the call.
        {"positions_zh", "tests/fixtures/debugger/contracts/positions.ct"},
        // A helper called in both branches of an if, the then-branch taken: breakpoints in the else
        // branch never fire, steps go from the condition into the then-branch and from its end to
        // OP_ELSE at the statement after the if; the views at the earlier copy of the helper name the
        // helper.
        {"branches_en", "tests/fixtures/debugger/contracts/branches.ct"},
        // The same with the else-branch taken: the first step goes from the condition to the else
        // branch's first line, the breakpoints of the then-branch and its copy never fire.
        {"branches_zh", "tests/fixtures/debugger/contracts/branches.ct"},
        // Where branches meet, the then-branch of the helper's if taken: a breakpoint on the helper's
        // else line never fires; the then-branch's drop runs with its last statement, and OP_ELSE
        // stops at the if (the helper's last statement), never on the else line; the drop of the
        // other helper's local stops at the call; the else-branch of the caller's if closes with its
        // last statement and OP_ENDIF stands at the statement after it.
        {"meeting_en", "tests/fixtures/debugger/contracts/meeting.ct"},
        // The other way round: the helper's then line never fires and its OP_ENDIF stops at the if;
        // the caller's then-branch closes with its last statement, and stepping over goes on to
        // OP_ELSE at the statement after the if.
        {"meeting_zh", "tests/fixtures/debugger/contracts/meeting.ct"},
        // Names bound by destructuring (the pieces of a split, the results of an inlined helper) are
        // printed, listed among the locals and among all variables, and read by expressions.
        {"pieces_en", "tests/fixtures/debugger/contracts/pieces.ct"},
        {"pieces_zh", "tests/fixtures/debugger/contracts/pieces.ct"},
        // MultiSigVerify over two signatures and an array of keys: the dummy, the signatures, their count,
        // the keys and their count all stand at the call's line, and stepping over it leaves what follows.
        {"multisig_en", "tests/fixtures/debugger/contracts/quorum.ct"},
        // A struct-array element chosen by an index past the end of the array: the run stops at the
        // check's OP_VERIFY, the index still on top, before any depth is computed or picked.
        {"chosen_element_en", "tests/fixtures/debugger/contracts/chosen_element.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// Where a stop is, what the frames name and what the views show before the first step, at a
// breakpoint and after the end; the values the whole script starts from.
TEST(DebuggerSessions, StopsFramesAndTheEndOfTheRun) {
    const Session sessions[] = {
        // A breakpoint on a line of two instructions: step stops at it, continue goes on past the
        // line; the same after next; run stops at it and next passes the rest of its line, finish
        // then runs to the end. Each visit counts one hit. In Chinese and in English.
        {"visit_zh", "tests/fixtures/debugger/contracts/visit.ct"},
        {"visit_en", "tests/fixtures/debugger/contracts/visit.ct"},
        // The first of three functions, without Return, run to its end: the call stack, the source
        // with no line, the scope, the variables and print say that the program has finished (the
        // next function's code lies at the pc), while the stacks and a listed line still show;
        // reset brings the function back.
        {"after_end_en", "tests/fixtures/debugger/contracts/order.ct"},
        // The second, ending with Return: the same after its OP_RETURN, in Chinese.
        {"after_end_zh", "tests/fixtures/debugger/contracts/order.ct"},
        // A helper inlined at its caller's first pc: before the first step both frames, the caller at
        // the call; after the helper has returned, the caller stands at its own line.
        {"frames_zh", "tests/fixtures/debugger/contracts/frames.ct"},
        // The escrow's arbitrate chosen: before the first step its frame alone, not those of release
        // and its helper (the code at pc 0).
        {"escrow_frames_en", "examples/escrow.ct", "examples/lib"},
        // The whole script of two functions with a parameter each: the first function's value on
        // top, so each checks its own value and the lock runs through.
        {"whole_script_en", "tests/fixtures/debugger/contracts/two_functions.ct"},
        // Lines that only call a helper have no code of their own: a breakpoint there goes to the
        // nearest line with code within two lines, the later one on a tie (the statement before the
        // calls, or the one after them, reached once the helpers have run), or is refused when no
        // line within two has code. On `Return _last(h)` the line's own code is the clean-up after
        // the helper's OP_RETURN: a breakpoint there, or moved there, never fires. Inside a helper
        // called from a helper, bt lists the frames outermost first, numbered from 0.
        {"helper_calls_en", "tests/fixtures/debugger/contracts/helper_calls.ct"},
        // Values the parameter entry cannot read (a fraction, digits then letters, hex with letters
        // that are no digits) each give a warning and become 00, and the run goes on with them.
        {"entry_values_zh", "tests/fixtures/debugger/contracts/entry_values.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// Stops in the branch that ran: the code inside a branch stands at its lines, so steps, breakpoints
// and the variable views follow the path the run takes.
TEST(DebuggerSessions, StopsInTheBranchThatRan) {
    const Session sessions[] = {
        // The then-branch taken: before the first instruction the views show the parameters; a step
        // from the if stops at the then-branch's assignment, the next at OP_ELSE on the Return line,
        // where x is the value that branch gave it; the breakpoint on the else line never fires.
        {"chosen_en", "tests/fixtures/debugger/contracts/chosen.ct"},
        // The else-branch taken: the step from the if stops at the breakpoint on the else line, the next
        // at OP_ENDIF, where x is 2; a second run stops there once more, one hit per run.
        {"chosen_zh", "tests/fixtures/debugger/contracts/chosen.ct"},
        // An if inside a then-branch: a breakpoint on a line without code moves to a line with code of
        // its own block (the inner else, the outer else for its `else:` line), never to the outer
        // then-branch's statement after the inner if; where the block has no line with code within two
        // lines, it is refused. The inner else taken, the breakpoint moved there fires once and x is 3
        // where the branches meet.
        {"nested_blocks_en", "tests/fixtures/debugger/contracts/chosen.ct"},
        // The inner then-branch taken: the breakpoint moved into the inner else never fires.
        {"nested_blocks_zh", "tests/fixtures/debugger/contracts/chosen.ct"},
        // A helper whose branches each declare lo and hi: stopped in the else-branch, the views list
        // the helper's parameters and its own hi and lo once each and read them; after the if, the
        // parameters alone.
        {"same_names_en", "tests/fixtures/debugger/contracts/same_names.ct"},
        // The then-branch taken: its lo and hi, in its own order.
        {"same_names_zh", "tests/fixtures/debugger/contracts/same_names.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// Each name reads its own value: a local that holds a compile-time constant shows it and takes no slot
// until a branch gives it one, and a helper's parameters are listed once, with their values, though
// its caller's names are the same.
TEST(DebuggerSessions, EachNameShowsItsOwnValue) {
    const Session sessions[] = {
        // Two locals declared 0, the then-branches taken: inside the first if both show 0; at the
        // second if x shows the value the first gave it and y still 0, also inside the second if;
        // after it, both their values from the stack.
        {"held_en", "tests/fixtures/debugger/contracts/held.ct"},
        // The else-branches taken: the same in each else-branch and after each if.
        {"held_zh", "tests/fixtures/debugger/contracts/held.ct"},
        // k declared 5 before z takes a slot, given b in the then-branch only: inside that branch k is
        // 5 with z below it on the stack; after the if k holds the slot above z.
        {"one_branch_en", "tests/fixtures/debugger/contracts/held.ct"},
        // The else-branch keeps the constant: k is 5 inside it, and after the if, where the branch's
        // closing code gave it its slot above z.
        {"one_branch_zh", "tests/fixtures/debugger/contracts/held.ct"},
        // Inside a branch of a helper called with clones of its caller's a and b: each listed once with
        // its value, and print reads it; once the branch used them, neither has a value. In the
        // helper bound to the constant n, n shows 4 and m the sum until the branch uses it.
        {"helper_names_en", "tests/fixtures/debugger/contracts/names.ct"},
        // The other branches: the same in the then-branch of the first helper and the else-branch of
        // the second, where info variables lists each name once.
        {"helper_names_zh", "tests/fixtures/debugger/contracts/names.ct"},
        // A helper's struct parameter named i, called in each turn of the caller's loop over i: inside
        // the helper i is the parameter, the element of that turn; after the loop the caller's i is its
        // last value, 1.
        {"struct_parameter_names_en", "tests/fixtures/debugger/contracts/loop_names.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// Each name reads where the compiler put it, at each stop: the place records of the debug file, not the
// order of the declarations, say where.
TEST(DebuggerSessions, EachNameReadsWhereTheCompilerPutIt) {
    const Session sessions[] = {
        // n takes a's clone and m takes b's slot without code: at the Return, n 4 and m 5, a still on the
        // stack below them, b moved.
        {"bound_en", "tests/fixtures/debugger/contracts/places.ct"},
        // Inside the helper its parameters, k the constant it is bound to; back in the caller, x is the
        // helper's result above w, and two still the constant 2.
        {"result_zh", "tests/fixtures/debugger/contracts/places.ct"},
        // The then-branch of an if on data binds y to a's slot, at the bottom below b and z: y 3 and z 5
        // where the branches meet and after them.
        {"chosen_data_en", "tests/fixtures/debugger/contracts/places.ct"},
        // The else-branch computes y on top: y 5 and z 3.
        {"chosen_data_zh", "tests/fixtures/debugger/contracts/places.ct"},
        // y deleted in the then-branch has no value until it is given 6, which the branch pushes at its
        // end: after the if y 6 above z 8.
        {"deleted_en", "tests/fixtures/debugger/contracts/places.ct"},
        // The else-branch adds to y: y 3, z 8.
        {"deleted_zh", "tests/fixtures/debugger/contracts/places.ct"},
        // The condition x > k used x up: x has no value in the branches and after the if, where b is -3
        // and a 8 (not x's old place).
        {"used_en", "tests/fixtures/debugger/contracts/places.ct"},
        // The same in the nested else-branch.
        {"used_zh", "tests/fixtures/debugger/contracts/places.ct"},
        // At hi = a in the helper's else-branch lo is 3, hi still 0 and a 8; at the second call lo 5, hi 0
        // and a 9; back in the caller d is the first call's result.
        {"order_en", "tests/fixtures/debugger/contracts/turns.ct"},
        // The loop's variable in every turn: i 0 in the first else, i 2 in the third; after the loop its
        // last value, 2.
        {"turns_en", "tests/fixtures/debugger/contracts/turns.ct"},
        // The second turn's then-branch: i 1.
        {"turns_zh", "tests/fixtures/debugger/contracts/turns.ct"},
        // Before the first instruction the parameters show their values, a too though s took its slot
        // without code; s shows the same value.
        {"entry_en", "tests/fixtures/debugger/contracts/turns.ct"},
        // The same where a struct's field takes a.
        {"entry_zh", "tests/fixtures/debugger/contracts/turns.ct"},
        // And where an array's element takes it.
        {"entry_array_en", "tests/fixtures/debugger/contracts/turns.ct"},
        // Names bound from constants hold them with no slot: in the helper, k 2 and t (k + 1) 3 where
        // the if on t kept its branch, r 9; in the caller t (an element) 8, c (a comparison over a field)
        // 1, x the helper's result 12, then 28.
        {"bound_constants_en", "tests/fixtures/debugger/contracts/bound.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// The names a stop shows: each declared by then and in a function that runs, each once, with the value
// it has there; stops at breakpoints count once whatever operation reached them; and a session keeps
// to its own files.
TEST(DebuggerSessions, EachNameListedOnceFromItsDeclarationOn) {
    const char* const views = "tests/fixtures/debugger/contracts/views.ct";
    const Session sessions[] = {
        // An array local declared with its type is listed from its declaration on and printed as its
        // element nearest the top (b's 5); once ys takes it whole it has no value, ys has it; the lock
        // runs through.
        {"array_local_en", views},
        // The same where c is wrong: the check after the declaration fails.
        {"array_local_zh", views},
        // The pieces of a split in each turn of a loop: l and r listed once, with the first turn's
        // values (0x01, 0x0203) and the second's (0x0102, 0x03).
        {"split_turns_en", views},
        // Four bytes: in the second turn r is 0x0304, and the lock refuses at its Return.
        {"split_turns_zh", views},
        // finish from the helper ends on the breakpoint's line after the call: that stop is its one hit,
        // and continue goes on to the next line's breakpoint and then to the end.
        {"finish_hit_en", views},
        // The same where b is wrong: continue goes on and the check of that line fails.
        {"finish_hit_zh", views},
        // The helper chosen from the function list runs on its parameter alone: v is 4 at entry, w 4
        // after a step, and the caller's names are not listed.
        {"helper_alone_en", views},
        {"helper_alone_zh", views},
        // A helper whose call brings its struct argument up the last field deepest, chosen from the
        // list: its values are pushed where the call puts them, so w is p.x (4), r 45 and s 54.
        {"struct_helper_alone_en", "tests/fixtures/debugger/contracts/struct_helper.ct"},
        // A helper whose struct argument holding an array of structs is read where it lies, below the
        // caller's w, chosen from the list: an empty value stands for w, t is q.ps[1].x (3) after the
        // first line and 34 at the end.
        {"struct_array_helper_alone_en", "tests/fixtures/debugger/contracts/struct_array_helper.ct"},
        // An array and a struct whose parts all hold constants show the constant of their last part
        // (0x0304, 5); a struct with a part on the stack shows that part (3).
        {"constant_parts_en", "tests/fixtures/debugger/contracts/constant_parts.ct"},
        // An if on data first: d is not listed before its declaration, in the branch nor after it; k,
        // a constant that nothing reads, shows 0 with d; the lock accepts.
        {"declared_later_en", views},
        // The else-branch, and a Return that refuses.
        {"declared_later_zh", views},
        // Files of other sessions in the folder, one at the old shared name: the session reads its own
        // record (the function list and the helper's frame are there) and leaves theirs alone.
        {"own_temporary_en", views},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A helper chosen from the list runs as the call whose code it runs: a parameter that call binds to a
// constant holds it, is neither asked nor pushed, and the views and the result follow the constant;
// the chosen helper is the outermost frame.
TEST(DebuggerSessions, AChosenHelperRunsWithTheConstantsItsCallBinds) {
    const char* const bound = "tests/fixtures/debugger/contracts/bound_calls.ct";
    const char* const computed = "tests/fixtures/debugger/contracts/computed.ct";
    const Session sessions[] = {
        // _scale(a, k) with k 3: k is not asked; a 2, k 3, and the run leaves 0x06 alone; bt names
        // _scale alone.
        {"bound_scale_en", bound},
        // _h(a, one), the constant after the stack value: v 5, k 1, the result 4.
        {"bound_after_zh", bound},
        // _add(a.Clone(), i) in the last turn of a loop: i 1, the result 8.
        {"bound_turn_en", bound},
        // _m(u, b) with u = {a, 4}: the field u.b is not asked; u.a 3 and b 5 are pushed, b on top;
        // r 12 and the result 17.
        {"bound_field_en", bound},
        // _first(one, c), the constant first: k 1, v 5, the result 6.
        {"bound_first_en", bound},
        // f run whole: in _h, whose parameters its call binds to 3 and 4, v is 12 after `v = v * k`
        // (no code), k 4 and w 13; bt names f, then _h.
        {"computed_en", computed},
        // _h chosen: nothing is asked nor pushed, bt names _h alone, and the run leaves 0x0d.
        {"computed_zh", computed},
        // _w chosen, whose last call emits nothing: it runs the call before, which binds k to 0; k is
        // not asked, x 10, k 0, and the run leaves 0x0f alone.
        {"silent_call_en", "tests/fixtures/debugger/contracts/silent_call.ct"},
        // f run whole: the first call stops in its then-branch with x 10 and k 0, and the lock accepts.
        {"silent_call_zh", "tests/fixtures/debugger/contracts/silent_call.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A helper chosen from the list takes each typed value where its call finds the argument, whatever the
// order of its parameters: every parameter shows the value typed for it and the result is computed
// from them.
TEST(DebuggerSessions, AChosenHelperTakesEachValueWhereItsCallFindsIt) {
    const char* const order = "tests/fixtures/debugger/contracts/chosen_order.ct";
    const Session sessions[] = {
        // _g(a, c) called from swapped(c, a), a on top: a 3 and c 4 typed, a 3, c 4, s 6, the result 10.
        {"chosen_swapped_en", order},
        // The same in Chinese: a 5, c 1, the result 11.
        {"chosen_swapped_zh", order},
        // _p(a, c) from between(a, b, c) after b was used: a 3, c 4, the result 10.
        {"chosen_between_en", order},
        // _h(a, two, c) from bound(c, a, w): k is not asked; a 3, k 2, c 4, the result 2.
        {"chosen_bound_en", order},
        // _m's last call binds both parameters and emits nothing, so the one before runs, which binds k
        // to 2: only v is asked, one value pushed, v 4, k 2, and the run leaves 6 alone.
        {"chosen_silent_en", order},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A run that fails inside a statement: each name reads where the failing instruction found the stack,
// not shifted by what the statement pushed before it, and a name that was the failing instruction's
// operand shows the value it had.
TEST(DebuggerSessions, AFailedRunShowsEachNameWhereTheFailingInstructionFoundIt) {
    const char* checks = "tests/fixtures/debugger/contracts/failed_checks.ct";
    const Session sessions[] = {
        // The index check of ps[k.Clone()] fails with a copy of k on top; run again, the same.
        {"failed_index_en", checks},
        {"failed_index_zh", checks},
        // The same in a run of the whole script, with the other functions' parameters below.
        {"failed_whole_en", checks},
        // The same check in a loop's second turn, after a stop in each turn.
        {"failed_turn_en", checks},
        // The same check in a branch of an if on data; then, the index inside, a NumEqualVerify after it.
        {"failed_in_branch_en", checks},
        {"failed_check_in_branch_en", checks},
        // NumEqualVerify(a + b, w): a and b were used up, w was its operand, c and d are still there.
        {"failed_sum_en", checks},
        // The same inside a helper: its names read, its caller's stack values are unavailable.
        {"failed_helper_en", checks},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A loop body of one line that calls a helper: in the turns where the line has no code of its own
// (only the helper's), a breakpoint on it still stops once per turn, before the helper runs, and a
// step over from one turn stops at the next.
TEST(DebuggerSessions, AOneLineLoopBodyStopsInEveryTurn) {
    const char* const loop = "tests/fixtures/debugger/contracts/one_line_loop.ct";
    const Session sessions[] = {
        // b 8: three hits, j 1 (b 8), 2 (b 9), 3 (b 11), in the second at the helper's first line with
        // f standing at the call; the lock accepts 14.
        {"one_line_turns_en", loop},
        // next from the first turn stops in the second (j 2) and the third (j 3), then at the Return
        // (b 14).
        {"one_line_turns_zh", loop},
        // next from the second turn's stop at the breakpoint stops at the third as its hit (three in
        // all), and step from there, the helper's line run through, stops at the Return with b 14.
        {"one_line_hits_en", loop},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// Delete takes a constant away as it does a stack value: an int, a struct and an array of constants,
// a struct deleted in the branch that ran, and a constant deleted inside a helper.
TEST(DebuggerSessions, ADeletedConstantHoldsNothing) {
    const char* gone = "tests/fixtures/debugger/contracts/deleted_constants.ct";
    const Session sessions[] = {
        {"deleted_constants_en", gone},
        {"deleted_constants_else_en", gone},
        {"deleted_helper_en", gone},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// In an imported helper info scope names the library's file from the working folder, as the
// listings and bt do.
TEST(DebuggerSessions, AnImportedHelperIsNamedFromTheWorkingFolder) {
    expectTranscript({"imported_scope_en", "tests/fixtures/debugger/contracts/pythagoras.ct",
                      "tests/fixtures/debugger/contracts/lib"});
}

// A loop unrolled in a branch in each turn of a loop around it: locals lists its variable once, in a
// public function and in a helper (whose else branch, taken in the second turn, lists none).
TEST(DebuggerSessions, ALoopInABranchListsItsVariableOnce) {
    const char* turns = "tests/fixtures/debugger/contracts/loop_in_branch.ct";
    const Session sessions[] = {
        {"loop_in_branch_en", turns},
        {"loop_in_helper_en", turns},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A struct one branch deleted holds nothing where the branches meet, though the other branch's slot is
// there; a value cut into pieces shows them joined; a breakpoint after an if in a loop stops once per
// turn; a Return whose helper ends the script stops where its arguments are moved.
TEST(DebuggerSessions, TheViewsAndStopsFollowTheSource) {
    const char* const cut = "tests/fixtures/debugger/contracts/cut_values.ct";
    const char* const loop = "tests/fixtures/debugger/contracts/if_in_loop.ct";
    const char* const deleted = "tests/fixtures/debugger/contracts/cut_deleted.ct";
    const Session sessions[] = {
        // The else-branch deleted q: at OP_ENDIF q is unavailable and print q refused, while the stack
        // holds the stand-in 0x.
        {"deleted_in_branch_en", "tests/fixtures/debugger/contracts/deleted_in_branch.ct"},
        // The then-branch ran: at OP_ELSE q shows its field.
        {"deleted_in_branch_zh", "tests/fixtures/debugger/contracts/deleted_in_branch.ct"},
        // u[1].Clone() cuts u: u shows its three pieces joined, and so does x bound to it after.
        {"cut_array_en", cut},
        // A helper's parameter cut inside it.
        {"cut_helper_en", cut},
        // The caller's cut array before the call of a helper that takes it whole (joined), and in the
        // helper the joined value.
        {"cut_caller_en", cut},
        // A struct whose eight-byte array field was cut: its leaf nearest the top is that field, joined.
        {"cut_field_en", cut},
        // A struct whose inline record field was cut, and a name bound to the record.
        {"cut_record_en", cut},
        // Deleted after a cut, the pieces left on the stack: the name reads as deleted (unavailable,
        // print refused) for an eight-byte array, a name bound to an inline record, and a struct's
        // inline record or eight-byte array field (the struct shows its other field, and nothing once
        // that is used).
        {"cut_deleted_en", deleted},
        {"cut_deleted_bound_en", deleted},
        {"cut_deleted_record_en", deleted},
        {"cut_deleted_field_en", deleted},
        // Cut and deleted in the branch that ran (deleted whole in the other): in the branch and after.
        {"cut_deleted_in_branch_en", "tests/fixtures/debugger/contracts/cut_deleted_in_branch.ct"},
        // A struct whose cut field, its nearest leaf, has a piece written again with another value
        // between the pieces: the struct is unavailable, not its other field below; a record field with
        // a piece deleted in the branch that ran is too, and shows joined once written again in order.
        {"cut_field_apart_en", "tests/fixtures/debugger/contracts/cut_field_apart.ct"},
        {"cut_record_field_in_branch_en", "tests/fixtures/debugger/contracts/cut_field_apart.ct"},
        // A helper's else-branch whose last line is followed by the swap that makes it end like the
        // then-branch: stopped there, the branch's own name still shows.
        {"else_closing_en", "tests/fixtures/debugger/contracts/else_closing.ct"},
        // A helper's own names once its call has returned: unavailable like its parameter, not read
        // at the offsets they had inside it.
        {"helper_locals_after_return_en", "tests/fixtures/debugger/contracts/helper_locals_after_return.ct"},
        // A loop line that calls a helper: from the rest of one turn after a finish, next stops at the
        // next turn (a breakpoint there counts that one hit), and step too.
        {"loop_helper_turns_en", "tests/fixtures/debugger/contracts/loop_helper_turns.ct"},
        // A helper called in a branch of an if in a loop: the breakpoint on the if stops at the closing
        // of each turn's branch as without the helper, also where the branch line has code before it.
        {"helper_in_branch_in_loop_en", "tests/fixtures/debugger/contracts/helper_in_branch_in_loop.ct"},
        {"helper_in_branch_line_in_loop_en", "tests/fixtures/debugger/contracts/helper_in_branch_line_in_loop.ct"},
        // finish from a helper whose caller calls the next one right where it returns (two calls in a
        // row, a call's argument that is a call): it stops at the next call's first instruction, the
        // frame it began in gone, not past the caller's end.
        {"finish_between_calls_en", "tests/fixtures/debugger/contracts/finish_between_calls.ct"},
        {"finish_between_calls_zh", "tests/fixtures/debugger/contracts/finish_between_calls.ct"},
        // The breakpoint after the if: one hit per turn (two per run), at OP_ELSE in the first turn and
        // at OP_ELSE of the second, the statement itself passed as the same visit.
        {"if_in_loop_en", loop},
        // next from the if in each turn stops once on the line after it, then at the Return.
        {"if_in_loop_zh", loop},
        // step likewise, through the then-branch in the first turn and the else-branch in the second.
        {"if_in_loop_steps_en", loop},
        // The breakpoint on Return _ender(w, t) stops at the OP_SWAP that puts the arguments in place.
        {"ending_call_en", "tests/fixtures/debugger/contracts/ending_call.ct"},
        // With t on top they are in place: the line's only code is the clean-up after the helper's
        // OP_RETURN, and the breakpoint never fires.
        {"ending_call_in_place_en", "tests/fixtures/debugger/contracts/ending_call_in_place.ct"},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A piece of a cut value deleted or moved away and written again: while a value lies between the pieces
// the value is unavailable, and once they lie in order again it shows their bytes joined.
TEST(DebuggerSessions, ACutValueWrittenAgainShowsItsPiecesJoined) {
    const char* const cut = "tests/fixtures/debugger/contracts/cut_rewritten.ct";
    const Session sessions[] = {
        // Delete(u[0]), u[0] = h: at the Return u 0xa1a2a31112131415161718, print u too.
        {"cut_rewritten_en", cut},
        // t: auto = u[0], u[0] = h: unavailable while t and z lie between the pieces, joined after.
        {"cut_rewritten_moved_en", cut},
        // A name bound to an inline record, its field deleted and written again.
        {"cut_rewritten_record_en", cut},
        // A struct's inline record field: the struct shows the record joined.
        {"cut_rewritten_field_en", cut},
        // Written without the delete.
        {"cut_rewritten_written_zh", cut},
    };
    for (const Session& s : sessions) expectTranscript(s);
}

// A name used up by an expression or moved into a part is unavailable from the next line on, though
// the script leaves its bytes on the stack (the stack view shows them), until it is given a value again.
TEST(DebuggerSessions, ANameUsedUpIsUnavailableThoughItsBytesStay) {
    const char* const used = "tests/fixtures/debugger/contracts/used_up.ct";
    const Session sessions[] = {
        // s: auto = Size(h) + 1: h unavailable and print h refused, s 3.
        {"used_up_en", used},
        // u[1] = w, then p.x = v: w, then v, unavailable.
        {"used_up_parts_en", used},
        // Size(h), then h = Cat(g, 0x0b): h unavailable, then 0x0a0b.
        {"used_up_again_zh", used},
    };
    for (const Session& s : sessions) expectTranscript(s);
}
