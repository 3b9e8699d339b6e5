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

// A clean run, or one that only stopped at a construct code generation does not produce yet.
inline bool cleanOrStoppedAtUnbuiltCodegen(const RunResult& r) {
    return (r.status == 0 && r.err.empty()) || stoppedAtUnbuiltCodegen(r);
}

}  // namespace testsupport
