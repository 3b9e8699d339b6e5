// The compiler generates a contract of many public functions in shares on several threads where the
// address space is unlimited, on one thread under a limit on it or with -d. The result file is the same
// in every way (its build time aside): a function's code does not depend on the functions before it.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

// `count` copies of the function, the first named f and the others g0, g1, ...
std::string copies(const std::string& parameters, const std::string& body, size_t count) {
    std::string source = "Contract T:\n";
    for (size_t i = 0; i < count; ++i) {
        source += "    def " + (i == 0 ? std::string("f") : "g" + std::to_string(i - 1)) + "(" + parameters + "):\n";
        source += body;
    }
    return source;
}

struct Compiled {
    int status = -1;
    std::string err;
    std::string result;  // the result file without its build time
};

Compiled compile(const std::string& source, const std::vector<std::string>& flags, uint64_t addressSpaceLimit) {
    testsupport::TempDir dir;
    dir.write("T.ct", source);
    std::vector<std::string> args = flags;
    args.push_back("T.ct");
    testsupport::RunOptions options;
    options.binary = OSTREL_UNSANITIZED_COMPILER_BIN;
    options.addressSpaceLimit = addressSpaceLimit;
    const testsupport::RunResult r = testsupport::runCompiler(dir.path(), args, options);
    Compiled run;
    run.status = r.status;
    run.err = r.err;
    if (dir.exists("T.json")) {
        run.result = std::regex_replace(dir.read("T.json"), std::regex("\"build_timestamp\": *[0-9]+"), "");
    }
    return run;
}

}  // namespace

TEST(EntryPointShares, ResultFileOfSharesIsThatOfOneThread) {
    struct Case {
        const char* what;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"64 functions setting a cut array whole on one path",
         copies("u: uint64[2], v: uint64[2], c: int, h: hex, w: hex",
                "        x: auto = 0\n"
                "        d: auto = u[0].Clone()\n"
                "        Delete(d)\n"
                "        u[0] = h\n"
                "        if c > 0:\n"
                "            x = u\n"
                "            Delete(v)\n"
                "        else:\n"
                "            x = v\n"
                "            Delete(u)\n"
                "        Return Equal(x, w)\n",
                64)},
        {"96 functions binding a cut array whole to the same name",
         copies("u: uint64[2], w: hex",
                "        d: auto = u[0].Clone()\n"
                "        Delete(d)\n"
                "        s: auto = u\n"
                "        Return Equal(s, w)\n",
                96)},
    };
    constexpr uint64_t kOneThreadAddressSpace = uint64_t{8000000} * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Compiled shares = compile(c.source, {}, 0);
        ASSERT_EQ(shares.status, 0) << shares.err;
        ASSERT_NE(shares.result, "");
        const Compiled limited = compile(c.source, {}, kOneThreadAddressSpace);
        EXPECT_EQ(limited.status, 0) << limited.err;
        EXPECT_EQ(limited.result, shares.result);
        const Compiled debugging = compile(c.source, {"-d"}, 0);
        EXPECT_EQ(debugging.status, 0) << debugging.err;
        EXPECT_EQ(debugging.result, shares.result);
    }
}
