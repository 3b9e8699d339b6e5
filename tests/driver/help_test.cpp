/*
 * Tests the command-line front end in two ways. In process, parseCommandLineArgs gets argument
 * vectors built the way main receives argv. As a process, the compiler binary runs and its status,
 * standard output and standard error are compared byte for byte against usageFor's text, which the
 * binary prints on every rejected line and on help. The file also checks the version text, how
 * seedPassContext fills a PassContext from parsed options, and that registerPipelinePasses
 * registers and enables six passes. Each binary run gets its own TempDir, so a log folder left
 * behind can be traced to that run alone.
 */
#include "driver/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "support/run_binary.h"

using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

// Puts a program name in front so the words land at argv[1] onward, as main sees them, and ends
// argv with a null pointer as the C convention requires; argv points into the strings of args,
// which as a by-value parameter lives until parseCommandLineArgs returns.
CommandLineOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrel_compiler");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parseCommandLineArgs(static_cast<int>(args.size()), argv.data());
}

// The expected usage text, with the program name substituted in the first line and in each example
// line; any change to the binary's help must be copied here byte for byte, since every error case
// compares standard output with it.
std::string usageFor(const std::string& program) {
    return "Usage: " + program +
           " [options] filename\n"
           "\n"
           "Options:\n"
           "  -h, --help                    Show this help message\n"
           "  -v, --version                 Show version information\n"
           "  -l, --log-level <level>       Set log level (default: warning)\n"
           "  --allow-subscope-altstack     Allow setAlt/setMain in subscopes (if/else, private functions)\n"
           "  --asa                         Short form of --allow-subscope-altstack\n"
           "  --debug                       Start interactive debugger mode\n"
           "  -d                            Enable debug information generation (without starting debugger)\n"
           "  --debug-output <file>         Specify debug info output file\n"
           "\n"
           "Arguments:\n"
           "  filename                      Source code file to compile (.ct format)\n"
           "\n"
           "Supported log levels:\n"
           "  debug      - Debug information (most verbose)\n"
           "  info       - General information\n"
           "  warning    - Warning messages (default)\n"
           "  error      - Error messages\n"
           "  critical   - Critical errors\n"
           "  none       - Disable logging\n"
           "\n"
           "Examples:\n"
           "  " + program + " --version                               # Show version information\n"
           "  " + program + " code.ct                                 # Compile with default settings\n"
           "  " + program + " --log-level info code.ct                # Compile with info log level\n"
           "  " + program + " --asa code.ct                           # Allow setAlt/setMain in subscopes\n"
           "  " + program + " --asa --log-level debug code.ct         # Combine multiple options\n"
           "  " + program + " -l debug --asa code.ct                  # Use short form options\n";
}

}  // namespace

// The cases show that a level name matches in any case ("DEBUG", "Info"), the last -l wins, the
// bare word "log" acts like -l, a trailing "log" with no level is ignored, only the first input is
// kept, --debug-output takes the next word even when it looks like an option, --debug-out and -d
// turn on debug information, and --debug also sets startDebugger.
TEST(CommandLine, AcceptedForms) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        LogLevel level;
        bool asa, debugInfo, debugger;
        std::string debugOut;
    };
    const Case cases[] = {
        {{"x.ct"}, "x.ct", LogLevel::WARNING, false, false, false, ""},
        {{"-l", "DEBUG", "x.ct"}, "x.ct", LogLevel::DEBUG, false, false, false, ""},
        {{"--log-level", "Info", "x.ct"}, "x.ct", LogLevel::INFO, false, false, false, ""},
        {{"-l", "none", "-l", "critical", "x.ct"}, "x.ct", LogLevel::CRITICAL, false, false, false, ""},
        {{"log", "debug", "x.ct"}, "x.ct", LogLevel::DEBUG, false, false, false, ""},
        {{"x.ct", "log"}, "x.ct", LogLevel::WARNING, false, false, false, ""},
        {{"x.ct", "log", "ERROR"}, "x.ct", LogLevel::ERROR, false, false, false, ""},
        {{"x.ct", "y.ct"}, "x.ct", LogLevel::WARNING, false, false, false, ""},
        {{"--debug-output", "-h", "x.ct"}, "x.ct", LogLevel::WARNING, false, true, false, "-h"},
        {{"--debug-out", "a.dbg", "--debug-output", "b.dbg", "x.ct"}, "x.ct", LogLevel::WARNING, false, true, false,
         "b.dbg"},
        {{".ct"}, ".ct", LogLevel::WARNING, false, false, false, ""},
        {{"--debug", "x.ct"}, "x.ct", LogLevel::WARNING, false, true, true, ""},
        {{"-d", "x.ct"}, "x.ct", LogLevel::WARNING, false, true, false, ""},
        {{"--asa", "x.ct"}, "x.ct", LogLevel::WARNING, true, false, false, ""},
        {{"x.ct", "--allow-subscope-altstack"}, "x.ct", LogLevel::WARNING, true, false, false, ""},
        {{"", "x.ct"}, "x.ct", LogLevel::WARNING, false, false, false, ""},  // an empty word leaves the input unset
    };
    // Each word is wrapped in brackets so that an empty word still shows as [] in a failure
    // message.
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        const CommandLineOptions o = parse(c.args);
        EXPECT_EQ(o.inputFile, c.input) << label;
        EXPECT_EQ(o.logLevel, c.level) << label;
        EXPECT_EQ(o.allowSubscopeAltstack, c.asa) << label;
        EXPECT_EQ(o.enableDebug, c.debugInfo) << label;
        EXPECT_EQ(o.startDebugger, c.debugger) << label;
        EXPECT_EQ(o.debugOutputFile, c.debugOut) << label;
    }
}

