// The result file: its golden form for a seeded context, the keys left out with their log lines, the
// file name, and every road on which nothing is written (earlier errors, a missing script, a missing
// key, a folder that is not there, a full disk, a value that cannot be serialised).

#include "backend/expot_results_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config_manager.h"
#include "diagnostics/error_manager.h"
#include "support/diagnostics_capture.h"
#include "support/log_capture.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testsupport::TempDir;

namespace {

using Code = std::vector<std::string>;
using Bytecode = std::pair<Code, std::unordered_map<std::string, std::string>>;

// These are the JSON-valued keys code generation may leave. seedFrom copies each one the seed has,
// and a key the seed lacks stays absent from the context.
const char* const kJsonKeys[] = {"structs", "abi", "unlock", "constructorParams", "all_functions"};

// A context as code generation leaves it, from a fixture object with the same keys (absent keys stay absent).
PassContext seedFrom(const Json& seed) {
    // code_file_name and bytcode are read with at, so a seed without either throws. The map beside
    // the script list is filled with one fixed entry.
    PassContext context;
    context.set("code_file_name", std::make_shared<std::string>(seed.at("code_file_name").get<std::string>()));
    context.set("bytcode", std::make_shared<Bytecode>(seed.at("bytcode").get<Code>(),
                                                      std::unordered_map<std::string, std::string>{{"x", "51"}}));
    for (const char* key : kJsonKeys) {
        if (seed.contains(key)) context.set(key, std::make_shared<Json>(seed.at(key)));
    }
    return context;
}

// Reads a file from the test data folder and parses it as ordered JSON.
Json fixture(const std::string& name) { return Json::parse(testsupport::readFile(testsupport::fixturePath(name))); }

// Json is ordered_json, so keys come back in the order they were inserted or parsed; that is how
// the tests check the layout of the written file.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Runs each test inside a fresh working folder with a configuration loaded from no file, and captures
// standard error with colours off.
class ExportResultsPassTest : public ::testing::Test {
protected:
    // The pass writes its file relative to the working folder. Each test therefore moves into its
    // own temp folder, and SetUp remembers the old folder for TearDown.
    void SetUp() override {
        previous = fs::current_path();
        fs::current_path(dir.path());
        {
            testsupport::LogCapture quiet;
            // The configuration is loaded from a file never written in this folder. Its log lines
            // are captured here so they stay out of the tests' own captures.
            ConfigManager::getInstance().initialize(dir.file("no_preferences.json"));
        }
        // Diagnostics are captured only after configuration is loaded, so a test sees only what
        // the pass prints.
        diagnostics.emplace();
    }
    void TearDown() override {
        // The capture is dropped before the working folder is restored, the reverse of SetUp.
        diagnostics.reset();
        fs::current_path(previous);
    }

    // Runs the pass; returns the log as (level, message) pairs.
    std::vector<std::pair<std::string, std::string>> run(PassContext& context) {
        // Each run has its own capture, so a test sees only the lines of that one execute call.
        testsupport::LogCapture log;
        ExportResultsPass().execute(context);
        std::vector<std::pair<std::string, std::string>> logged;
        for (const auto& entry : log.entries()) logged.emplace_back(entry.level, entry.message);
        return logged;
    }

    // Keeps the messages of one level in the order they were logged.
    static std::vector<std::string> messagesAt(const std::vector<std::pair<std::string, std::string>>& logged,
                                               const std::string& level) {
        std::vector<std::string> out;
        for (const auto& [l, m] : logged) {
            if (l == level) out.push_back(m);
        }
        return out;
    }

    // Lists every entry in the temp folder, so a test can tell exactly which files the pass left
    // and that nothing else was written.
    std::vector<std::string> filesHere() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir dir;
    fs::path previous;
    std::optional<testsupport::DiagnosticsCapture> diagnostics;
};

// This is the smallest context that writes a file. structs is null, so it is left out unless a
// test sets it; the other JSON keys hold non-empty values.
const Json kMinimal = {
    {"code_file_name", "demo"}, {"bytcode", {"51"}},           {"structs", nullptr},     {"abi", {{"x", 1}}},
    {"unlock", {{"main", ""}}}, {"constructorParams", {1}},   {"all_functions", {2}},
};

}  // namespace

