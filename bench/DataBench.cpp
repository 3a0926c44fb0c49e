// Figures for the data module on a database of many respondents: opening every view, following
// the current survey (the collections list is read again each time) and bulk-filling answers.
// Run: build/bench/bench_data [--respondents=N]  (default 100000)

#include "AppState.h"
#include "DemoData.h"
#include "Folders.h"
#include "UDataModule.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>

using namespace quillon;

namespace {

// main can replace this from --respondents before any benchmark runs; data() reads it once, when
// it builds the database.
int g_respondents = 100000;
std::unique_ptr<QTemporaryDir> g_home;
std::unique_ptr<TData> g_data;

// Builds on its first call the one database that every benchmark shares, in a temporary home, with
// two halves of g_respondents dated a month apart; the default gives 50000 each.
TData& data()
{
    if (!g_data) {
        g_home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", g_home->path().toUtf8());
        SetUpFolders();
        g_data = std::make_unique<TData>();
        g_data->DataModuleCreate();
        g_data->ReadIniFile();
        g_data->OpenDatabase();
        FillDemoData(*g_data, g_respondents / 2, 30, QDate(2026, 6, 30));
        FillDemoData(*g_data, g_respondents / 2, 30, QDate(2026, 7, 30));
        // Closed and opened again, so the benchmarks start from a freshly opened database.
        g_data->CloseDatabase();
        g_data->OpenDatabase();
    }
    return *g_data;
}

void BM_OpenDatabase(benchmark::State& state)
{
    TData& d = data();
    for (auto _ : state) {
        d.CloseDatabase();
        d.OpenDatabase();
    }
    state.counters["respondents"] = g_respondents;
}
BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);

void BM_ScrollSurveys(benchmark::State& state)
{
    TData& d = data();
    for (auto _ : state) {
        // Moving from the first survey to the next changes the current survey on every iteration;
        // recordCount is passed through DoNotOptimize so that this read is kept.
        d.TSurveys.first();
        d.TSurveys.next();
        benchmark::DoNotOptimize(d.QResponses.recordCount());
    }
    state.counters["collections"] = d.QResponses.recordCount();
}
BENCHMARK(BM_ScrollSurveys)->Unit(benchmark::kMillisecond);

void BM_FillAnswers(benchmark::State& state)
{
    TData& d = data();
    const int respondents = 1000;
    qint64 rows = 0;
    // Each of the three iterations adds rows to the shared database, so it grows.
    for (auto _ : state)
        rows += FillDemoData(d, respondents, 1, QDate(2026, 8, 1)).responses;
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillAnswers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--respondents=", 14) == 0)
            g_respondents = std::max(2, std::atoi(argv[i] + 14));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // TData is destroyed while the QCoreApplication still exists.
    g_data.reset();
    return 0;
}
