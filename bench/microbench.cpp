// Microbenchmarks of the hot path: the two cleaning rules and one topic block.
#include "helpsrc/cleaning.h"
#include "helpsrc/topics.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const std::string typicalText = "&Item 7 of popup 3...\tCtrl+K";

void cleanTopicName(benchmark::State& state)
{
    std::string output;
    for (auto _ : state)
        benchmark::DoNotOptimize(goodTopicName(typicalText, output).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typicalText.size()));
}
BENCHMARK(cleanTopicName);

void cleanTitle(benchmark::State& state)
{
    std::string output;
    for (auto _ : state)
        benchmark::DoNotOptimize(goodTitle(typicalText, output).data());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typicalText.size()));
}
BENCHMARK(cleanTitle);

void writeTopicBlock(benchmark::State& state)
{
    std::FILE* sink = std::fopen("/dev/null", "wb");
    MENUNODE third{"&Item 3 of popup 1...\tCtrl+C", nullptr, nullptr};
    MENUNODE second{"&Item 2 of popup 1...\tCtrl+B", &third, nullptr};
    MENUNODE first{"&Item 1 of popup 1...\tCtrl+A", &second, nullptr};
    for (auto _ : state)
        printKVTopic(sink, "&Popup 1", "INDEX", &first, 1234);
    std::fclose(sink);
}
BENCHMARK(writeTopicBlock);

} // namespace

BENCHMARK_MAIN();
