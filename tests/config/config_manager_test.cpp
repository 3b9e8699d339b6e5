// The configuration manager: loading user_preferences.json, dotted-path look-ups, the metadata object.

#include "config/config_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <optional>

#include "diagnostics/logger.h"
#include "support/run_binary.h"

using nlohmann::json;
using testsupport::TempDir;

namespace {

// Plain substring check shared by the log assertions; an empty needle always matches, because
// find("") returns 0.
bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Sends the log to a file of its own at DEBUG level for the life of the object.
class LogCapture {
public:
    // path is built from dir in the initializer list, which works only because dir is declared
    // above path: members are constructed in declaration order, not in initializer-list order.
    LogCapture() : path(dir.file("capture.log")) {
        // Points the process-wide logger at the capture file at DEBUG level, so even the DEBUG
        // "loaded successfully" lines that the cases look for reach the file.
        Logger::GetInstance().Initialize(LogLevel::DEBUG, path, false, 524288000u, 20u, 2147483648u, 1000u, false);
    }
    ~LogCapture() {
        // The destructor body runs before the dir member is destroyed, so the logger is shut down
        // and re-initialized at WARNING with an empty path while the capture file still exists;
        // each later case then starts from the same logger settings.
        Logger::GetInstance().Shutdown();
        Logger::GetInstance().Initialize(LogLevel::WARNING, "", false, 0u, 0u, 0u, 1000u, false);
    }
    // Returns the whole file as written so far, so callers read it only after the load whose lines
    // they check.
    std::string text() const { return testsupport::readFile(path); }

private:
    // Must stay declared above path; see the constructor.
    TempDir dir;
    std::string path;
};

// Loads a user file holding `content` (or none at all) into the process-wide manager.
std::string loadConfig(const TempDir& dir, const std::optional<std::string>& content) {
    // The path is built and returned even when no file is written, so the missing-file case still
    // has a real path to put into its expected message.
    const std::string path = dir.file("user_preferences.json");
    if (content) dir.write("user_preferences.json", *content);
    // initialize loads into the singleton and replaces whatever an earlier case loaded, which is
    // why each case can expect only its own content.
    ConfigManager::getInstance().initialize(path);
    return path;
}

// Keys come back in iteration order, which for ordered_json is insertion order, so comparing the
// vector checks the order of members and not only the set.
std::vector<std::string> metaKeysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Wraps depth nested empty arrays in two objects, so the nesting is depth + 2: nested(2) is
// {"output":{"json_indent":[[]]}}. nested(200) gives 202 levels and stays under the 256 in the
// expected message, while nested(100000) goes far beyond it.
std::string nested(size_t depth) { return "{\"output\":{\"json_indent\":" + std::string(depth, '[') + std::string(depth, ']') + "}}"; }

}  // namespace

// Every case ends with initialize done and the whole configuration, read through the empty path,
// equal to expected; a failure leaves an empty object rather than an exception.
TEST(ConfigManager, LoadingTreatsEveryFailureAsAnEmptyConfiguration) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file at all
        // The whole configuration expected afterwards; for every failure it is the empty object.
        json expected;
        // Level tag that must appear on the same log line as message, before it.
        const char* level;
        const char* message;  // <p> stands for the path
    };
    // A missing file is only INFO because the file is optional; unparsable text is a WARNING;
    // anything that parses, arrays and bare numbers included, is DEBUG, and when text follows a
    // complete first value only that value is kept.
    const Case cases[] = {
        {"missing file", std::nullopt, json::object(), "[INFO] ", "User config file not found: <p> (this is optional)\n"},
        {"empty file", std::string(""), json::object(), "[WARNING] ", "JSON parsing error in user config file <p>: "},
        {"malformed object", std::string("{\"a\": "), json::object(), "[WARNING] ",
         "JSON parsing error in user config file <p>: "},
        {"comments are not JSON", std::string("// note\n{}"), json::object(), "[WARNING] ",
         "JSON parsing error in user config file <p>: "},
        {"object then other text", std::string("{\"a\": 1} and then some"), json{{"a", 1}}, "[DEBUG] ",
         "User config file loaded successfully: <p>\n"},
        {"two objects", std::string("{\"a\": 1}{\"b\": 2}"), json{{"a", 1}}, "[DEBUG] ",
         "User config file loaded successfully: <p>\n"},
        {"an array", std::string("[1, \"two\"]"), json::array({1, "two"}), "[DEBUG] ",
         "User config file loaded successfully: <p>\n"},
        {"a bare number", std::string("  42  "), json(42), "[DEBUG] ", "User config file loaded successfully: <p>\n"},
        {"deep but sensible nesting", nested(200), json::parse(nested(200)), "[DEBUG] ",
         "User config file loaded successfully: <p>\n"},
        // Copying a value this deep would overflow the stack later on.
        {"hostile nesting", nested(100000), json::object(), "[WARNING] ",
         "Error loading user config file <p>: values nested deeper than 256 levels are not supported "
         "(continuing without user config)\n"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case name, since all cases share one test body.
        SCOPED_TRACE(c.name);
        // A fresh directory and log capture per case, so the log text holds only this case's
        // lines.
        TempDir dir;
        LogCapture log;
        const std::string path = loadConfig(dir, c.content);
        EXPECT_EQ(ConfigManager::getInstance().getValueByPath(""), c.expected);
        std::string message = c.message;
        // Every message must hold the placeholder; without one find returns npos and replace
        // throws std::out_of_range.
        message.replace(message.find("<p>"), 3, path);
        const std::string text = log.text();
        // The "] " prefix anchors the message at the end of a log prefix rather than anywhere
        // inside a longer line.
        const size_t at = text.find("] " + message);
        ASSERT_NE(at, std::string::npos) << text;
        // Start of the line holding the match: the character after the last newline before at, or
        // 0 on the first line. The level is looked for only between there and the match, so a
        // [WARNING] on another line cannot pass a DEBUG case.
        const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        EXPECT_TRUE(contains(text.substr(lineStart, at - lineStart), c.level)) << text;
        // Parse-error messages carry parser text after the colon that the cases do not fix, so the
        // closing suffix is checked on its own, anywhere in the log.
        if (contains(message, "parsing error")) {
            EXPECT_TRUE(contains(text, " (continuing without user config)\n")) << text;
        }
        // Even a failed load leaves the manager initialized.
        EXPECT_TRUE(ConfigManager::getInstance().isInitialized());
    }
}