// Keys are lower case only ("DEBUG" is absent), so the mixed-case names accepted above do not come
// from this map holding them.
TEST(CommandLine, LogLevelMapHasExactlySixNames) {
    EXPECT_EQ(logLevelMap.size(), 6u);
    EXPECT_EQ(logLevelMap.at("none"), LogLevel::NONE);
    EXPECT_EQ(logLevelMap.count("DEBUG"), 0u);
}

// Every malformed command line, byte for byte, as the binary prints it.
TEST(CommandLine, ErrorsAndTextsFromTheBinary) {
    // The expected usage names the program by the same path the binary is run with.
    const std::string program = OSTREL_COMPILER_BIN;
    const std::string usage = usageFor(program);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string out;
    };
    // Status 1 for every rejected line and 0 for help. --help wins over a bad file name before it,
    // and over a dangling -l after it, but not over a bad log level before it. An unknown option
    // such as --foo, or "log" followed by an unknown level, is taken as the input and fails the
    // .ct check.
    const std::vector<Case> cases = {
        {{}, 1, "", usage},
        {{"-l"}, 1, "Error: -l requires a log level argument\n", usage},
        {{"x.ct", "--log-level"}, 1, "Error: --log-level requires a log level argument\n", usage},
        {{"-l", "verbose", "x.ct"}, 1, "Error: Unrecognized log level 'verbose'\n", usage},
        {{"-l", "VERBOSE", "x.ct"}, 1, "Error: Unrecognized log level 'verbose'\n", usage},
        {{"x.ct", "--debug-output"}, 1, "Error: --debug-output requires an output file argument\n", usage},
        {{"--debug-out"}, 1, "Error: --debug-out requires an output file argument\n", usage},
        {{"--asa"}, 1, "Error: No input file specified\n", usage},
        {{"x.txt"}, 1, "Error: File must be in .ct format, current file: 'x.txt'\n", usage},
        {{"a.CT"}, 1, "Error: File must be in .ct format, current file: 'a.CT'\n", usage},
        {{"ct"}, 1, "Error: File must be in .ct format, current file: 'ct'\n", usage},
        {{"--foo", "x.ct"}, 1, "Error: File must be in .ct format, current file: '--foo'\n", usage},
        {{"log", "foo", "x.ct"}, 1, "Error: File must be in .ct format, current file: 'log'\n", usage},
        {{"x.ct", "log", "foo"}, 1, "Error: File must be in .ct format, current file: 'log'\n", usage},
        {{"-l", "bogus", "--help"}, 1, "Error: Unrecognized log level 'bogus'\n", usage},
        {{"x.txt", "--help"}, 0, "", usage},
        {{"-h"}, 0, "", usage},
        {{"help"}, 0, "", usage},
        {{"--help", "-l"}, 0, "", usage},
    };
    // The rows run the binary a few at a time; their checks follow in the table's order.
    std::vector<testsupport::RunResult> results(cases.size());
    // char rather than bool, because std::vector<bool> packs its values into bits, and concurrent
    // workers writing neighbouring elements would then race on the same byte.
    std::vector<char> startedLog(cases.size(), 0);
    testsupport::runConcurrently(cases.size(), [&](size_t i) {
        TempDir dir;
        results[i] = runCompiler(dir.path(), cases[i].args);
        // A log folder in the run's directory would mean logging started before the command line
        // was rejected.
        startedLog[i] = dir.exists("log");
    });
    // Results are checked only after every run has finished, and in the table's order, so failure
    // messages come in a fixed order whatever the scheduling was.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto& r = results[i];
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.err, c.err) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_FALSE(startedLog[i]) << label << ": nothing is started before the command line is accepted";
    }
}

