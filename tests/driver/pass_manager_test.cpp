/*
 * Tests the pass manager through a recording pass whose factory writes each initialize, execute
 * and finalize call into a journal shared with the test, so the order of calls can be read back
 * after run. Each test registers factories, or adopts an instance with addPass, runs the manager
 * on a PassContext, then inspects the journal; executed reduces it to the names of the passes that
 * executed. The cases cover ordering by dependencies whatever the registration order, duplicate
 * names, enable flags, dependency errors raised before any pass starts, an exception from a pass,
 * and the typed keys of PassContext.
 */
#include "driver/pass_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include "support/error_of.h"

namespace {

// A pass that records each call it receives into a shared journal.
class RecordingPass : public Pass {
public:
    // The journal is borrowed, not owned, so it must outlive every pass made from this factory;
    // each test declares its journal before its manager, so the manager is destroyed first.
    RecordingPass(std::string name, std::vector<std::string> deps, std::vector<std::string>* journal)
        : name(std::move(name)), deps(std::move(deps)), journal(journal) {}
    void initialize() override { journal->push_back(name + ".initialize"); }
    void execute(PassContext&) override { journal->push_back(name + ".execute"); }
    void finalize() override { journal->push_back(name + ".finalize"); }
    std::string getName() const override { return name; }
    std::vector<std::string> getDependencies() const override { return deps; }

private:
    std::string name;
    std::vector<std::string> deps;
    std::vector<std::string>* journal;
};

PassManager::PassFactory recording(const std::string& name, std::vector<std::string> deps,
                                   std::vector<std::string>* journal) {
    // The lambda captures name, deps and the journal pointer by value, so the factory stays usable
    // after the arguments of recording are gone and may be called more than once.
    return [=] { return std::make_unique<RecordingPass>(name, deps, journal); };
}

// Entries have the form "name.call" and are split at the first dot, so "ParserPass.execute" gives
// "ParserPass"; a pass name holding a dot would be cut there, which none of these do.
std::vector<std::string> executed(const std::vector<std::string>& journal) {
    std::vector<std::string> names;
    for (const auto& entry : journal) {
        const auto dot = entry.find('.');
        if (entry.substr(dot + 1) == "execute") names.push_back(entry.substr(0, dot));
    }
    return names;
}

using testsupport::errorOf;

// Listed in the order of the DependType values 0 to 5, which the DependType test checks; the first
// test builds each pass's dependency from that enum.
const std::vector<std::string> kPipeline = {"LexerPass",           "ParserPass",           "ASTToBytecodePass",
                                            "BytecodePeepholePass", "BytecodeFinalizePass", "ExportResultsPass"};

}  // namespace

TEST(PassManager, ShuffledRegistrationStillRunsInPipelineOrderWithAllThreeCalls) {
    // Twenty fixed seeds make the shuffled registration orders the same on every run of the test.
    for (unsigned seed = 0; seed < 20; ++seed) {
        std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        std::vector<std::string> journal;
        PassManager manager;
        for (size_t i : order) {
            std::vector<std::string> deps;
            // Pass i depends on the name of DependType i-1, which is kPipeline[i-1], so the
            // dependencies form one chain and only the pipeline order satisfies them.
            if (i > 0) deps.push_back(DependTypeToString(static_cast<DependType>(i - 1)));
            manager.registerPass(kPipeline[i], recording(kPipeline[i], deps, &journal));
        }
        PassContext context;
        manager.run(context);
        EXPECT_EQ(executed(journal), kPipeline) << "seed " << seed;
        // Six passes with three calls each make 18 entries; the checks below require each pass's
        // three calls to come together before the next pass starts, not every initialize first.
        ASSERT_EQ(journal.size(), 18u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(journal[3 * i], kPipeline[i] + ".initialize");
            EXPECT_EQ(journal[3 * i + 1], kPipeline[i] + ".execute");
            EXPECT_EQ(journal[3 * i + 2], kPipeline[i] + ".finalize");
        }
    }
}

TEST(PassManager, DuplicateRegistrationKeepsTheFirstFactory) {
    std::vector<std::string> journal;
    PassManager manager;
    // The first factory records as "LexerPass" and the rejected one would record as "Other", so
    // the run afterwards shows which factory was kept.
    manager.registerPass("LexerPass", recording("LexerPass", {}, &journal));
    try {
        manager.registerPass("LexerPass", recording("Other", {}, &journal));
        FAIL() << "expected invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Pass 'LexerPass' already registered");
    }
    PassContext context;
    manager.run(context);
    EXPECT_EQ(executed(journal), std::vector<std::string>{"LexerPass"});
}

TEST(PassManager, EnableFlagsAndRegistration) {
    std::vector<std::string> journal;
    PassManager manager;
    // enablePass reports false for an unknown name and does not register it.
    EXPECT_FALSE(manager.enablePass("Ghost", true));
    EXPECT_FALSE(manager.isPassEnabled("Ghost"));
    EXPECT_FALSE(manager.isPassRegistered("Ghost"));
    manager.registerPass("A", recording("A", {}, &journal));
    EXPECT_TRUE(manager.isPassEnabled("A"));
    EXPECT_TRUE(manager.enablePass("A", false));
    EXPECT_FALSE(manager.isPassEnabled("A"));
    EXPECT_TRUE(manager.isPassRegistered("A"));
    manager.setConfig("k", "v");
    EXPECT_EQ(manager.getConfig("k"), "v");
    // An absent key reads as an empty string rather than throwing.
    EXPECT_EQ(manager.getConfig("missing"), "");
}

