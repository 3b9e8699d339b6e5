#pragma once
// Command line of the compiler, and its usage and version texts.

#include <map>
#include <string>

#include "diagnostics/logger.h"

struct CommandLineOptions {
    std::string inputFile;
    LogLevel logLevel = LogLevel::WARNING;
    bool allowSubscopeAltstack = false;
    bool enableDebug = false;
    bool startDebugger = false;
    std::string debugOutputFile;
};

extern const std::map<std::string, LogLevel> logLevelMap;

// Parses the arguments; ends the process after help or version (status 0) and on every
// malformed command line (status 1).
CommandLineOptions parseCommandLineArgs(int argc, char** argv);

class Help {
public:
    static void showUsage(const char* programName);
    static void showVersion();
};
