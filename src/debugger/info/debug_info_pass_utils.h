#pragma once
// What the back-end passes do with the debug record after changing the instruction list.

#include <memory>

#include "debugger/info/debug_info.h"
#include "pass_manager.h"

namespace qel_debug {

// Writes the record again to the pass context's "debug_output_file" when the record exists and that
// path is set and not empty; a failed write is logged as a warning and the caller goes on.
void saveDebugInfoIfRequested(PassContext& context, const std::shared_ptr<DebugInfo>& debugInfo);

}  // namespace qel_debug
