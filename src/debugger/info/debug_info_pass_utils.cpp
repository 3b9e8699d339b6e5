#include "debugger/info/debug_info_pass_utils.h"

#include <memory>
#include <string>

#include "diagnostics/logger.h"

namespace qel_debug {

namespace {

// The path the record is kept at; empty when none was asked for. Never throws.
std::string requestedPath(const PassContext& context) {
    if (!context.contains<std::string>("debug_output_file")) return {};
    const auto path = context.get<std::string>("debug_output_file");
    return path ? *path : std::string();
}

}  // namespace

void saveDebugInfoIfRequested(PassContext& context, const std::shared_ptr<DebugInfo>& debugInfo) {
    if (!debugInfo) return;
    const std::string path = requestedPath(context);
    if (path.empty()) return;
    if (debugInfo->save(path)) return;

    // A failed save leaves the compilation as it is: the file only lags behind the record.
    // Nothing goes to the error manager and nothing is thrown.
    // The warning's origin (this file, line 30) is part of its documented form; keep the call here.
    LOG_WARNING("调试信息保存失败: ", path);
}

}  // namespace qel_debug
