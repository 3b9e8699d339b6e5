#pragma once
// What the back-end passes do with the debug record after changing the instruction list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"
#include "driver/pass_manager.h"

namespace qel_debug {

// The record under "debug_info"; an empty pointer when the compilation keeps none.
std::shared_ptr<DebugInfo> debugInfoOf(const PassContext& context);

// Brings the record in step with a changed instruction list: renumbers it through the change's
// old-to-new table, then takes over the new list's texts.
void followInstructionList(DebugInfo& debugInfo, const std::vector<uint32_t>& oldToNew,
                           const std::vector<std::string>& newList);

// The debug file a compilation writes when no path is given: "<stem>.debug" for the input's stem,
// "output.debug" without one.
std::string defaultDebugOutputFile(const std::string& stem);

// Writes the record again to the pass context's "debug_output_file" when the record exists, that
// path is set and not empty, and the compilation has reported no error; a failed write is logged as
// a warning and the caller goes on.
void saveDebugInfoIfRequested(PassContext& context, const std::shared_ptr<DebugInfo>& debugInfo);

// A compilation writes its debug file only while it has reported no error, as it writes its result
// file only without errors; false (and logged) once one was reported.
bool debugOutputAllowed();
// Notes in the pass context that this run wrote the debug file at `path`.
void noteDebugOutputWritten(PassContext& context, const std::string& path);
// The debug file this run wrote, empty when it wrote none.
std::string debugOutputWritten(const PassContext& context);

}  // namespace qel_debug
