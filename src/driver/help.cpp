/*
 * Turns argv into CommandLineOptions in one left-to-right scan, where each recognised option
 * consumes itself and, for options that take a value, the next argument. Help and version print
 * and end the process with status 0. Any malformed command line prints a message to stderr and the
 * usage to stdout, then ends with status 1. Log level words are matched against logLevelMap after
 * lowercasing, so "-l INFO" works. The first argument that matches no option becomes the input
 * file, and it must end in ".ct".
 */
#include "driver/help.h"

#include <cstdlib>
#include <iostream>

#include "config/config_manager.h"
#include "support/qel_strings.h"

// Keys are lowercase and every lookup lowercases its word first. The map is declared extern in
// help.h, so other code can match level names the same way.
const std::map<std::string, LogLevel> logLevelMap = {
    {"debug", LogLevel::DEBUG},       {"info", LogLevel::INFO},         {"warning", LogLevel::WARNING},
    {"error", LogLevel::ERROR},       {"critical", LogLevel::CRITICAL}, {"none", LogLevel::NONE},
};

namespace {

// Marked noreturn, so callers can go on after an `if (...) failWithUsage(...)` as though the check
// had passed. The message goes to stderr and the usage text to stdout.
[[noreturn]] void failWithUsage(const std::string& message, const char* programName) {
    std::cerr << message << std::endl;
    Help::showUsage(programName);
    std::exit(1);
}

// On an unknown word it returns false and leaves `level` untouched. For example, "Warning" is
// lowered to "warning" and sets `level` to LogLevel::WARNING.
bool lookupLevel(const std::string& word, LogLevel& level) {
    std::string lowered = word;
    qel::strings::toLowerInPlace(lowered);
    auto it = logLevelMap.find(lowered);
    if (it == logLevelMap.end()) return false;
    level = it->second;
    return true;
}

// The size guard keeps the start of the compare from going below zero. "code.ct" and even ".ct"
// pass, while "ct" fails. The compare is case-sensitive, so "CODE.CT" is rejected.
bool endsWithCt(const std::string& file) {
    return file.size() > 2 && file.compare(file.size() - 3, 3, ".ct") == 0;
}

}  // namespace

CommandLineOptions parseCommandLineArgs(int argc, char** argv) {
    CommandLineOptions options;
    // argv[0] may be missing or null, and a fixed name is then used in the usage text.
    const char* programName = argc > 0 && argv[0] ? argv[0] : "ostrel_compiler";
    // With no arguments after the program name, the usage is printed and the process fails before
    // any scanning.
    if (argc < 2) {
        Help::showUsage(programName);
        std::exit(1);
    }

    int i = 1;
    while (i < argc) {
        const std::string arg = argv[i];
        // A bare "help" anywhere on the line also stops parsing and exits 0, even after valid
        // options or a file name.
        if (arg == "-h" || arg == "--help" || arg == "help") {
            Help::showUsage(programName);
            std::exit(0);
        } else if (arg == "-v" || arg == "--version") {
            Help::showVersion();
            std::exit(0);
        } else if (arg == "-l" || arg == "--log-level") {
            // The option is the last argument, so there is no word after it to read as the level.
            if (i + 1 >= argc) failWithUsage("Error: " + arg + " requires a log level argument", programName);
            std::string lowered = argv[i + 1];
            qel::strings::toLowerInPlace(lowered);
            LogLevel level;
            if (!lookupLevel(lowered, level))
                failWithUsage("Error: Unrecognized log level '" + lowered + "'", programName);
            options.logLevel = level;
            i += 2;
        } else if (arg == "--allow-subscope-altstack" || arg == "--asa") {
            options.allowSubscopeAltstack = true;
            ++i;
        } else if (arg == "--debug") {
            options.enableDebug = true;
            options.startDebugger = true;
            ++i;
        } else if (arg == "-d") {
            options.enableDebug = true;
            ++i;
        } else if (arg == "--debug-output" || arg == "--debug-out") {
            // The option also turns on debug information, but it does not start the debugger.
            if (i + 1 >= argc) failWithUsage("Error: " + arg + " requires an output file argument", programName);
            options.debugOutputFile = argv[i + 1];
            options.enableDebug = true;
            i += 2;
        } else if (arg == "log" && i + 1 < argc) {
            LogLevel level;
            if (lookupLevel(argv[i + 1], level)) {
                options.logLevel = level;
                i += 2;
            } else {
                // "log" followed by a non-level word is itself the input file.
                options.inputFile = "log";
                ++i;
            }
        } else {
            // Only the first unmatched argument is kept, so "a.ct b.ct" compiles a.ct. An unknown
            // option such as "--foo" given first becomes the input file and then fails the ".ct"
            // check.
            if (options.inputFile.empty()) options.inputFile = arg;
            ++i;
        }
    }

    if (options.inputFile.empty()) failWithUsage("Error: No input file specified", programName);
    // For example, "code.txt" reaches this point and fails with the file name quoted in the
    // message.
    if (!endsWithCt(options.inputFile))
        failWithUsage("Error: File must be in .ct format, current file: '" + options.inputFile + "'", programName);
    return options;
}

