#pragma once
// Code generation lands construct by construct. Until every construct is generated, a source that uses
// one that is not yet ends its run with status 1 and exactly one internal error naming the construct
// ("code generation for <construct> is not available yet"). Tests of the stages before code generation
// accept that outcome in place of a clean run; once code generation is complete only clean runs remain.

#include <string>

#include "support/run_binary.h"

namespace testsupport {

inline bool stoppedAtUnbuiltCodegen(const RunResult& r) {
    const std::string head = "\x1b[35mfatal error: bytecode generation failed: code generation for ";
    const std::string tail =
        " is not available yet\x1b[0m\n"
        "\x1b[35mnote: This is an internal compiler error. Please report this issue\x1b[0m\n\n"
        "Fatal error encountered, compilation terminated.\n";
    if (r.status != 1 || r.err.size() <= head.size() + tail.size()) return false;
    if (r.err.compare(0, head.size(), head) != 0) return false;
    if (r.err.compare(r.err.size() - tail.size(), tail.size(), tail) != 0) return false;
    // The construct's name is all that stands between the two, on the first line.
    const std::string construct = r.err.substr(head.size(), r.err.size() - head.size() - tail.size());
    return construct.find('\n') == std::string::npos;
}

// The same stop reached inside a call: the call reports the construct's failure as its own error
// (behind "function call error: " or "method call error: ", once per enclosing call), and every
// error of the run is that report.
inline bool stoppedAtUnbuiltCodegenInsideCall(const RunResult& r) {
    const std::string failed = "Compilation failed.\n";
    if (r.status != 1 || r.err.size() < failed.size() ||
        r.err.compare(r.err.size() - failed.size(), failed.size(), failed) != 0) {
        return false;
    }
    const std::string open = "\x1b[31merror: ";
    const std::string close = "\x1b[0m";
    const std::string head = "code generation for ";
    const std::string tail = " is not available yet";
    size_t reports = 0;
    for (size_t at = r.err.find(open); at != std::string::npos; at = r.err.find(open, at + 1)) {
        const size_t start = at + open.size();
        const size_t end = r.err.find(close, start);
        if (end == std::string::npos) return false;
        std::string message = r.err.substr(start, end - start);
        for (const std::string prefix : {"function call error: ", "method call error: "}) {
            while (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
        }
        if (message.size() <= head.size() + tail.size() || message.compare(0, head.size(), head) != 0 ||
            message.compare(message.size() - tail.size(), tail.size(), tail) != 0) {
            return false;
        }
        ++reports;
    }
    return reports > 0;
}

// A clean run, or one that only stopped at a construct code generation does not produce yet.
inline bool cleanOrStoppedAtUnbuiltCodegen(const RunResult& r) {
    return (r.status == 0 && r.err.empty()) || stoppedAtUnbuiltCodegen(r) || stoppedAtUnbuiltCodegenInsideCall(r);
}

}  // namespace testsupport
