#pragma once
// Breakpoints the user sets on source lines or functions. Each kind answers whether the simulator
// should stop at its current pc; the breakpoint manager creates them, binds them and counts hits.

#include <cstdint>
#include <set>
#include <string>

namespace qel_debug {

class BVMSimulator;

enum class BreakpointType : int32_t { Line = 0, Function = 1, Conditional = 2, Data = 3 };

// Pending: not bound to code (a line without pcs, or a function the debug information lacks).
enum class BreakpointState : int32_t { Enabled = 0, Disabled = 1, Pending = 2 };

std::string breakpointTypeToString(BreakpointType type);
std::string breakpointStateToString(BreakpointState state);
// "function", "conditional" and "data" name their kinds; every other text is a line breakpoint.
BreakpointType stringToBreakpointType(const std::string& text);

class Breakpoint {
public:
    Breakpoint(uint32_t id, BreakpointType type) : id(id), type(type) {}
    virtual ~Breakpoint() = default;

    // Never true unless the breakpoint is enabled.
    virtual bool shouldBreak(const BVMSimulator& simulator) const = 0;
    virtual std::string getDescription() const = 0;

    uint32_t id = 0;
    BreakpointType type = BreakpointType::Line;
    BreakpointState state = BreakpointState::Enabled;
    uint32_t hitCount = 0;
    bool temporary = false;
};

class LineBreakpoint : public Breakpoint {
public:
    LineBreakpoint(uint32_t id, const std::string& file, uint32_t line)
        : LineBreakpoint(id, BreakpointType::Line, file, line) {}

    // The pc is one of the pcs the line was bound to.
    bool shouldBreak(const BVMSimulator& simulator) const override;
    std::string getDescription() const override;

    std::string file;  // shown only; the pcs come from the line number
    uint32_t line = 0;
    std::set<uint32_t> pcs;

protected:
    LineBreakpoint(uint32_t id, BreakpointType type, const std::string& file, uint32_t line)
        : Breakpoint(id, type), file(file), line(line) {}
};

// Stops exactly like a line breakpoint: the condition is stored and shown, never evaluated.
class ConditionalBreakpoint : public LineBreakpoint {
public:
    ConditionalBreakpoint(uint32_t id, const std::string& file, uint32_t line, const std::string& condition)
        : LineBreakpoint(id, BreakpointType::Conditional, file, line), condition(condition) {}

    std::string getDescription() const override;

    std::string condition;
};

class FunctionBreakpoint : public Breakpoint {
public:
    FunctionBreakpoint(uint32_t id, const std::string& functionName)
        : Breakpoint(id, BreakpointType::Function), functionName(functionName) {}

    // At the start pc of any copy of the function (each inlined copy of a private one).
    bool shouldBreak(const BVMSimulator& simulator) const override;
    std::string getDescription() const override;

    std::string functionName;
};

// Watching a variable is not supported: it never stops.
class DataBreakpoint : public Breakpoint {
public:
    DataBreakpoint(uint32_t id, const std::string& variableName)
        : Breakpoint(id, BreakpointType::Data), variableName(variableName) {}

    bool shouldBreak(const BVMSimulator& simulator) const override;
    std::string getDescription() const override;

    std::string variableName;
};

}  // namespace qel_debug
