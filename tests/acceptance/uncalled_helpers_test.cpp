// A private or library function that nothing calls emits nothing: a parameter it could not take at a
// call (an array of single values) is no fault until a call passes it something.

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"

using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

// Both tests share this library: total takes an array, twice takes a single value, so the only
// difference between them is which of the two main.ct calls.
const char* const kLibrary =
    "Library Tools:\n"
    "    def total(cs: int[5]) -> int:\n"
    "        s: auto = cs[0] + cs[1] + cs[2] + cs[3] + cs[4]\n"
    "        return s\n"
    "\n"
    "    def twice(x: int) -> int:\n"
    "        y: auto = x * 2\n"
    "        return y\n";

// main.ct calls only twice, so total stays uncalled; its array parameter must cause no error, the
// compile must exit with status 0, and main.json must be written.
TEST(UncalledHelpers, ArrayParameterOfUncalledLibraryFunctionCompiles) {
    TempDir dir;
    dir.write("lib/tools.ct", kLibrary);
    dir.write("main.ct",
              "import \"./lib/tools\"\n"
              "Contract C:\n"
              "    def f(a: int, w: int):\n"
              "        Return NumEqual(twice(a), w)\n");
    const auto r = runCompiler(dir.path(), {"main.ct"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(dir.exists("main.json"));
}

// Here main.ct calls total, so the array parameter cs is refused at the call site and no output
// file is produced.
TEST(UncalledHelpers, ArrayParameterIsRefusedAtTheCallOfALibraryFunction) {
    TempDir dir;
    dir.write("lib/tools.ct", kLibrary);
    dir.write("main.ct",
              "import \"./lib/tools\"\n"
              "Contract C:\n"
              "    def f(xs: int[5], w: int):\n"
              "        Return NumEqual(total(xs), w)\n");
    const auto r = runCompiler(dir.path(), {"main.ct"});
    EXPECT_EQ(r.status, 1);
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find("main.ct:4:31: "), std::string::npos) << said;
    EXPECT_NE(said.find("array parameter 'cs' of private function 'total' is not supported; pass the elements one "
                        "by one"),
              std::string::npos)
        << said;
    // Nothing may be reported against lib/tools.ct itself: the definition of total is not at
    // fault, only the call that passes an array.
    EXPECT_EQ(said.find("lib/tools.ct"), std::string::npos) << said;
    EXPECT_FALSE(dir.exists("main.json"));
}

}  // namespace
