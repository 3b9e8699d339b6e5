// The peephole pass: the pair rules, the rounds with their old-to-new tables, the texts it must not
// touch, and what it logs.

#include "backend/bytecode_peephole_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/log_capture.h"

namespace {

using Code = std::vector<std::string>;
using Table = std::vector<uint32_t>;
using Bytecode = std::pair<Code, std::unordered_map<std::string, std::string>>;
// Tables mark a text that its round dropped with this value; every other entry is that text's
// index in the list after the round.
constexpr uint32_t R = BytecodePeepholePass::kRemoved;

// Holds the result of one runRounds call: the final list, the round count it reports, and for each
// round the table and list its observer was handed.
struct Rounds {
    Code code;
    unsigned count = 0;
    std::vector<Table> tables;
    std::vector<Code> lists;  // the list after each round
};

// The code is taken by value so the caller's list stays as given. The observer runs once per
// round, the last round included, so tables and lists get one entry per counted round.
Rounds runAll(Code code) {
    Rounds out;
    out.count = BytecodePeepholePass::runRounds(code, [&out](const Table& table, const Code& list) {
        out.tables.push_back(table);
        out.lists.push_back(list);
    });
    out.code = std::move(code);
    return out;
}

// Nested pairs that only the innermost can go each round: 76 7c 76 ... 7c 75 7c 75.
Code nested(size_t depth) {
    // Builds depth pairs of alternating dup/drop and swap/swap around one another. For depth 3 the
    // list is 76 7c 76 75 7c 75: only the middle 76 75 is a pair, then 7c 7c, then 76 75. A depth
    // of d takes d rounds of work and yields 2d one-byte texts.
    Code left, right;
    for (size_t level = 0; level < depth; ++level) {
        if (level % 2 == 0) {
            left.push_back("76");
            right.insert(right.begin(), "75");
        } else {
            left.push_back("7c");
            right.insert(right.begin(), "7c");
        }
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

}  // namespace

TEST(BytecodePeepholePass, RulesRoundsAndTables) {
    struct Case {
        const char* name;
        Code input;
        Code expected;
        unsigned rounds;
        std::vector<Table> tables;  // empty: not checked
    };
    // Each row gives the input, the list after all rounds, and the round count, which includes the
    // final round that changes nothing. For "not not", 91 91 91 91 becomes 92 92 in round one with
    // table {0, R, 1, R}, and round two finds nothing.
    const Case cases[] = {
        {"push then drop", {"51", "75"}, {}, 2, {{R, R}, {}}},
        {"one-byte push then drop", {"0100", "75"}, {}, 2, {}},
        {"pushdata1 then drop: the push length is not looked at", {"4c0101", "75"}, {}, 2, {}},
        {"OP_1NEGATE and OP_16 are pushes", {"4f", "75", "60", "75"}, {}, 2, {}},
        {"0x50 is no push", {"50", "75"}, {"50", "75"}, 1, {{0, 1}}},
        {"dup drop", {"76", "75"}, {}, 2, {}},
        {"a placeholder separates a pair", {"76", "<self.x>", "75"}, {"76", "<self.x>", "75"}, 1, {{0, 1, 2}}},
        {"digits of either case", {"7C", "7c"}, {}, 2, {}},
        {"not not", {"91", "91", "91", "91"}, {"92", "92"}, 2, {{0, R, 1, R}, {0, 1}}},
        {"zero equal then not not", {"00", "87", "91"}, {"92"}, 3, {{0, R, 1}, {0, R}, {0}}},
        {"zero numequal, upper case", {"00", "9C"}, {"91"}, 2, {{0, R}, {0}}},
        {"drop drop, a replacement waits for the next round", {"75", "75", "75"}, {"6d", "75"}, 2,
         {{0, R, 1}, {0, 1}}},
        {"nested pairs go from the inside out", {"7c", "76", "51", "75", "75", "7c"}, {}, 4,
         {{0, 1, R, R, 2, 3}, {0, R, R, 1}, {R, R}, {}}},
        {"removal then a survivor", {"51", "75", "76"}, {"76"}, 2, {{R, R, 0}, {0}}},
        {"a comment is copied and counted as no pair", {"#note", "51", "75"}, {"#note"}, 2, {{0, R, R}, {0}}},
        {"a comment between a pair", {"51", "#note", "75"}, {"51", "#note", "75"}, 1, {}},
        {"odd length texts are never paired", {"515", "75", "76", "7"}, {"515", "75", "76", "7"}, 1, {}},
        {"a prefixed text is no hex instruction", {"0x51", "75"}, {"0x51", "75"}, 1, {}},
        {"a two-byte second text is no drop", {"51", "7575"}, {"51", "7575"}, 1, {}},
        {"a two-byte first text is no swap", {"7c7c", "7c"}, {"7c7c", "7c"}, 1, {}},
        {"barriers on either side", {"63", "75", "51", "69", "6a", "75", "ab", "75", "68", "67", "64"},
         {"63", "75", "51", "69", "6a", "75", "ab", "75", "68", "67", "64"}, 1, {}},
        {"a pushed barrier byte is a push, not a barrier", {"0169", "75"}, {}, 2, {}},
        {"no rule: the second text starts the next pair", {"87", "76", "75"}, {"87"}, 2, {{0, R, R}, {0}}},
        {"nothing to do", {"a9", "87"}, {"a9", "87"}, 1, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rounds r = runAll(c.input);
        EXPECT_EQ(r.code, c.expected);
        EXPECT_EQ(r.count, c.rounds);
        // There is one table per reported round, so a count that disagrees with the observer calls
        // fails here, before any table is indexed.
        ASSERT_EQ(r.tables.size(), r.count);
        if (!c.tables.empty()) {
            EXPECT_EQ(r.tables, c.tables);
        }
        // Every table describes the list before its round and points into the list after it.
        Code before = c.input;
        // Each table must cover the list it was built from. Its kept entries must count 0, 1, 2 in
        // order with no gaps, so the surviving texts keep their relative order.
        for (size_t round = 0; round < r.count; ++round) {
            const Table& table = r.tables[round];
            const Code& after = r.lists[round];
            ASSERT_EQ(table.size(), before.size());
            uint32_t next = 0;
            for (size_t i = 0; i < table.size(); ++i) {
                // A removed text has no place in the next list and takes no number.
                if (table[i] == R) continue;
                EXPECT_EQ(table[i], next) << "round " << round + 1 << ", entry " << i;
                ASSERT_LT(table[i], after.size());
                if (after[table[i]] != before[i]) {
                    // Only a replaced pair changes its text; its second half was removed.
                    ASSERT_LT(i + 1, table.size());
                    EXPECT_EQ(table[i + 1], R);
                }
                ++next;
            }
            // Every text of the next list must be reached by some entry, so the number of kept
            // entries equals its length.
            EXPECT_EQ(next, after.size());
            // The next round's table is checked against this round's result.
            before = after;
        }
    }
}

// runOnePass reports whether it changed the list. Here 51 75 vanish and 91 91 become 92 in a
// single call, and a second call on 92 76 reports no change.
TEST(BytecodePeepholePass, OneRoundWithoutTableAndItsChangedFlag) {
    Code code = {"51", "75", "91", "91", "76"};
    EXPECT_TRUE(BytecodePeepholePass::runOnePass(code, nullptr));
    EXPECT_EQ(code, (Code{"92", "76"}));
    EXPECT_FALSE(BytecodePeepholePass::runOnePass(code, nullptr));
    EXPECT_EQ(code, (Code{"92", "76"}));

    Table table = {7, 7, 7};  // replaced, not appended to
    // Even a round with no change fills the table, here with the identity {0, 1}.
    EXPECT_FALSE(BytecodePeepholePass::runOnePass(code, &table));
    EXPECT_EQ(table, (Table{0, 1}));

    Code empty;
    // An empty list gives false and leaves the table empty.
    EXPECT_FALSE(BytecodePeepholePass::runOnePass(empty, &table));
    EXPECT_TRUE(table.empty());
}

// runRounds stops after sixteen rounds even when work remains. nested(20) needs twenty rounds, so
// the four outermost levels survive as nested(4).
TEST(BytecodePeepholePass, StopsAfterSixteenRounds) {
    const Rounds r = runAll(nested(20));
    EXPECT_EQ(r.count, 16u);
    EXPECT_EQ(r.code, nested(4));

    const Rounds done = runAll(nested(15));
    EXPECT_EQ(done.count, 16u);  // fifteen rounds of work and one that finds nothing
    EXPECT_TRUE(done.code.empty());

    // Without an observer no table is built, and the rounds are the same.
    Code code = nested(20);
    // The returned count equals the observed count, and the list is rewritten in place through the
    // reference.
    EXPECT_EQ(BytecodePeepholePass::runRounds(code, nullptr), 16u);
    EXPECT_EQ(code, nested(4));
}

// firstByte reads the first two hex digits, of either case, as one byte; for a longer even text
// such as 7c0102 only the first byte counts. It gives -1 for a text of odd or zero length, or when
// either of the first two characters is not a hex digit.
TEST(BytecodePeepholePass, FirstByte) {
    const std::pair<std::string, int> cases[] = {
        {"00", 0},   {"7C", 124}, {"7c0102", 124}, {"ff", 255}, {"Ab", 171},
        {"", -1},    {"7", -1},   {"515", -1},     {"#51", -1}, {"<self.x>", -1},
        {"0x51", -1}, {"5g", -1},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(BytecodePeepholePass::firstByte(text), expected) << text;
}

// execute takes the list from the pair stored under bytcode, rewrites it, and logs the byte size
// before and after together with the round count. Here 0102, 75, 91 and 91 make 2+1+1+1 = 5 bytes;
// the placeholder and the comment count as none, and 92 leaves 1.
TEST(BytecodePeepholePass, ExecuteRewritesTheContextListAndLogs) {
    struct Case {
        const char* name;
        Code input;
        Code expected;
        std::vector<std::string> logged;  // DEBUG and INFO messages in order
    };
    const std::string start = "BytecodePeepholePass::execute - Start Execution";
    const Case cases[] = {
        {"rewrites counted in bytes of hex texts only", {"0102", "75", "<self.x>", "#c", "91", "91"},
         {"<self.x>", "#c", "92"}, {start, "BytecodePeepholePass: bytes 5 -> 1 (rounds=2)"}},
        {"nothing to rewrite", {"a9"}, {"a9"}, {start, "BytecodePeepholePass: bytes 1 -> 1 (rounds=1)"}},
        {"an empty list is left at once", {}, {}, {start}},
        {"sixteen rounds at most", nested(20), nested(4),
         {start, "BytecodePeepholePass: bytes 40 -> 8 (rounds=16)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassContext context;
        // The map beside the list gets a value so the test can show that execute leaves it as it
        // was.
        auto bytecode = std::make_shared<Bytecode>(c.input, std::unordered_map<std::string, std::string>{
                                                                {"main", "51"}});
        context.set("bytcode", bytecode);
        {
            // The capture is scoped so that only execute's own messages are compared.
            testsupport::LogCapture log;
            BytecodePeepholePass().execute(context);
            EXPECT_EQ(log.messages(), c.logged);
        }
        const auto stored = context.get<Bytecode>("bytcode");
        EXPECT_EQ(stored.get(), bytecode.get());  // rewritten in place
        EXPECT_EQ(stored->first, c.expected);
        EXPECT_EQ(stored->second, (std::unordered_map<std::string, std::string>{{"main", "51"}}));
    }
}

// A value of another type under the key, or an empty pointer of the right type, both make execute
// log that there is no script and return. A value of another type is left as stored.
TEST(BytecodePeepholePass, ExecuteWithoutScript) {
    const std::string start = "BytecodePeepholePass::execute - Start Execution";
    const std::string none = "BytecodePeepholePass::execute - no bytcode in context";
    {
        PassContext context;
        context.set("bytcode", std::make_shared<Code>(Code{"51", "75"}));  // another type under the key
        testsupport::LogCapture log;
        BytecodePeepholePass().execute(context);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{start, none}));
        EXPECT_EQ(*context.get<Code>("bytcode"), (Code{"51", "75"}));
    }
    {
        PassContext context;
        context.set("bytcode", std::shared_ptr<Bytecode>());
        testsupport::LogCapture log;
        BytecodePeepholePass().execute(context);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{start, none}));
    }
}

TEST(BytecodePeepholePass, NameAndDependency) {
    const BytecodePeepholePass pass;
    EXPECT_EQ(pass.getName(), "BytecodePeepholePass");
    // The pass declares that it runs after ASTToBytecodePass.
    EXPECT_EQ(pass.getDependencies(), (std::vector<std::string>{"ASTToBytecodePass"}));
}