TEST_F(ExportResultsPassTest, GoldenResultFile) {
    // The context comes from the p2pkh seed, so the result file takes that stem.
    PassContext context = seedFrom(fixture("backend/export/p2pkh.context.json"));
    const auto logged = run(context);
    // Exactly one file is written, named after code_file_name plus .json.
    ASSERT_EQ(filesHere(), std::vector<std::string>{"p2pkh.json"});
    const std::string text = dir.read("p2pkh.json");
    const Json written = Json::parse(text);

    const Json expected = fixture("backend/export/p2pkh.expected.json");
    // metadata comes first, followed by the expected keys in the fixture's order.
    std::vector<std::string> keys = {"metadata"};
    for (const auto& key : keysOf(expected)) keys.push_back(key);
    EXPECT_EQ(keysOf(written), keys);
    for (const auto& item : expected.items()) EXPECT_EQ(written.at(item.key()), item.value()) << item.key();
    // Comparing dumps pins the exact text of the lock, including key order, beyond plain value
    // equality.
    EXPECT_EQ(written.at("lock").dump(), expected.at("lock").dump());

    const Json& metadata = written.at("metadata");
    EXPECT_EQ(keysOf(metadata), (std::vector<std::string>{"compiler_name", "compiler_version", "compiler_description",
                                                          "build_timestamp", "git_commit_hash", "git_branch",
                                                          "source_file", "compiler_capabilities"}));
    EXPECT_EQ(metadata.at("compiler_name"), "ostrel_compiler");
    EXPECT_EQ(metadata.at("compiler_version"), "1.0.0");
    EXPECT_EQ(metadata.at("compiler_description"), "Vantrel Compiler.");
    // Build values change from build to build, so only their form is checked: an integer timestamp
    // and a 40-digit lower-case hex commit hash.
    EXPECT_TRUE(metadata.at("build_timestamp").is_number_integer());
    EXPECT_EQ(metadata.at("git_commit_hash").get<std::string>().find_first_not_of("0123456789abcdef"),
              std::string::npos);
    EXPECT_EQ(metadata.at("git_commit_hash").get<std::string>().size(), 40u);
    EXPECT_EQ(metadata.at("git_branch"), "test");
    EXPECT_EQ(metadata.at("source_file"), "p2pkh");
    EXPECT_EQ(metadata.at("compiler_capabilities"),
              Json({{"ast_validation", false}, {"bytecode_optimization", false}, {"script_verification", false}}));

    // Byte for byte: indent 2, text beyond ASCII as it is, no line break after the last brace.
    Json whole = {{"metadata", metadata}};
    // The whole file is rebuilt from the written metadata and the fixture's values. Any extra key,
    // reordering or formatting difference then shows up as a text mismatch.
    for (const auto& item : expected.items()) whole[item.key()] = item.value();
    EXPECT_EQ(text, whole.dump(2, ' ', false));
    EXPECT_NE(text.find("签名检查"), std::string::npos);
    EXPECT_EQ(text.back(), '}');

    // There is one INFO line per section, in the order the sections are added, and then the save
    // line naming the file.
    EXPECT_EQ(messagesAt(logged, "INFO"),
              (std::vector<std::string>{"Struct definitions added to result JSON", "ABI data added to result JSON",
                                        "Unlock data added to result JSON",
                                        "ConstructorParams data added to result JSON",
                                        "All functions data added to result JSON",
                                        "Clean script saved to p2pkh.json"}));
    EXPECT_TRUE(messagesAt(logged, "WARNING").empty());
    // A successful write prints no diagnostics and records no errors.
    EXPECT_EQ(diagnostics->text(), "");
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 0);
}

// Every kind of value the writer meets is written as the library's own dump(2) writes it: texts with
// quotes, backslashes, control characters and bytes beyond ASCII, keys that need escaping, empty and
// nested lists and objects, negative, unsigned and fractional numbers, booleans and null.
TEST_F(ExportResultsPassTest, EveryKindOfValueIsWrittenAsTheLibraryWritesIt) {
    Json seed = kMinimal;
    // Keys and values include a quote, a backslash, tab, newline, carriage return, bell and
    // delete, a non-ASCII key, and a euro sign given as raw UTF-8 bytes.
    seed["abi"] = Json{{"plain", "abc"},
                       {"quote \"q\" and \\", "tab\tline\ncr\rbell\x07" "del\x7f"},
                       {"签名", "检查 \xe2\x82\xac"},
                       {"empty object", Json::object()},
                       {"empty list", Json::array()},
                       {"nested", Json{{"list", {1, -2, Json::array({Json::object(), "x"})}}, {"deeper", {{"k", nullptr}}}}},
                       {"numbers", {int64_t{-9223372036854775807} - 1, uint64_t{18446744073709551615u}, 0, 2.5}},
                       {"flags", {true, false, nullptr}}};
    seed["structs"] = Json::array({Json{{"name", "P"}, {"fields", Json::array()}}});
    PassContext context = seedFrom(seed);
    run(context);
    const std::string text = dir.read("demo.json");
    const Json written = Json::parse(text);
    EXPECT_EQ(written.at("abi"), seed.at("abi"));
    EXPECT_EQ(written.at("structs"), seed.at("structs"));
    // Parsing the text and dumping it again gives the same text, so the file is already in the
    // library's two-space format.
    EXPECT_EQ(text, written.dump(2, ' ', false));
    EXPECT_NE(text.find("\"tab\\tline\\ncr\\rbell\\u0007del\x7f\""), std::string::npos);
}

