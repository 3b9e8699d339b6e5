/*
 * Runs whole compilations for the acceptance tests and compares their result files with golden
 * copies. compileIn copies a source folder into a scratch directory, deletes any result file the
 * copy brought along, runs the compiler with QEL_STDLIB_PATH emptied, and captures the result JSON
 * if one was written. expectSameResultFile parses both texts as ordered JSON and compares them key
 * by key. The build timestamp and commit hash are checked only for their form, and then the raw
 * texts are compared with those two values replaced by markers. writeGolden and
 * writeGoldenResultFile rewrite a golden file only when its content differs, so regeneration does
 * not touch files that still match.
 */
#include "acceptance/acceptance_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace acceptance {

namespace {

// Replaces the value that follows `key` (up to the next comma or line end) with `stand`, so two
// result files compare equal apart from it.
std::string setAside(std::string text, const std::string& key, const std::string& stand) {
    // Only the first occurrence of `key` is replaced, and a text without the key comes back
    // unchanged. For example, `"build_timestamp": 123,` becomes `"build_timestamp": <time>,`. A
    // value that ends its object has no comma after it, so the scan stops at the line end instead.
    const size_t at = text.find(key);
    if (at == std::string::npos) return text;
    const size_t from = at + key.size();
    size_t to = from;
    while (to < text.size() && text[to] != ',' && text[to] != '\n') ++to;
    return text.replace(from, to - from, stand);
}

std::string withoutVaryingMetadata(const std::string& text) {
    // The keys include the `": "` separator with its space, so they match only pretty-printed
    // output; in compact JSON nothing is set aside.
    return setAside(setAside(text, "\"build_timestamp\": ", "<time>"), "\"git_commit_hash\": ", "<commit>");
}

// ordered_json keeps insertion order, so the keys come out in document order and comparing two key
// lists also checks their order. A non-object gives an empty list, so a missing or scalar value
// differs from any non-empty object.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    if (!object.is_object()) return keys;
    for (const auto& entry : object.items()) keys.push_back(entry.key());
    return keys;
}

// Accepts exactly 40 lowercase hexadecimal digits; an uppercase digit or any other length is
// refused.
bool isCommitId(const Json& value) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.size() != 40) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

// Only the exact value "1" turns regeneration on; "true" or "yes" do not.
bool regenerating() {
    const char* flag = std::getenv("OSTREL_REGENERATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

std::string sourcePath(const std::string& relative) { return std::string(OSTREL_SOURCE_DIR) + "/" + relative; }

// stem() drops the directories and the last extension: "dir/a.b.ct" gives "a.b.json".
std::string resultFileOf(const std::string& file) { return fs::path(file).stem().string() + ".json"; }

Compilation compileIn(const testsupport::TempDir& dir, const std::string& folder, const std::string& file,
                      const std::vector<std::string>& extraArgs) {
    fs::copy(folder, dir.path(), fs::copy_options::recursive);
    const std::string result = resultFileOf(file);
    fs::remove(dir.file(result));  // a golden copy beside the source must not pass for this run's file

    std::vector<std::string> args = extraArgs;
    args.push_back(file);
    testsupport::RunOptions options;
    // An empty QEL_STDLIB_PATH keeps the compiler from finding a standard library, so results do
    // not depend on the machine running the tests.
    options.env = {"QEL_STDLIB_PATH="};
    Compilation compilation;
    compilation.run = testsupport::runCompiler(dir.path(), args, options);
    // Only a regular file counts as written; a directory at that path does not.
    compilation.wroteResult = fs::is_regular_file(dir.file(result));
    if (compilation.wroteResult) compilation.resultText = dir.read(result);
    return compilation;
}

void expectSameResultFile(const std::string& expectedText, const std::string& actualText) {
    // With exceptions off, bad input yields a discarded value instead of throwing, which lets the
    // asserts below report which of the two texts is broken.
    const Json expected = Json::parse(expectedText, nullptr, false);
    const Json actual = Json::parse(actualText, nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << "the golden file is no JSON";
    ASSERT_FALSE(actual.is_discarded()) << "the result file is no JSON";

    // If the top-level keys differ, the comparison stops here. Because of this, every
    // `actual[key]` read below names a key that exists.
    ASSERT_EQ(keysOf(actual), keysOf(expected));
    for (const auto& entry : expected.items()) {
        const std::string& key = entry.key();
        SCOPED_TRACE("key \"" + key + "\"");
        const Json& want = entry.value();
        const Json& got = actual[key];
        if (key == "metadata") {
            EXPECT_EQ(keysOf(got), keysOf(want));
            for (const auto& field : want.items()) {
                // A missing key was already reported by the key-list check just above, so it is
                // skipped here to avoid a second failure.
                if (!got.contains(field.key())) continue;
                if (field.key() == "build_timestamp") {
                    EXPECT_TRUE(got[field.key()].is_number_integer()) << got[field.key()];
                } else if (field.key() == "git_commit_hash") {
                    EXPECT_TRUE(isCommitId(got[field.key()])) << got[field.key()];
                } else {
                    EXPECT_EQ(got[field.key()], field.value()) << field.key();
                }
            }
        } else if (key == "lock") {
            EXPECT_EQ(keysOf(got), keysOf(want));
            // Beyond its key names, "lock" is compared field by field only in "hex" and "asm"; any
            // other field in it is caught by the whole-text comparison at the end.
            for (const char* form : {"hex", "asm"}) {
                ASSERT_TRUE(got.contains(form) && got[form].is_string()) << form;
                EXPECT_EQ(got[form].get<std::string>(), want[form].get<std::string>()) << form;
            }
        } else {
            EXPECT_EQ(got, want);
        }
    }
    // Layout too: the same text once the two varying values are set aside (after a difference above
    // the whole text would only repeat it).
    if (::testing::Test::HasFailure()) return;
    // This catches differences the parsed values hide, such as whitespace, number spelling or
    // indentation.
    EXPECT_EQ(withoutVaryingMetadata(actualText), withoutVaryingMetadata(expectedText));
}

void writeGolden(const std::string& path, const std::string& text) {
    // Skipping an identical file leaves its timestamp alone and prints no "regenerated" line.
    if (fs::is_regular_file(path) && testsupport::readFile(path) == text) return;
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode writes line endings exactly as the compiler produced them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    std::cout << "regenerated " << path << "\n";
}

// The comparison ignores the varying metadata, so a golden result file whose only difference is a
// new timestamp or commit hash is left as it is.
void writeGoldenResultFile(const std::string& path, const std::string& text) {
    if (fs::is_regular_file(path) &&
        withoutVaryingMetadata(testsupport::readFile(path)) == withoutVaryingMetadata(text)) {
        return;
    }
    writeGolden(path, text);
}

}  // namespace acceptance
