// The wildcard matcher on patterns that make a backtracking matcher take
// exponential time, against an ordinary mask, over texts of growing length.
#include <benchmark/benchmark.h>

#include <string>

#include "zip/WildcardMatcher.h"

namespace {

void Match(benchmark::State& state, const char* pattern) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(zip::MatchWildcard(pattern, text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(Match, many_runs, "*a*a*a*a*a*a*a*a*a*a*a*a*b")
    ->RangeMultiplier(4)
    ->Range(16, 16384)
    ->Complexity();
BENCHMARK_CAPTURE(Match, set_runs, "*<a>*<a>*<a>*<a>*<a>*<a>*<a>*b")
    ->RangeMultiplier(4)
    ->Range(16, 16384)
    ->Complexity();
BENCHMARK_CAPTURE(Match, plain_mask, "*.txt")->RangeMultiplier(4)->Range(16, 16384)->Complexity();

}  // namespace

BENCHMARK_MAIN();
