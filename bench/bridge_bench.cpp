// The remote-call reader and the reply script, as the page-message handler runs them: read the
// text, then build the reply. Bytes per second count the page message's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/bridge_inputs.h"
#include "window/remote_call.h"

namespace {

void answer(benchmark::State& state, const std::string& text) {
  std::string error;
  for (auto _ : state) {
    const std::optional<larkon::RemoteCall> call = larkon::readRemoteCall(text, error);
    if (!call) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::string reply = larkon::replyScript(call->id, "null");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  // Time per byte, to read linearity off the sized runs.
  state.counters["per_byte"] = benchmark::Counter(
      static_cast<double>(text.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void typicalCall(benchmark::State& state) { answer(state, larkon::bench::typicalCall); }
BENCHMARK(typicalCall);

// Argument: kilobytes of params (1024 is the 1 MB case).
void largeParams(benchmark::State& state) {
  answer(state, larkon::bench::largeParamsCall(static_cast<std::size_t>(state.range(0)) * 1024));
}
BENCHMARK(largeParams)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Argument: nesting depth in thousands (100 is the 100,000-deep case).
void deepNesting(benchmark::State& state) {
  answer(state, larkon::bench::deepCall(static_cast<std::size_t>(state.range(0)) * 1000));
}
BENCHMARK(deepNesting)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
