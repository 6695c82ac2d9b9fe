// Microbenchmarks of the hot path: the two cleaning rules and the topics of one small menu.
#include "base/failure.h"
#include "helpsrc/cleaning.h"
#include "helpsrc/topics.h"
#include "menu/menunode.h"
#include "program/openhelpsource.h"

#include <benchmark/benchmark.h>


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

// One popup of three entries: four topic blocks and the index topic.
void writeSmallMenu(benchmark::State& state)
{
    OutFile sink;
    // Opened as a run opens its output, through the door.
    bool opened = false;
    try {
        CheckedOutput devNull = openHelpSource("/dev/null", FileStatus{}, OutputRules{}, stdout, stderr);
        sink.adopt(std::move(*devNull.opened), "/dev/null");
        opened = sink.beginWriting(OutputBuffering::small);
    } catch (const RunFailure&) {
    }
    if (!opened) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    MenuTree tree;
    MENUNODE* const first = tree.append(nullptr, "&Item 1 of popup 1...\tCtrl+A");
    tree.append(tree.append(first, "&Item 2 of popup 1...\tCtrl+B"), "&Item 3 of popup 1...\tCtrl+C");
    MENUNODE* const popup = tree.append(nullptr, "&Popup 1", first);
    for (auto _ : state)
        benchmark::DoNotOptimize(printDURUDE(popup, sink, 1234));
    sink.close();
}
BENCHMARK(writeSmallMenu);

} // namespace

BENCHMARK_MAIN();
