// What the passes that see every instruction or every token cost as the input grows: the peephole
// rounds over 10 000 and 100 000 instructions, and the lexer and the parser over generated contracts
// of 10 000 and 100 000 lines (written at build time by scripts/gen_contract.py), the largest being
// the largest of scripts/bench.sh.
//
//   build-bench/bench/ostrel_bench --benchmark_filter='Peephole|Lexer|Parser'

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/bytecode_peephole_pass.h"
#include "diagnostics/logger.h"
#include "lexer/import_resolver.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

#ifndef OSTREL_BENCH_SOURCE_DIR
#error "OSTREL_BENCH_SOURCE_DIR names the folder of the generated contracts"
#endif

namespace {

// Blocks of any size are taken from and given back to the heap, not mapped and unmapped each time:
// otherwise every iteration over the largest input pays the kernel for fresh pages (its token list
// alone passes the allocator's mapping threshold) while the smaller inputs reuse warm memory, and
// the ratio between sizes would measure the kernel rather than the pass.
const bool kHeapOnly = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// Runs of instructions as code generation leaves them: stack moves, arithmetic, digests against
// member placeholders, branches, and pairs that the rounds remove or merge, some of which only
// meet once an inner pair has gone (a second and a third round).
const std::vector<std::vector<std::string>> kRuns = {
    {"54", "79", "93"},
    {"76", "a9", "<self.owner20>", "88"},
    {"51", "75"},
    {"7c", "7c"},
    {"76", "7c", "7c", "75"},
    {"75", "75"},
    {"91", "91"},
    {"00", "87"},
    {"63", "52", "67", "53", "68"},
    {"0111", "93", "5a", "7a"},
    {"76", "76", "7c", "7c", "75", "75"},
    {"14e1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4", "ad"},
    {"5c", "79", "7b", "a5", "69"},
    {"ac", "6a"},
};

// `count` instructions drawn from the runs in a fixed pseudo-random order.
std::vector<std::string> instructionList(size_t count) {
    std::vector<std::string> code;
    code.reserve(count + 8);
    uint32_t state = 12345;
    while (code.size() < count) {
        state = state * 1103515245u + 12345u;
        const auto& run = kRuns[(state >> 16) % kRuns.size()];
        code.insert(code.end(), run.begin(), run.end());
    }
    code.resize(count);
    return code;
}

void BM_PeepholeRounds(benchmark::State& state) {
    const std::vector<std::string> original = instructionList(static_cast<size_t>(state.range(0)));
    unsigned rounds = 0;
    size_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> code = original;
        state.ResumeTiming();
        rounds = BytecodePeepholePass::runRounds(code, nullptr);
        left = code.size();
        benchmark::DoNotOptimize(code.data());
    }
    state.counters["rounds"] = rounds;
    state.counters["left"] = static_cast<double>(left);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A generated contract of `lines` lines, expanded and mapped as the lexer pass does it, read once.
struct FrontEndInput {
    std::string code;
    std::shared_ptr<SourceMap> map;
    std::shared_ptr<const std::vector<Token>> tokens;
};

const FrontEndInput& frontEndInput(int64_t lines) {
    static std::map<int64_t, FrontEndInput> inputs;
    const auto known = inputs.find(lines);
    if (known != inputs.end()) return known->second;

    // Nothing below warnings: the front end's debug lines would otherwise be formatted.
    Logger::GetInstance().SetLogLevel(LogLevel::WARNING);
    const std::string path = std::string(OSTREL_BENCH_SOURCE_DIR) + "/generated_" + std::to_string(lines) + ".ct";
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    ImportResolver resolver;
    ExpandedSource expanded = resolver.resolveWithMap(text.str(), path);
    FrontEndInput made;
    made.code = expanded.code;
    made.map = std::make_shared<SourceMap>(std::move(expanded.sourceMap));
    made.tokens = std::make_shared<const std::vector<Token>>(Lexer(made.code, "", made.map.get()).tokenize());
    return inputs.emplace(lines, std::move(made)).first->second;
}

void BM_Lexer(benchmark::State& state) {
    const FrontEndInput& input = frontEndInput(state.range(0));
    size_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string code = input.code;  // the lexer takes its text over
        state.ResumeTiming();
        std::vector<Token> result = Lexer(std::move(code), "", input.map.get()).tokenize();
        tokens = result.size();
        state.PauseTiming();
        result = {};
        state.ResumeTiming();
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.code.size()));
}

void BM_Parser(benchmark::State& state) {
    const FrontEndInput& input = frontEndInput(state.range(0));
    for (auto _ : state) {
        Parser parser(input.tokens, input.map.get());
        std::shared_ptr<ContractNode> tree = parser.parseContract();
        benchmark::DoNotOptimize(tree.get());
        state.PauseTiming();
        tree.reset();  // freeing the tree is not the parser's work
        state.ResumeTiming();
    }
    state.counters["tokens"] = static_cast<double>(input.tokens->size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.tokens->size()));
}

}  // namespace

BENCHMARK(BM_PeepholeRounds)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexer)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parser)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
