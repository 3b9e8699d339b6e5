#pragma once
// Owns the user's breakpoints: gives out ids, binds line breakpoints to the pcs of their line through
// the debug information, keeps an index from pc to breakpoints and answers the simulator's hit test.
// It never throws: a failure is an id of 0 or false.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debugger/core/breakpoint.h"
#include "debugger/info/debug_info.h"

namespace qel_debug {

class BVMSimulator;

class BreakpointManager {
public:
    explicit BreakpointManager(std::shared_ptr<DebugInfo> debugInfo);

    // Line kinds need a line with code; a function breakpoint needs a function of that name. A line is
    // one of the record's source file: code that an imported file put there never binds to it (the
    // file given is kept for the description).
    uint32_t addLineBreakpoint(const std::string& file, uint32_t line);
    uint32_t addFunctionBreakpoint(const std::string& functionName);
    uint32_t addConditionalBreakpoint(const std::string& file, uint32_t line, const std::string& condition);
    uint32_t addTemporaryBreakpoint(const std::string& file, uint32_t line);
    uint32_t addDataBreakpoint(const std::string& variableName);
    bool setBreakpointCondition(uint32_t id, const std::string& condition);

    // Binds a breakpoint to code again; a disabled breakpoint stays disabled.
    bool resolveBreakpoint(uint32_t id);
    void resolveBreakpoints();

    bool enableBreakpoint(uint32_t id);
    bool disableBreakpoint(uint32_t id);
    bool removeBreakpoint(uint32_t id);
    void removeAllBreakpoints();

    std::shared_ptr<Breakpoint> getBreakpoint(uint32_t id) const;
    std::vector<std::shared_ptr<Breakpoint>> getAllBreakpoints() const;
    uint32_t getEnabledBreakpoints() const;
    uint32_t getResolvedBreakpoints() const;
    std::vector<std::shared_ptr<Breakpoint>> getBreakpointsAtLine(const std::string& file, uint32_t line) const;
    std::vector<std::shared_ptr<Breakpoint>> getBreakpointsAtFunction(const std::string& functionName) const;
    std::vector<std::shared_ptr<Breakpoint>> getBreakpointsAtPC(uint32_t pc) const;
    // The pcs of the source file's line or of its nearest line with code; the file is not consulted.
    std::vector<uint32_t> findNearestValidLine(const std::string& file, uint32_t line, uint32_t maxDistance) const;

    // Whether to stop at pc: the first line breakpoint indexed there, else the first function
    // breakpoint, that fires; its hit count rises. Nothing fires inside a skipped branch.
    bool shouldBreakAtPC(uint32_t pc, const BVMSimulator& simulator);
    // Whether an enabled line breakpoint of the source file's line stops a statement of that line that
    // begins at the pc without code of its own (a turn that runs only the helper the line calls); its
    // hit count rises.
    bool shouldBreakAtStatement(uint32_t line, const BVMSimulator& simulator);

    void updatePCToBreakpointMapping(uint32_t id);
    void removePCToBreakpointMapping(uint32_t id);

    std::shared_ptr<DebugInfo> debugInfo;
    std::map<uint32_t, std::shared_ptr<Breakpoint>> breakpoints;
    uint32_t nextId = 1;
    std::map<uint32_t, std::set<uint32_t>> pcToBreakpoints;

private:
    template <typename T, typename... Args>
    uint32_t addLineKind(uint32_t line, Args&&... args);
};

}  // namespace qel_debug