TEST_F(ExportResultsPassTest, EmptyValuesAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::shared_ptr<Json>>> values;  // replaced in the minimal context
        std::vector<std::string> leftOut;
        std::vector<std::string> warnings;
    };
    auto value = [](Json v) { return std::make_shared<Json>(std::move(v)); };
    // Storing this empty pointer under a key gives the pass a null pointer for that key.
    const std::shared_ptr<Json> nothing;
    // structs is left out without a warning whether it is null, an empty object, an empty list or
    // a null pointer. The other keys warn, with a null pointer message that differs from the empty
    // one, and a JSON null counts as empty. A scalar such as "text", 0 or false counts as present.
    const Case cases[] = {
        {"everything present", {{"structs", value({{"S", 1}})}}, {}, {}},
        {"structs null: silently", {{"structs", value(nullptr)}}, {"structs"}, {}},
        {"structs {}", {{"structs", value(Json::object())}}, {"structs"}, {}},
        {"structs []", {{"structs", value(Json::array())}}, {"structs"}, {}},
        {"structs pointer", {{"structs", nothing}}, {"structs"}, {}},
        {"a scalar counts as present", {{"structs", value("text")}, {"abi", value(0)}, {"unlock", value(false)}}, {},
         {}},
        {"abi pointer", {{"abi", nothing}}, {"abi"}, {"ABI data not added: null ABI pointer"}},
        {"abi []", {{"abi", value(Json::array())}}, {"abi"}, {"ABI data not added: empty ABI object"}},
        {"abi null", {{"abi", value(nullptr)}}, {"abi"}, {"ABI data not added: empty ABI object"}},
        {"unlock pointer", {{"unlock", nothing}}, {"unlock"}, {"Unlock data not added: null unlock pointer"}},
        {"unlock {}", {{"unlock", value(Json::object())}}, {"unlock"}, {"Unlock data not added: empty unlock object"}},
        {"constructorParams pointer", {{"constructorParams", nothing}}, {"constructorParams"},
         {"ConstructorParams data not added: null constructorParams pointer"}},
        {"constructorParams []", {{"constructorParams", value(Json::array())}}, {"constructorParams"},
         {"ConstructorParams data not added: empty constructorParams object"}},
        {"functions pointer", {{"all_functions", nothing}}, {"functions"},
         {"All functions data not added: null functions pointer"}},
        {"functions {}", {{"all_functions", value(Json::object())}}, {"functions"},
         {"All functions data not added: empty functions object"}},
        {"all empty",
         {{"structs", nothing},
          {"abi", value(Json::array())},
          {"unlock", value(Json::object())},
          {"constructorParams", value(Json::array())},
          {"all_functions", value(Json::array())}},
         {"structs", "abi", "unlock", "constructorParams", "functions"},
         {"ABI data not added: empty ABI object", "Unlock data not added: empty unlock object",
          "ConstructorParams data not added: empty constructorParams object",
          "All functions data not added: empty functions object"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassContext context = seedFrom(kMinimal);
        // structs is made non-empty first, since kMinimal's null structs would otherwise be left
        // out in every case.
        context.set("structs", std::make_shared<Json>(Json{{"S", 1}}));
        // all_functions is written under the key functions, which is why the leftOut lists name
        // functions for it.
        for (const auto& [key, v] : c.values) context.set(key, v);
        const auto logged = run(context);
        const Json written = Json::parse(dir.read("demo.json"));
        std::vector<std::string> keys;
        // The written order is fixed: metadata, structs, abi, lock, unlock, constructorParams,
        // functions, minus the keys the case leaves out.
        for (const char* key : {"metadata", "structs", "abi", "lock", "unlock", "constructorParams", "functions"}) {
            if (std::find(c.leftOut.begin(), c.leftOut.end(), key) == c.leftOut.end()) keys.push_back(key);
        }
        EXPECT_EQ(keysOf(written), keys);
        // lock is always written, with asm before hex.
        EXPECT_EQ(keysOf(written.at("lock")), (std::vector<std::string>{"asm", "hex"}));
        EXPECT_EQ(messagesAt(logged, "WARNING"), c.warnings);
        const bool structs = written.contains("structs");
        // The structs INFO line comes first exactly when structs is written; otherwise the first
        // INFO line belongs to another section.
        EXPECT_EQ(messagesAt(logged, "INFO").front() == "Struct definitions added to result JSON", structs);
        // The file is removed so the next case reads the file its own run wrote.
        fs::remove(dir.file("demo.json"));
    }
}

// hex joins the texts as they are, with no separator. asm names each opcode byte and keeps
// placeholders. A # annotation and an empty text appear in neither.
TEST_F(ExportResultsPassTest, LockTexts) {
    struct Case {
        const char* name;
        Code code;
        std::string hex;
        std::string assembly;
    };
    // In the mixed text, the byte 14 before a placeholder is written in asm as [error], followed
    // by the placeholder.
    const Case cases[] = {
        {"annotations and empty texts are left out", {"00", "#note", "", "51"}, "0051", "OP_0 OP_1"},
        {"placeholders stand as the finalize pass left them", {"76", "<self.x20>", "87"}, "76<self.x20>87",
         "OP_DUP <self.x20> OP_EQUAL"},
        {"a mixed text", {"14<self.a20>", "6a"}, "14<self.a20>6a", "[error] <self.a20> OP_RETURN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json seed = kMinimal;
        seed["bytcode"] = c.code;
        PassContext context = seedFrom(seed);
        run(context);
        const Json written = Json::parse(dir.read("demo.json"));
        EXPECT_EQ(written.at("lock").at("hex"), c.hex);
        EXPECT_EQ(written.at("lock").at("asm"), c.assembly);
    }
}

// The file stem comes from code_file_name. An empty stem and a missing pointer both fall back to
// clean_script.json, but only the missing pointer writes source_file as unknown; the empty stem
// writes no source_file at all.
TEST_F(ExportResultsPassTest, FileNameAndSourceName) {
    struct Case {
        const char* name;
        std::shared_ptr<std::string> codeFileName;
        std::string file;
        Json sourceFile;  // null: no "source_file" key
    };
    const Case cases[] = {
        {"the stem", std::make_shared<std::string>("token"), "token.json", "token"},
        {"an empty stem", std::make_shared<std::string>(""), "clean_script.json", nullptr},
        {"no stem at all", std::shared_ptr<std::string>(), "clean_script.json", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassContext context = seedFrom(kMinimal);
        context.set("code_file_name", c.codeFileName);
        const auto logged = run(context);
        EXPECT_EQ(filesHere(), std::vector<std::string>{c.file});
        // The last INFO line names the file that was actually written.
        EXPECT_EQ(messagesAt(logged, "INFO").back(), "Clean script saved to " + c.file);
        const Json metadata = Json::parse(dir.read(c.file)).at("metadata");
        if (c.sourceFile.is_null()) {
            EXPECT_FALSE(metadata.contains("source_file"));
        } else {
            EXPECT_EQ(metadata.at("source_file"), c.sourceFile);
        }
        // The file is removed so filesHere sees only the next case's file.
        fs::remove(dir.file(c.file));
    }
}

// The preferences ask for indent 4. The pass copies the output preferences into
// metadata.user_preferences but still writes with two spaces.
TEST_F(ExportResultsPassTest, IndentPreferenceIsOnlyEchoed) {
    dir.write("prefs.json", R"({"output": {"json_indent": 4, "include_metadata": true}})");
    {
        testsupport::LogCapture quiet;
        // Reloading replaces the empty configuration that SetUp loaded.
        ConfigManager::getInstance().initialize(dir.file("prefs.json"));
    }
    PassContext context = seedFrom(kMinimal);
    run(context);
    const std::string text = dir.read("demo.json");
    const Json written = Json::parse(text);
    EXPECT_EQ(written.at("metadata").at("user_preferences"), Json({{"include_metadata", true}, {"json_indent", 4}}));
    EXPECT_EQ(text, written.dump(2, ' ', false));
    // The first 17 characters show the two-space indent before the first key.
    EXPECT_EQ(text.substr(0, 17), "{\n  \"metadata\": {");
}

TEST_F(ExportResultsPassTest, NothingAfterEarlierErrors) {
    // A single semantic error recorded before the pass makes it skip everything.
    ErrorManager::getInstance().semanticError("earlier", SourceLocation(), "");
    // The error's own printed text is cleared, so the later check sees only what the pass prints.
    diagnostics->clear();
    PassContext context = seedFrom(kMinimal);
    const auto logged = run(context);
    EXPECT_TRUE(filesHere().empty());
    // The skip is the only log line, and no file is written.
    EXPECT_EQ(logged, (std::vector<std::pair<std::string, std::string>>{
                          {"INFO", "ExportResultsPass::execute - Skipped due to previous compilation errors"}}));
    EXPECT_EQ(diagnostics->text(), "");

    // Warnings are no errors.
    ErrorManager::getInstance().clear();
    ErrorManager::getInstance().warning("just a warning", SourceLocation());
    // The same context is reused; with only a warning recorded, the pass writes demo.json.
    run(context);
    EXPECT_EQ(filesHere(), std::vector<std::string>{"demo.json"});
}

// Each case breaks one step of writing. Every case must log one ERROR, print one diagnostic naming
// the path, record exactly one error in the IO category, and leave no regular file at the path.
TEST_F(ExportResultsPassTest, UnwrittenResultIsAnError) {
    struct Case {
        const char* name;
        std::function<void(PassContext&)> change;
        std::string error;  // the ERROR log line
        std::string path;
        fs::file_type left;  // what the path names afterwards: a link or folder of the user's stays
    };
    const Case cases[] = {
        {"a key code generation did not leave",
         [](PassContext& context) {
             // The whole context is replaced by one seeded without all_functions, so the typed
             // lookup throws and the pass logs that message.
             Json seed = kMinimal;
             seed.erase("all_functions");
             context = seedFrom(seed);
         },
         "ExportResultsPass::execute - An exception occurred during bytecode generation: Data not found for key: "
         "all_functions with specified type",
         "demo.json", fs::file_type::not_found},
        {"a folder that is not there",
         [](PassContext& context) { context.set("code_file_name", std::make_shared<std::string>("missing/demo")); },
         "Failed to open missing/demo.json for writing", "missing/demo.json", fs::file_type::not_found},
        {"a folder in place of the file",
         [this](PassContext&) { fs::create_directory(dir.file("demo.json")); }, "Failed to open demo.json for writing",
         "demo.json", fs::file_type::directory},
        {"a full disk",
         [this](PassContext&) { fs::create_symlink("/dev/full", dir.file("demo.json")); },
         "Failed to write demo.json", "demo.json", fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassContext context = seedFrom(kMinimal);
        c.change(context);
        const auto logged = run(context);
        EXPECT_EQ(messagesAt(logged, "ERROR"), std::vector<std::string>{c.error});
        EXPECT_EQ(diagnostics->text(), "error: cannot write result file '" + c.path + "'\n\n");
        EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 1);
        EXPECT_EQ(ErrorManager::getInstance().getRecords().back().category, ErrorCategory::IO);
        // symlink_status does not follow a link, so a link to /dev/full is seen as a link, not as
        // the device it points to.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(dir.file(c.path))));  // no partial file either
        EXPECT_EQ(fs::symlink_status(dir.file(c.path)).type(), c.left);
        // The diagnostics, the error records and whatever the case left at demo.json are reset
        // before the next case; remove_all also deletes the folder case.
        diagnostics->clear();
        ErrorManager::getInstance().clear();
        fs::remove_all(dir.file("demo.json"));
    }
}

TEST_F(ExportResultsPassTest, FailedSerialisationKeepsTheEarlierFile) {
    // An earlier demo.json is written first so the test can show that a failed run keeps it.
    dir.write("demo.json", "{\"good\": true}");
    PassContext context = seedFrom(kMinimal);
    // The byte 0xff is not valid UTF-8, so dumping abi throws the library's type_error 316 during
    // serialisation.
    context.set("abi", std::make_shared<Json>(Json{{"name", std::string("bad \xff byte")}}));
    const auto logged = run(context);
    // The old file's content is expected to be exactly as it was before the run.
    EXPECT_EQ(dir.read("demo.json"), "{\"good\": true}");
    const auto errors = messagesAt(logged, "ERROR");
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can only match at the start. This checks that the message begins with
    // the prefix and the library's error code, while the rest of the text may vary.
    EXPECT_EQ(errors[0].rfind("ExportResultsPass::execute - An exception occurred during bytecode generation: "
                              "[json.exception.type_error.316]",
                              0),
              0u)
        << errors[0];
    EXPECT_EQ(diagnostics->text(), "error: cannot write result file 'demo.json'\n\n");
    // This failure counts as one error and prints the same diagnostic as an unwritable path.
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 1);
}

TEST(ExportResultsPassDeathTest, MissingOrEmptyScriptIsFatal) {
    // A forked child is enough: it clears the error counts it inherits before the pass runs.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        std::function<void(PassContext&)> seed;
        std::string printed;
    };
    const std::string notFound =
        "fatal error: bytecode data not found during export\n"
        "note: Ensure bytecode generation completed before exporting results\n\n"
        "Fatal error encountered, compilation terminated.\n";
    const std::string empty =
        "fatal error: bytecode data is empty during export\n"
        "note: Ensure the contract emits locking script bytecode\n\n"
        "Fatal error encountered, compilation terminated.\n";
    // A missing key and a value of another type both count as data not found. A null pointer and
    // an empty list both count as empty.
    const Case cases[] = {
        {"no script", [](PassContext&) {}, notFound},
        {"a script of another type",
         [](PassContext& context) { context.set("bytcode", std::make_shared<Code>(Code{"51"})); }, notFound},
        {"an empty pointer", [](PassContext& context) { context.set("bytcode", std::shared_ptr<Bytecode>()); }, empty},
        {"an empty list", [](PassContext& context) { context.set("bytcode", std::make_shared<Bytecode>()); }, empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The child runs in a fresh temp folder with colours off, so the printed text is exactly
        // the expected lines. If execute returned, the extra "still running" line and exit code 0
        // would both fail the check.
        EXPECT_EXIT(
            {
                fs::current_path(dir.path());
                ErrorManager::getInstance().clear();
                ErrorManager::getInstance().setUseColors(false);
                testsupport::LogCapture quiet;
                PassContext context;
                context.set("code_file_name", std::make_shared<std::string>("demo"));
                c.seed(context);
                ExportResultsPass().execute(context);
                std::cerr << "still running\n";
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), ::testing::Eq(c.printed));
    }
}

// Runs the pass in `folder` and tells on standard error whether the basic metadata came out right.
bool writesBasicMetadata(const std::string& folder) {
    // The function moves into the folder so the pass writes demo.json there. It records whether
    // the configuration was uninitialised before anything runs.
    fs::current_path(folder);
    const bool uninitialised = !ConfigManager::getInstance().isInitialized();
    PassContext context = seedFrom(kMinimal);
    std::vector<std::string> warnings;
    {
        testsupport::LogCapture log;
        ExportResultsPass().execute(context);
        warnings = log.messages("WARNING");
    }
    // The file is read by its full path within the folder.
    const Json metadata = Json::parse(testsupport::readFile(folder + "/demo.json")).at("metadata");
    // Without configuration the metadata holds only these three keys, in this order. The version
    // is fixed at 1.0.0, the generation time is a positive integer, and exactly one WARNING says
    // so.
    const std::vector<std::string> keys = {"compiler_version", "generated_time", "source_file"};
    const std::vector<std::string> warned = {"ConfigManager not initialized, using basic metadata with version: 1.0.0"};
    const bool ok = uninitialised && keysOf(metadata) == keys && metadata.at("compiler_version") == "1.0.0" &&
                    metadata.at("source_file") == "demo" && metadata.at("generated_time").is_number_integer() &&
                    metadata.at("generated_time").get<int64_t>() > 0 && warnings == warned;
    // The printed line is what the death test matches, since only the exit code and standard error
    // leave the child.
    std::cerr << (ok ? "basic metadata" : "wrong: " + metadata.dump()) << std::endl;
    return ok;
}

// The configuration is only ever uninitialised in a process that never loaded it.
TEST(ExportResultsPassDeathTest, BasicMetadataWithoutConfiguration) {
    // The threadsafe style starts the test binary again for this test alone, so the child has
    // never loaded configuration. The fast style would fork a process in which earlier tests may
    // already have loaded it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    EXPECT_EXIT(std::exit(writesBasicMetadata(dir.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "basic metadata");
}

TEST(ExportResultsPass, NameAndDependency) {
    const ExportResultsPass pass;
    EXPECT_EQ(pass.getName(), "ExportResultsPass");
    // The pass declares that it runs after BytecodeFinalizePass.
    EXPECT_EQ(pass.getDependencies(), (std::vector<std::string>{"BytecodeFinalizePass"}));
}
