#pragma once
// Code generation through the built compiler: each folder under tests/fixtures/compiler/ holds a
// main.ct and, where the compilation must fail, its exact standard error in expected.stderr.

#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"

namespace codegentest {

// Copies tests/fixtures/compiler/<fixture> into `dir` and compiles its main.ct there without a
// standard library, with the command-line options its file `options` lists, if it has one.
testsupport::RunResult compileFixture(const testsupport::TempDir& dir, const std::string& fixture);

// Compiles a fixture that must fail: it ends with `status`, prints nothing on standard output,
// exactly its expected.stderr on standard error, and leaves no result file.
void expectFixtureFails(const std::string& fixture, int status = 1);

// The same for each (fixture, status), the compilations run a few at a time.
void expectFixturesFail(const std::vector<std::pair<std::string, int>>& fixtures);

}  // namespace codegentest