// Errors from the file system rather than from parsing still make initialize return true, with an
// empty configuration and a WARNING.
TEST(ConfigManager, FailuresOfTheFileSystemAreLoggedNotThrown) {
    struct Case {
        const char* name;
        bool directory;  // otherwise a path whose name is too long for the file system
        const char* message;
    };
    const Case cases[] = {
        {"a folder in place of the file", true, "Error loading user config file <p>: "},
        {"a name too long to test", false, "Error loading user config file <p>: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LogCapture log;
        std::string path;
        if (c.directory) {
            path = dir.file("prefs");
            // The configuration path then names a directory, which cannot be read as a JSON file.
            mkdir(path.c_str(), 0755);
        } else {
            // A 300-character name exceeds the 255-byte name limit of common Linux file systems,
            // so the path cannot even be checked for existence.
            path = dir.file(std::string(300, 'n') + ".json");
        }
        EXPECT_TRUE(ConfigManager::getInstance().initialize(path));
        EXPECT_EQ(ConfigManager::getInstance().getValueByPath(""), json::object());
        std::string message = c.message;
        message.replace(message.find("<p>"), 3, path);
        const std::string text = log.text();
        // Only checks that some WARNING appears, not that it sits on the message's own line as the
        // parsing test does.
        EXPECT_TRUE(contains(text, "[WARNING] ")) << text;
        EXPECT_TRUE(contains(text, message)) << text;
        EXPECT_TRUE(contains(text, " (continuing without user config)\n")) << text;
    }
}

TEST(ConfigManager, InitializeLogsItsStepsInOrder) {
    TempDir dir;
    LogCapture log;
    // The two clock readings bracket initialize, and the build timestamp read afterwards must fall
    // between them: before 1000 and after 1001 admit only 1000 or 1001.
    const auto before = std::time(nullptr);
    const std::string path = loadConfig(dir, std::string("{}"));
    const auto after = std::time(nullptr);
    const std::string text = log.text();
    const std::vector<std::string> lines = {
        "] Initializing ConfigManager\n",
        "] User config path: " + path + "\n",
        "] User config file loaded successfully: " + path + "\n",
        "] ConfigManager initialized successfully\n",
        "] Compiler version: 1.0.0 (from CompilerInfo)\n",
        "] Git commit hash: " + std::string(CompilerInfo::GIT_COMMIT_HASH) + "\n",
        "] Git branch: test\n",
    };
    // from moves past each match, so each line must come after the one before it; a line logged
    // out of order is reported as missing.
    size_t from = 0;
    for (const auto& line : lines) {
        const size_t at = text.find(line, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << text;
        from = at + line.size();
    }
    const auto stamp = ConfigManager::getInstance().getBuildTimestamp();
    // Both bounds are inclusive because time() has one-second resolution and the load may finish
    // within the same second.
    EXPECT_GE(stamp, static_cast<int32_t>(before));
    EXPECT_LE(stamp, static_cast<int32_t>(after));
}

// Paths split on dots and skip empty segments, so "..." and "..paths..stdlib." act like "" and
// "paths.stdlib"; matching is case-sensitive; a key that itself holds a dot, like "a.b", cannot be
// reached; array elements are not indexed; an explicit null, a missing key and a step past a
// scalar all give null.
TEST(ConfigManager, ValuesByDottedPath) {
    TempDir dir;
    loadConfig(dir, std::string(R"({"paths": {"stdlib": "/opt/qel"}, "output": {"json_indent": 4},
                                     "a.b": 1, "list": [{"x": 1}], "nothing": null, "Case": true})"));
    const json whole = json::parse(R"({"paths": {"stdlib": "/opt/qel"}, "output": {"json_indent": 4},
                                       "a.b": 1, "list": [{"x": 1}], "nothing": null, "Case": true})");
    struct Case {
        const char* path;
        json expected;
    };
    const Case cases[] = {
        {"paths.stdlib", "/opt/qel"},
        {"paths", json{{"stdlib", "/opt/qel"}}},
        {"paths.stdlib.x", nullptr},
        {"", whole},
        {"...", whole},
        {"..paths..stdlib.", "/opt/qel"},
        {".paths.stdlib", "/opt/qel"},
        {"Paths.stdlib", nullptr},
        {"case", nullptr},
        {"Case", true},
        {"a.b", nullptr},
        {"a", nullptr},
        {"list", json::array({json{{"x", 1}}})},
        {"list.0", nullptr},
        {"list.0.x", nullptr},
        {"nothing", nullptr},
        {"output.json_indent", 4},
        {"missing", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigManager::getInstance().getValueByPath(c.path), c.expected) << "path '" << c.path << "'";
    }
}

// When the loaded value is not an object, no key segment matches, not even an index into an array
// or the text of a string, but a path with no segments ("" or ".") still returns the whole value.
TEST(ConfigManager, ValuesByDottedPathInANonObjectConfiguration) {
    struct Case {
        const char* content;
        const char* path;
        json expected;
    };
    const Case cases[] = {
        {"[1, 2]", "", json::array({1, 2})},
        {"[1, 2]", "0", nullptr},
        {"[1, 2]", "paths.stdlib", nullptr},
        {"\"text\"", "text", nullptr},
        {"\"text\"", ".", "text"},
        {"null", "paths", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        // Each case loads its own file, replacing the previous configuration in the singleton.
        loadConfig(dir, std::string(c.content));
        EXPECT_EQ(ConfigManager::getInstance().getValueByPath(c.path), c.expected) << "path '" << c.path << "'";
    }
}

// Members come in a fixed order: six compiled-in facts, source_file only for a non-empty source
// name, compiler_capabilities, then user_preferences only when the configuration is an object
// whose output object holds json_indent or include_metadata. Only those two are copied, and keys
// inside the copy come out sorted, so include_metadata precedes json_indent whatever the file's
// order.
TEST(ConfigManager, MetadataMembersAndOrder) {
    const std::vector<std::string> fixed = {"compiler_name", "compiler_version", "compiler_description",
                                            "build_timestamp", "git_commit_hash", "git_branch"};
    struct Case {
        const char* name;
        std::optional<std::string> content;
        const char* source;
        // False exactly when source is empty.
        bool hasSource;
        const char* preferences;  // dump of "user_preferences", or nullptr when absent
    };
    const Case cases[] = {
        {"no user file", std::nullopt, "counter", true, nullptr},
        {"empty source name", std::nullopt, "", false, nullptr},
        {"only json_indent", std::string(R"({"output": {"json_indent": 4}})"), "c", true, R"({"json_indent":4})"},
        {"both, other members ignored", std::string(R"({"output": {"zzz": 1, "json_indent": "wide", "include_metadata": false}})"),
         "c", true, R"({"include_metadata":false,"json_indent":"wide"})"},
        {"object values keep sorted keys",
         std::string(R"({"output": {"include_metadata": {"z": 1, "a": [2, {"y": 0, "b": 1}]}}})"), "c", true,
         R"({"include_metadata":{"a":[2,{"b":1,"y":0}],"z":1}})"},
        {"null is copied", std::string(R"({"output": {"json_indent": null}})"), "c", true, R"({"json_indent":null})"},
        {"output is a text", std::string(R"({"output": "text"})"), "c", true, nullptr},
        {"output is empty", std::string(R"({"output": {}})"), "c", true, nullptr},
        {"output without the two", std::string(R"({"output": {"indent": 4}})"), "c", true, nullptr},
        {"an array", std::string(R"([{"output": {"json_indent": 4}}])"), "c", true, nullptr},
        {"a number", std::string("7"), "c", true, nullptr},
        {"broken file", std::string("{"), "c", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        loadConfig(dir, c.content);
        const ConfigManager& config = ConfigManager::getInstance();
        // Called through a const reference, so generating metadata leaves the loaded configuration
        // untouched.
        const auto meta = config.generateMetadata(c.source);

        // The expected order is built per case and compared as a vector, so both presence and
        // position of each member are checked.
        std::vector<std::string> expectedKeys = fixed;
        if (c.hasSource) expectedKeys.push_back("source_file");
        expectedKeys.push_back("compiler_capabilities");
        if (c.preferences) expectedKeys.push_back("user_preferences");
        EXPECT_EQ(metaKeysOf(meta), expectedKeys);

        EXPECT_EQ(meta.value("compiler_name", ""), "ostrel_compiler");
        EXPECT_EQ(meta.value("compiler_version", ""), "1.0.0");
        EXPECT_EQ(meta.value("compiler_description", ""), "Vantrel Compiler.");
        // ASSERT rather than EXPECT, because at() on a missing key would throw and end the loop
        // with an exception.
        ASSERT_TRUE(meta.contains("build_timestamp") && meta.at("build_timestamp").is_number_integer());
        EXPECT_EQ(meta.at("build_timestamp").get<int64_t>(), config.getBuildTimestamp());
        EXPECT_EQ(meta.value("git_commit_hash", ""), CompilerInfo::GIT_COMMIT_HASH);
        EXPECT_EQ(meta.value("git_branch", ""), "test");
        if (c.hasSource) {
            EXPECT_EQ(meta.value("source_file", ""), c.source);
        }
        ASSERT_TRUE(meta.contains("compiler_capabilities"));
        // Compared as a dump so that the sorted key order and the three false values are fixed
        // together.
        EXPECT_EQ(meta.at("compiler_capabilities").dump(),
                  R"({"ast_validation":false,"bytecode_optimization":false,"script_verification":false})");
        // The contains guard keeps a missing user_preferences from throwing in at(); its absence
        // is already caught by the key-order check.
        if (c.preferences && meta.contains("user_preferences")) {
            EXPECT_EQ(meta.at("user_preferences").dump(), c.preferences);
        }
    }
}

// Needs no initialize: these values are compiled in and read from the singleton in whatever state
// earlier tests left it.
TEST(ConfigManager, CompiledInFacts) {
    const ConfigManager& config = ConfigManager::getInstance();
    EXPECT_EQ(config.getCompilerName(), "ostrel_compiler");
    EXPECT_EQ(config.getCompilerVersion(), "1.0.0");
    EXPECT_EQ(config.getCompilerDescription(), "Vantrel Compiler.");
    EXPECT_EQ(config.getGitBranch(), "test");
    EXPECT_EQ(std::string(CompilerInfo::TARGET_ARCHITECTURE), "KAV_3.1.1");
    EXPECT_EQ(std::string(CompilerInfo::BUILD_MODE), "Release");
    const std::string hash = config.getGitCommitHash();
    // Forty lowercase hex digits is the form of a full Git SHA-1 commit hash.
    ASSERT_EQ(hash.size(), 40u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
    // Every capability, known or not and including the empty name, is reported as unsupported.
    for (const char* feature : {"ast_validation", "bytecode_optimization", "script_verification", "", "anything"}) {
        EXPECT_FALSE(config.isFeatureSupported(feature)) << feature;
    }
}

// Through the binary: a file the compiler may not open (root reads anything, so the run drops to nobody).
TEST(ConfigManager, UnopenableUserFileIsAWarningAndTheRunGoesOn) {
    TempDir dir;
    dir.write("user_preferences.json", "{}");
    // Mode 0 clears every permission bit, so only a non-root process fails to open the file; root
    // ignores these bits, hence the run as nobody.
    chmod(dir.file("user_preferences.json").c_str(), 0);
    // A small contract gives the run something to compile, so c.json can show that it carried on.
    dir.write("c.ct", "Contract C:\n    def f():\n        Return 1\n");
    testsupport::RunOptions options;
    options.asNobody = true;
    const auto r = testsupport::runCompiler(dir.path(), {"-l", "debug", "c.ct"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    // Nothing reaches stderr: the warning goes only to the log file.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.exists("c.json"));
    const std::string log = dir.read("log/ostrel_compiler.log");
    EXPECT_TRUE(contains(log, "[WARNING] [config_manager.cpp:")) << log;
    // The message names the file by its relative name rather than a full path.
    EXPECT_TRUE(contains(log, "] Failed to open user config file: user_preferences.json "
                              "(continuing without user config)\n"))
        << log;
    // The failed open still ends in a successful initialization.
    EXPECT_TRUE(contains(log, "] ConfigManager initialized successfully\n")) << log;
}
