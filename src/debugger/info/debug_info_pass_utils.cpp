#include "debugger/info/debug_info_pass_utils.h"

#include <memory>
#include <string>

#include "diagnostics/error_manager.h"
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
    if (!path || path->empty() || !debugOutputAllowed()) return;
    if (debugInfo->save(*path)) {
        noteDebugOutputWritten(context, *path);
        return;
    }
    // A failed save only lags behind the record: no error, no exception. This call stays line 30.
    LOG_WARNING("调试信息保存失败: ", *path);
}

namespace {

// The path this run wrote the record to, once it did.
const char* const kDebugOutputWrittenKey = "debug_output_written";

}  // namespace

bool debugOutputAllowed() {
    if (ErrorManager::getInstance().getErrorCount() == 0) return true;
    LOG_INFO("Debug information not saved: the compilation has reported errors");
    return false;
}

void noteDebugOutputWritten(PassContext& context, const std::string& path) {
    context.set(kDebugOutputWrittenKey, std::make_shared<std::string>(path));
}

std::string debugOutputWritten(const PassContext& context) {
    const auto written = optionalValue<std::string>(context, kDebugOutputWrittenKey);
    return written ? *written : std::string();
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
