#pragma once
// The compilation pipeline shared by the entry point and the debugger's compilation:
// the six passes in their registration order, and the start-up keys of the pass context.

#include <memory>
#include <string>

#include "driver/help.h"
#include "driver/pass_manager.h"

// Registers the six passes by name (registration enables them) and enables each explicitly.
void registerPipelinePasses(PassManager& manager);

// Stores code_file_name (the input path's stem), source_file_path, source_code,
// allow_subscope_altstack, enable_debug and, with debug information on, debug_output_file: the
// given path, else "<stem>.debug" (or "output.debug" without a stem).
void seedPassContext(PassContext& context, const CommandLineOptions& options, const std::string& source);
// The same with a text that others share (the diagnostics): the context holds it without a copy.
void seedPassContext(PassContext& context, const CommandLineOptions& options,
                     std::shared_ptr<const std::string> source);

// After a run that ended with errors (or an exception): removes the debug file the run wrote before
// the failure showed, so a failed compilation leaves no output of its own, as it leaves no result
// file. A file of that name that the run did not write (an earlier run's) is left as it is.
void discardOutputsOfFailedRun(const PassContext& context);
