#pragma once
// Whole compilations through the built compiler for the acceptance suite: a source compiled in a copy
// of its folder, and the comparison of a result file with its golden copy.
//
// Golden files are regenerated only on purpose: run the acceptance tests with
// OSTREL_REGENERATE_GOLDEN=1 in the environment (scripts/regenerate-golden.sh does that), review the
// difference with git, and commit it.

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace acceptance {

// True when OSTREL_REGENERATE_GOLDEN is "1": golden tests write what the compiler printed and wrote
// instead of comparing it.
bool regenerating();

// A path below the source tree.
std::string sourcePath(const std::string& relative);

// One compilation: the run, and the result file when one was written.
struct Compilation {
    testsupport::RunResult run;
    bool wroteResult = false;
    std::string resultText;
};

// Copies `folder` (with its imports) into `dir`, removes a result file left in the copy, and
// compiles `file` there with `extraArgs` in front of it and no standard library.
Compilation compileIn(const testsupport::TempDir& dir, const std::string& folder, const std::string& file,
                      const std::vector<std::string>& extraArgs = {});

// "<stem>.json" for "<stem>.ct".
std::string resultFileOf(const std::string& file);

// Compares a result file with its golden copy: the same keys in the same order, every value equal,
// "lock" byte for byte, "metadata" with the same keys and the same fixed values (its
// "build_timestamp" and "git_commit_hash" change with every build and run, so only their form is
// checked), and then the whole text with those two values set aside.
void expectSameResultFile(const std::string& expected, const std::string& actual);

// Regeneration: writes `text` to `path` unless the file there already says the same (for a result
// file: the same once the varying metadata values are set aside, so regenerating leaves unchanged
// golden files alone).
void writeGolden(const std::string& path, const std::string& text);
void writeGoldenResultFile(const std::string& path, const std::string& text);

}  // namespace acceptance
