// With debug information asked for, the driver always names the debug file in the pass context, so
// the back-end passes re-save the renumbered record to the file the user gets.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "debugger/info/debug_info_pass_utils.h"

#include "driver/help.h"
#include "driver/pass_manager.h"
#include "pipeline/pipeline.h"
#include "support/run_binary.h"

TEST(DebugOutputPath, SeededWheneverDebugInformationIsOn) {
    struct Case {
        const char* what;
        std::string input;
        bool enableDebug;
        std::string given;
        const char* expected;  // null: the key is absent
    };
    const Case cases[] = {
        {"-d without a path", "contracts/vote.ct", true, "", "vote.debug"},
        {"-d with a dotted stem", "a.b.ct", true, "", "a.b.debug"},
        {"-d with --debug-output", "contracts/vote.ct", true, "out/x.dbg", "out/x.dbg"},
        {"no debug information", "contracts/vote.ct", false, "", nullptr},
        {"-d without a stem", "", true, "", "output.debug"},
    };
    for (const auto& c : cases) {
        CommandLineOptions options;
        options.inputFile = c.input;
        options.enableDebug = c.enableDebug;
        options.debugOutputFile = c.given;
        PassContext context;
        seedPassContext(context, options, "text");
        if (!c.expected) {
            EXPECT_FALSE(context.contains<std::string>("debug_output_file")) << c.what;
            continue;
        }
        ASSERT_TRUE(context.contains<std::string>("debug_output_file")) << c.what;
        EXPECT_EQ(*context.get<std::string>("debug_output_file"), c.expected) << c.what;
        // The rest of the seeding is as before.
        EXPECT_EQ(*context.get<bool>("enable_debug"), c.enableDebug) << c.what;
        EXPECT_EQ(*context.get<std::string>("source_file_path"), c.input) << c.what;
        EXPECT_EQ(*context.get<std::string>("source_code"), "text") << c.what;
    }
}

TEST(DebugOutputPath, CommandLineDashDSetsTheDefault) {
    const char* argv[] = {"ostrel_compiler", "-d", "dir/token.ct"};
    const CommandLineOptions options = parseCommandLineArgs(3, const_cast<char**>(argv));
    PassContext context;
    seedPassContext(context, options, "");
    EXPECT_EQ(*context.get<std::string>("debug_output_file"), "token.debug");
    EXPECT_EQ(*context.get<std::string>("code_file_name"), "token");
}

// After a failed run only the debug file that the run itself wrote is removed.
TEST(DebugOutputPath, AFailedRunRemovesOnlyTheFileItWrote) {
    testsupport::TempDir dir;
    const std::string earlier = dir.write("earlier.debug", "an earlier run's record");
    const std::string own = dir.write("own.debug", "this run's record");

    PassContext untouched;
    untouched.set("debug_output_file", std::make_shared<std::string>(earlier));
    discardOutputsOfFailedRun(untouched);
    EXPECT_TRUE(dir.exists("earlier.debug"));

    PassContext wrote;
    wrote.set("debug_output_file", std::make_shared<std::string>(own));
    qel_debug::noteDebugOutputWritten(wrote, own);
    discardOutputsOfFailedRun(wrote);
    EXPECT_FALSE(dir.exists("own.debug"));
    EXPECT_TRUE(dir.exists("earlier.debug"));
    // Gone already: nothing to do, nothing thrown.
    EXPECT_NO_THROW(discardOutputsOfFailedRun(wrote));
}