void Help::showUsage(const char* programName) {
    // A null program name prints as an empty string in the usage and example lines.
    const std::string name = programName ? programName : "";
    std::cout << "Usage: " << name << " [options] filename" << std::endl;
    std::cout << std::endl;
    std::cout << "Options:" << std::endl;
    std::cout << "  -h, --help                    Show this help message" << std::endl;
    std::cout << "  -v, --version                 Show version information" << std::endl;
    // The stated default matches the WARNING initialiser of CommandLineOptions::logLevel.
    std::cout << "  -l, --log-level <level>       Set log level (default: warning)" << std::endl;
    std::cout << "  --allow-subscope-altstack     Allow setAlt/setMain in subscopes (if/else, private functions)"
              << std::endl;
    std::cout << "  --asa                         Short form of --allow-subscope-altstack" << std::endl;
    std::cout << "  --debug                       Start interactive debugger mode" << std::endl;
    std::cout << "  -d                            Enable debug information generation (without starting debugger)"
              << std::endl;
    std::cout << "  --debug-output <file>         Specify debug info output file" << std::endl;
    std::cout << std::endl;
    std::cout << "Arguments:" << std::endl;
    std::cout << "  filename                      Source code file to compile (.ct format)" << std::endl;
    std::cout << std::endl;
    std::cout << "Supported log levels:" << std::endl;
    std::cout << "  debug      - Debug information (most verbose)" << std::endl;
    std::cout << "  info       - General information" << std::endl;
    std::cout << "  warning    - Warning messages (default)" << std::endl;
    std::cout << "  error      - Error messages" << std::endl;
    std::cout << "  critical   - Critical errors" << std::endl;
    std::cout << "  none       - Disable logging" << std::endl;
    std::cout << std::endl;
    std::cout << "Examples:" << std::endl;
    std::cout << "  " << name << " --version                               # Show version information" << std::endl;
    std::cout << "  " << name << " code.ct                                 # Compile with default settings" << std::endl;
    std::cout << "  " << name << " --log-level info code.ct                # Compile with info log level" << std::endl;
    std::cout << "  " << name << " --asa code.ct                           # Allow setAlt/setMain in subscopes"
              << std::endl;
    std::cout << "  " << name << " --asa --log-level debug code.ct         # Combine multiple options" << std::endl;
    std::cout << "  " << name << " -l debug --asa code.ct                  # Use short form options" << std::endl;
}

// Prints the CompilerInfo constants from the configuration header, followed by a fixed
// capabilities block.
void Help::showVersion() {
    std::cout << "===  OSTREL_Compiler - Version History ===" << std::endl;
    std::cout << std::endl;
    std::cout << "Compiler Name: " << CompilerInfo::NAME << std::endl;
    std::cout << "Version: " << CompilerInfo::VERSION << std::endl;
    std::cout << "Description: " << CompilerInfo::DESCRIPTION << std::endl;
    std::cout << std::endl;
    std::cout << "Target Architecture: " << CompilerInfo::TARGET_ARCHITECTURE << std::endl;
    std::cout << "Build Mode: " << CompilerInfo::BUILD_MODE << std::endl;
    std::cout << std::endl;
    std::cout << "Git Commit: " << CompilerInfo::GIT_COMMIT_HASH << std::endl;
    std::cout << "Git Branch: " << CompilerInfo::GIT_BRANCH << std::endl;
    std::cout << std::endl;
    std::cout << "Compiler Capabilities:" << std::endl;
    std::cout << "  AST Validation: Not Supported" << std::endl;
    std::cout << "  Bytecode Optimization: Not Supported" << std::endl;
    std::cout << "  Script Verification: Not Supported" << std::endl;
    std::cout << std::endl;
    std::cout << "Compiler Implementation: C++17" << std::endl;
    std::cout << std::endl;
}