// The trailing -l has no level, which on its own is an error; status 0 and an empty standard error
// show that the version flag is handled before that check can fail.
TEST(CommandLine, VersionText) {
    for (const char* flag : {"-v", "--version"}) {
        TempDir dir;
        const auto r = runCompiler(dir.path(), {flag, "-l"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string prefix =
            "===  OSTREL_Compiler - Version History ===\n"
            "\n"
            "Compiler Name: ostrel_compiler\n"
            "Version: 1.0.0\n"
            "Description: Vantrel Compiler.\n"
            "\n"
            "Target Architecture: KAV_3.1.1\n"
            "Build Mode: Release\n"
            "\n"
            "Git Commit: ";
        ASSERT_EQ(r.out.substr(0, prefix.size()), prefix);
        // The commit field changes with every build, so only its length (40) and its lower-case
        // hexadecimal alphabet are checked.
        const std::string hash = r.out.substr(prefix.size(), 40);
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
        EXPECT_EQ(r.out.substr(prefix.size() + 40),
                  "\n"
                  "Git Branch: test\n"
                  "\n"
                  "Compiler Capabilities:\n"
                  "  AST Validation: Not Supported\n"
                  "  Bytecode Optimization: Not Supported\n"
                  "  Script Verification: Not Supported\n"
                  "\n"
                  "Compiler Implementation: C++17\n"
                  "\n");
    }
}

// code_file_name drops the folders and only the last extension: "contracts/sub/vote.ct" gives
// "vote" and "a.b.ct" gives "a.b". debug_output_file is absent in the first context, where no
// output file is set and debug is off.
TEST(Pipeline, ContextSeeding) {
    CommandLineOptions options;
    options.inputFile = "contracts/sub/vote.ct";
    options.allowSubscopeAltstack = true;
    options.enableDebug = false;
    PassContext plain;
    seedPassContext(plain, options, "source text");
    EXPECT_EQ(*plain.get<std::string>("code_file_name"), "vote");
    EXPECT_EQ(*plain.get<std::string>("source_file_path"), "contracts/sub/vote.ct");
    EXPECT_EQ(*plain.get<std::string>("source_code"), "source text");
    EXPECT_TRUE(*plain.get<bool>("allow_subscope_altstack"));
    EXPECT_FALSE(*plain.get<bool>("enable_debug"));
    EXPECT_FALSE(plain.contains<std::string>("debug_output_file"));

    options.inputFile = "a.b.ct";
    options.debugOutputFile = "out.dbg";
    options.enableDebug = true;
    PassContext withDebug;
    seedPassContext(withDebug, options, "");
    EXPECT_EQ(*withDebug.get<std::string>("code_file_name"), "a.b");
    EXPECT_EQ(*withDebug.get<std::string>("debug_output_file"), "out.dbg");
    EXPECT_TRUE(*withDebug.get<bool>("enable_debug"));
}

// Casting 0 to 5 to DependType assumes the six pass kinds are the enum's first six values.
TEST(Pipeline, RegistersTheSixPassesEnabled) {
    PassManager manager;
    registerPipelinePasses(manager);
    for (int i = 0; i < 6; ++i) {
        const auto& name = DependTypeToString(static_cast<DependType>(i));
        EXPECT_TRUE(manager.isPassRegistered(name)) << name;
        EXPECT_TRUE(manager.isPassEnabled(name)) << name;
    }
}
