// What code generation pays for the compile-time model as a function body grows (every step
// declares a variable, pushes its slot and then generates one block, which saves the table on entry),
// and what pushing many slots costs when they share one name.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF -DOSTREL_BUILD_BENCH=ON
//   cmake --build build-bench --target ostrel_bench
//   build-bench/bench/ostrel_bench

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bytecode/script/op_stack.h"
#include "symbols/scope.h"
#include "symbols/symtab.h"

namespace {

std::vector<std::string> stepNames(int64_t steps, const char* prefix) {
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(steps));
    for (int64_t i = 0; i < steps; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

void clearSharedAltStack() {
    kav::SymbolTable table;
    (*table.altStack)->clear();
    (*table.altStack)->setCombinedStackSize(0);
}

// One block per step, left the way the then-branch of a conditional leaves it: exitScope restores
// the table saved on entry. The look-ups find the step's own slot (on top) and the first one (at
// the bottom), and ask for the step's record.
void BM_BlockPerStep(benchmark::State& state) {
    const int64_t steps = state.range(0);
    const std::vector<std::string> names = stepNames(steps, "v");
    const std::vector<std::string> locals = stepNames(steps, "t");
    for (auto _ : state) {
        clearSharedAltStack();
        kav::Scope scope;
        scope.enterScope();
        for (int64_t i = 0; i < steps; ++i) {
            const std::string& name = names[static_cast<size_t>(i)];
            scope.defineSymbol(name, "int", "");
            scope.push(name, "int", "");
            scope.enterScope();
            scope.defineSymbol(locals[static_cast<size_t>(i)], "int", "");
            scope.push(locals[static_cast<size_t>(i)], "int", "");
            benchmark::DoNotOptimize(scope.getPos(name, false));
            benchmark::DoNotOptimize(scope.getPos(names.front(), false));
            benchmark::DoNotOptimize(scope.symbolExists(name));
            benchmark::DoNotOptimize(scope.exitScope());
        }
        benchmark::DoNotOptimize(scope.size());
    }
    state.SetItemsProcessed(state.iterations() * steps);
}

// One conditional per step: the then-branch is left with exitScope and its final table kept for the
// comparison while the else-branch runs; the else-branch's saved table is dropped with
// popScopeStack. Each branch pushes a temporary and drops it again, as the block clean-up does.
void BM_IfElsePerStep(benchmark::State& state) {
    const int64_t steps = state.range(0);
    const std::vector<std::string> names = stepNames(steps, "v");
    for (auto _ : state) {
        clearSharedAltStack();
        kav::Scope scope;
        scope.enterScope();
        for (int64_t i = 0; i < steps; ++i) {
            const std::string& name = names[static_cast<size_t>(i)];
            scope.defineSymbol(name, "int", "");
            scope.push(name, "int", "");
            scope.enterScope();
            scope.push("tmp", "int", "");
            benchmark::DoNotOptimize(scope.getPos(names.front(), false));
            scope.pop();
            const kav::SymbolTable thenFinal = scope.exitScope();
            scope.enterScope();
            scope.push("tmp", "int", "");
            benchmark::DoNotOptimize(scope.getPos(name, false));
            scope.pop();
            scope.popScopeStack();
            benchmark::DoNotOptimize(thenFinal.mainStack->size());
        }
        benchmark::DoNotOptimize(scope.size());
    }
    state.SetItemsProcessed(state.iterations() * steps);
}

// Pushes onto one modelled stack, every slot under one name (same_name:1) or each under its own
// (same_name:0), side by side for each count: the name index must cost the same per push either way.
void BM_PushSlots(benchmark::State& state) {
    const int64_t slots = state.range(0);
    const bool sameName = state.range(1) != 0;
    const std::vector<std::string> names = stepNames(sameName ? 1 : slots, "e");
    for (auto _ : state) {
        kav::OpStack stack(static_cast<uint32_t>(slots) * 32);
        for (int64_t i = 0; i < slots; ++i)
            stack.push(kav::StackElement(names[sameName ? 0 : static_cast<size_t>(i)], "", ""));
        benchmark::DoNotOptimize(stack.size());
    }
    state.SetItemsProcessed(state.iterations() * slots);
}

}  // namespace

BENCHMARK(BM_PushSlots)
    ->ArgNames({"slots", "same_name"})
    ->ArgsProduct({{4000, 8000, 16000, 32000}, {1, 0}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockPerStep)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfElsePerStep)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
