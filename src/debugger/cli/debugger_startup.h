#pragma once
// The `--debug` run: language choice, debug compilation, the simulator and its breakpoints, the
// choice of what to debug with the initial parameter values, and the console.

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/stacks/stack_state.h"
#include "debugger/info/debug_info.h"

namespace qel_debug {

class BVMSimulator;

// (path, type) of each value a struct parameter needs, in field order.
using StructLeaves = std::vector<std::pair<std::string, std::string>>;

// The whole interactive session on standard input and output; returns the exit status, 0 or 1. Running
// out of memory ends the session by std::bad_alloc, for the caller to report.
int startDebugger(const std::string& sourcePath, const std::string& sourceCode, bool allowSubscopeAltstack);

// Lets the user pick one function (or the whole script) and enter the parameter values, which are
// pushed onto mainStack in the order entered: the order of the function's unlocking template, a
// struct or array parameter one value per field or element. Sets the chosen function's pc range; both stay 0 for
// the whole script. True when values were asked for and pushed.
bool promptForFunctionParameters(const std::shared_ptr<DebugInfo>& debugInfo, StackState& mainStack,
                                 const nlohmann::json* structs, uint32_t* startPC, uint32_t* endPC, bool english,
                                 std::istream& in = std::cin, std::ostream& out = std::cout,
                                 std::ostream& err = std::cerr);

// Restricts the simulator to the chosen pcs: an end of 0 or past the list stands for the list's end,
// and an empty range restricts nothing. A refused range is reported on err and the whole script runs.
void applyExecutionRange(BVMSimulator& simulator, uint32_t startPC, uint32_t endPC, std::ostream& err = std::cerr);

// One trimmed answer as the bytes of a stack element of the type; an unusable answer gives the
// default after a warning on err. Reports the value on out (in Chinese, whatever the language).
std::vector<uint8_t> parseOneInput(const std::string& value, const std::string& type, std::ostream& out = std::cout,
                                   std::ostream& err = std::cerr);

// The single byte 00, for every type.
StackElement getDefaultValueForType(const std::string& type);

// The first entry of the struct list named name; null when there is none or the list is no array.
const nlohmann::json* findStructByName(const nlohmann::json* structs, const std::string& name);

// Appends one leaf per value of the struct: nested structs are expanded, fixed arrays "T[N]" give
// one leaf (or one nested expansion) per element, except an array of uint64, which is unlocked as
// one value. A struct met again inside itself is one leaf, so a
// struct that contains itself cannot make the expansion endless.
void getStructFieldsExpandedFromJson(const nlohmann::json* structs, const std::string& structName,
                                     const std::string& prefix, StructLeaves& leaves);

}  // namespace qel_debug
