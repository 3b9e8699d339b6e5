// Golden runs of the built compiler: the example contracts under examples/ and one small contract per
// construct under tests/fixtures/acceptance/. Each run must end with status 0 and print exactly its
// golden standard output and standard error (colours included); its result file is compared with the
// golden one key by key (see expectSameResultFile). OSTREL_REGENERATE_GOLDEN=1 rewrites the golden
// files instead (scripts/regenerate-golden.sh).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "acceptance/acceptance_support.h"

namespace fs = std::filesystem;

namespace {

struct Golden {
    std::string folder;  // copied whole into the run's folder (imports included)
    std::string file;    // the source compiled there
    std::string json;    // golden result file
    std::string out;     // golden standard output
    std::string err;     // golden standard error
};

// An example: examples/<stem>.ct, its result file beside it, its console output under the fixtures.
Golden example(const std::string& stem) {
    const std::string console = acceptance::sourcePath("tests/fixtures/acceptance/examples/" + stem);
    return {acceptance::sourcePath("examples"), stem + ".ct", acceptance::sourcePath("examples/" + stem + ".json"),
            console + ".stdout", console + ".stderr"};
}

// A construct: tests/fixtures/acceptance/<name>/main.ct beside expected.json, .stdout and .stderr.
Golden construct(const std::string& name) {
    const std::string folder = acceptance::sourcePath("tests/fixtures/acceptance/" + name);
    return {folder, "main.ct", folder + "/expected.json", folder + "/expected.stdout", folder + "/expected.stderr"};
}

const std::vector<std::string>& exampleStems() {
    static const std::vector<std::string> stems = {"p2pkh",   "escrow", "hash_time_lock", "limit_order",
                                                   "payroll", "vault",  "treasury"};
    return stems;
}

void check(const Golden& golden) {
    SCOPED_TRACE(golden.folder + "/" + golden.file);
    testsupport::TempDir dir;
    const auto compiled = acceptance::compileIn(dir, golden.folder, golden.file);
    EXPECT_EQ(compiled.run.status, 0) << compiled.run.err;
    ASSERT_TRUE(compiled.wroteResult) << compiled.run.err;
    if (acceptance::regenerating()) {
        acceptance::writeGoldenResultFile(golden.json, compiled.resultText);
        acceptance::writeGolden(golden.out, compiled.run.out);
        acceptance::writeGolden(golden.err, compiled.run.err);
        return;
    }
    EXPECT_EQ(compiled.run.out, testsupport::readFile(golden.out));
    EXPECT_EQ(compiled.run.err, testsupport::readFile(golden.err));
    ASSERT_TRUE(fs::is_regular_file(golden.json)) << golden.json;
    acceptance::expectSameResultFile(testsupport::readFile(golden.json), compiled.resultText);
}

TEST(AcceptanceGolden, ExampleContracts) {
    for (const auto& stem : exampleStems()) check(example(stem));
}

// A new example cannot slip in without its golden run.
TEST(AcceptanceGolden, EveryExampleHasItsGoldenRun) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(acceptance::sourcePath("examples"))) {
        if (entry.path().extension() == ".ct") found.push_back(entry.path().stem().string());
    }
    std::vector<std::string> listed = exampleStems();
    std::sort(found.begin(), found.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(found, listed);
}

TEST(AcceptanceGolden, OneContractPerConstruct) {
    const char* constructs[] = {
        "members",         // constructor and members: placeholders with their byte lengths
        "public_functions",  // code of two functions one after the other, one unlocking template each
        "private_function",  // a private helper inlined at each call
        "library_import",    // a library in another file, imported and inlined
        "if_else",           // two branches that end the script
        "for_range",         // a loop over Range(start, end, step), unrolled
        "struct_parameter",  // a nested struct parameter, one slot per leaf
        "struct_value",      // a struct variable from a brace list, given new field values
        "array_parameter",   // a fixed-array parameter read by constant indices
        "array_literal",     // an array declared with a literal
        "destructuring",     // two results of one call bound to two names
        "operators",         // arithmetic, comparison, unary minus, the one-more and one-less forms
        "builtins",          // Clone, Size, SetAlt, SetMain, Slice
        "bvm_fields",        // transaction fields through BVM
        "literals",          // string, hex and number literals
    };
    for (const char* name : constructs) check(construct(name));
}

}  // namespace
