#include "debugger/info/debug_info_pass_utils.h"

#include <memory>
#include <string>

#include "diagnostics/logger.h"

namespace qel_debug {

namespace {

// The value under `key` when one of that type is there; never throws.
template <typename T>
std::shared_ptr<T> optionalValue(const PassContext& context, const char* key) {
    return context.contains<T>(key) ? context.get<T>(key) : nullptr;
}

}  // namespace

void saveDebugInfoIfRequested(PassContext& context, const std::shared_ptr<DebugInfo>& debugInfo) {
    if (!debugInfo) return;
    const auto path = optionalValue<std::string>(context, "debug_output_file");
    if (!path || path->empty()) return;
    if (debugInfo->save(*path)) return;

    // A failed save leaves the compilation as it is: the file only lags behind the record.
    // Nothing goes to the error manager and nothing is thrown.
    // The warning's origin (this file, line 30) is part of its documented form; keep the call here
    // and keep the code above it as long as it is.
    LOG_WARNING("调试信息保存失败: ", *path);
}

std::string defaultDebugOutputFile(const std::string& stem) {
    return stem.empty() ? std::string("output.debug") : stem + ".debug";
}

std::shared_ptr<DebugInfo> debugInfoOf(const PassContext& context) {
    return optionalValue<DebugInfo>(context, "debug_info");
}

void followInstructionList(DebugInfo& debugInfo, const std::vector<uint32_t>& oldToNew,
                           const std::vector<std::string>& newList) {
    debugInfo.remapPCs(oldToNew, static_cast<uint32_t>(newList.size()));
    debugInfo.syncInstructionOpcodes(newList);
}

}  // namespace qel_debug