TEST(PassManager, DisabledDependencyIsSkippedSilently) {
    std::vector<std::string> journal;
    PassManager manager;
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> deps;
        if (i > 0) deps.push_back(kPipeline[i - 1]);
        manager.registerPass(kPipeline[i], recording(kPipeline[i], deps, &journal));
    }
    // With ParserPass disabled, ASTToBytecodePass's dependency on it is neither run nor reported
    // missing, and the other two still execute.
    manager.enablePass("ParserPass", false);
    PassContext context;
    EXPECT_NO_THROW(manager.run(context));
    auto ran = executed(journal);
    // Sorted because only which passes ran is checked here, not their order.
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<std::string>{"ASTToBytecodePass", "LexerPass"}));
}

TEST(PassManager, DependencyErrorsAreRaisedBeforeAnyPassRuns) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::vector<std::string>>> passes;
        std::vector<std::string> expected;  // any of these texts
    };
    const std::vector<Case> cases = {
        {"missing dependency", {{"A", {}}, {"B", {"Nowhere"}}}, {"Missing dependency: Nowhere for pass: B"}},
        {"self dependency", {{"Loop", {"Loop"}}}, {"Circular dependency detected involving pass: Loop"}},
        {"two-pass cycle",
         {{"A", {"B"}}, {"B", {"A"}}},
         // whichever pass the hash order visits first is the one the cycle returns to
         {"Circular dependency detected involving pass: A", "Circular dependency detected involving pass: B"}},
    };
    // An empty journal after the failure shows the dependencies are checked before any pass is
    // even initialized.
    for (const auto& c : cases) {
        std::vector<std::string> journal;
        PassManager manager;
        for (const auto& [name, deps] : c.passes) manager.registerPass(name, recording(name, deps, &journal));
        PassContext context;
        const std::string text = errorOf([&] { manager.run(context); });
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), text), c.expected.end()) << c.what << ": " << text;
        EXPECT_TRUE(journal.empty()) << c.what;
        // a later run starts afresh and fails the same way
        EXPECT_EQ(errorOf([&] { manager.run(context); }).substr(0, 10), text.substr(0, 10)) << c.what;
    }
}

// Throwing overrides only execute and getName; ParserPass depends on it, and the empty journal
// shows ParserPass was never initialized, since passes are initialized just before they execute.
TEST(PassManager, ExceptionFromAPassStopsTheRest) {
    struct Throwing : Pass {
        void execute(PassContext&) override { throw std::runtime_error("boom"); }
        std::string getName() const override { return "LexerPass"; }
    };
    std::vector<std::string> journal;
    PassManager manager;
    manager.registerPass("LexerPass", [] { return std::make_unique<Throwing>(); });
    manager.registerPass("ParserPass", recording("ParserPass", {"LexerPass"}, &journal));
    PassContext context;
    // The exception leaves run with its own message, not wrapped.
    EXPECT_EQ(errorOf([&] { manager.run(context); }), "boom");
    EXPECT_TRUE(journal.empty());
}

// addPass accepts a null pointer without error; the adopted instance executes in the first run
// only, so the second run adds nothing to the journal.
TEST(PassManager, AddPassServesOneRunOnly) {
    std::vector<std::string> journal;
    PassManager manager;
    manager.addPass(nullptr);
    manager.addPass(std::make_unique<RecordingPass>("Adopted", std::vector<std::string>{}, &journal));
    EXPECT_TRUE(manager.isPassRegistered("Adopted"));
    EXPECT_TRUE(manager.isPassEnabled("Adopted"));
    PassContext context;
    manager.run(context);
    manager.run(context);
    EXPECT_EQ(executed(journal), std::vector<std::string>{"Adopted"});
}

TEST(DependType, NamesAndUnknown) {
    for (size_t i = 0; i < kPipeline.size(); ++i) {
        EXPECT_EQ(DependTypeToString(static_cast<DependType>(i)), kPipeline[i]);
    }
    // Any value outside 0 to 5, including -1 cast to the enum, maps to "Unknown".
    EXPECT_EQ(DependTypeToString(static_cast<DependType>(6)), "Unknown");
    EXPECT_EQ(DependTypeToString(static_cast<DependType>(-1)), "Unknown");
}

// Values are stored under both the key text and the type; setting the same key and type again
// replaces the value, and a type never set under a key fails like a missing key.
TEST(PassContext, TypedKeys) {
    PassContext context;
    context.set("name", std::make_shared<std::string>("first"));
    context.set("name", std::make_shared<std::string>("second"));
    EXPECT_EQ(*context.get<std::string>("name"), "second");
    EXPECT_TRUE(context.contains<std::string>("name"));
    EXPECT_FALSE(context.contains<bool>("name"));
    EXPECT_EQ(errorOf([&] { context.get<bool>("name"); }), "Data not found for key: name with specified type");
    EXPECT_EQ(errorOf([&] { context.get<int>("absent"); }), "Data not found for key: absent with specified type");

    // one key text may hold values of different types side by side
    context.set("name", std::make_shared<bool>(true));
    // The bool stored under "name" sits beside the string and did not replace it.
    EXPECT_EQ(*context.get<std::string>("name"), "second");
    EXPECT_TRUE(*context.get<bool>("name"));

    // get shares ownership, so a pass can change a value in place
    *context.get<std::string>("name") = "changed";
    EXPECT_EQ(*context.get<std::string>("name"), "changed");
}
