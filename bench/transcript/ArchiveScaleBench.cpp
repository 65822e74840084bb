// The meeting history at scale: an account of 1,000 one-hour meetings (1,000 lines each, English,
// Japanese and Spanish mixed; DALORO_BENCH_MEETINGS sets another count) written once into a
// temporary folder, then
//   - a start with a valid header index, and one that rebuilds it from the files (run under
//     `taskset -c 0,1` for the two-core figure), with the archive's resident growth;
//   - opening a meeting of 3,000 lines that is not in memory;
//   - a search across all meetings: the first results, and the whole scan;
// each beside its floor: the least any archive must do for it (list and stat the files, read
// them, parse them with simdjson, read and parse one file with simdjson).
//
// The machine is shared: compare each figure with its floor from the same run, over repetitions
// taken in turns, e.g.
//     taskset -c 0,1 bench_transcript --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Repeated, every benchmark reports its median and its spread (the min and max rows) beside the
// mean; the run's context line gives the load.
#include "core/SafeFile.h"
#include "core/TextFold.h"
#include "support/BenchSupport.h"
#include "support/MeetingCorpus.h"
#include "transcript/MeetingArchive.h"
#include "transcript/MeetingFileScan.h"
#include "transcript/MeetingIndex.h"
#include "transcript/MeetingSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace daloro;
using daloro::bench::writeCorpus;

namespace {

const int kMeetings = bench::corpusMeetings();
constexpr int kLongMeetingLines = 3000;
const QString kRareWord = bench::rareWord();

// The corpus, written once per run: kMeetings meetings and eight long ones of 3,000 lines (which
// the archive lists too), plain writes (the archive's own would sync each file).
struct Corpus
{
    QTemporaryDir home;
    QString account = home.filePath(QStringLiteral("account"));
    QString folder = QDir(account).filePath(MeetingArchive::kFolderName);
    QList<QUuid> longMeetings;
    qint64 bytes = 0;

    Corpus()
    {
        writeCorpus(folder, 0, kMeetings, bench::kLinesPerMeeting, &bytes);
        longMeetings = writeCorpus(folder, kMeetings, 8, kLongMeetingLines, &bytes);
    }

    QString indexPath() const { return QDir(folder).filePath(MeetingIndex::kFileName); }
    QStringList files() const { return QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files); }
};

Corpus &corpus()
{
    static Corpus instance;
    return instance;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Runs `work(i)` for i in [0, count) on one thread per core, as the archive does.
template<typename Work> void parallel(qsizetype count, Work work)
{
    std::atomic<qsizetype> next{0};
    const auto run = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < QThread::idealThreadCount(); ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread &h : helpers)
        h.join();
}

// A start: the archive made over the account's folder, with its index valid or (rebuild) missing,
// until its list is ready; the archive's resident growth; the CPU time of every thread (steadier
// than the wall time on a loaded machine); and the index write the rebuild hands to its own thread,
// timed apart to its end (it syncs the file to disk).
void start(benchmark::State &state, bool rebuild)
{
    Corpus &c = corpus();
    {
        const MeetingArchive writer(c.account); // its load writes the index
    }
    qint64 growth = 0;
    double cpu = 0;
    double indexWrite = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (rebuild)
            QFile::remove(c.indexPath());
        malloc_trim(0);
        const qint64 before = residentBytes();
        const double cpuBefore = bench::processCpuSeconds();
        state.ResumeTiming();
        std::optional<MeetingArchive> archive(std::in_place, c.account);
        state.PauseTiming();
        cpu += bench::processCpuSeconds() - cpuBefore;
        if (archive->meetings().size() != kMeetings + 8)
            state.SkipWithError("not every meeting listed");
        growth = residentBytes() - before;
        QElapsedTimer writing;
        writing.start();
        archive->waitForIndexWrites();
        indexWrite += double(writing.nsecsElapsed()) / 1e6;
        archive.reset();
        state.ResumeTiming();
    }
    state.counters["meetings"] = kMeetings + 8;
    state.counters["disk_MB"] = double(c.bytes) / (1 << 20);
    state.counters["resident_growth_MB"] = double(growth) / (1 << 20);
    state.counters["cpu_ms"] = cpu * 1e3 / double(state.iterations());
    state.counters["index_write_ms"] = indexWrite / double(state.iterations());
    state.counters["threads"] = QThread::idealThreadCount();
}

void startWithValidIndex(benchmark::State &state)
{
    start(state, false);
}

void startRebuildingTheIndex(benchmark::State &state)
{
    start(state, true);
}

// Floors of a start: listing and checking every file; reading every file; parsing every file with
// simdjson (on every core).
void floorListAndStat(benchmark::State &state)
{
    Corpus &c = corpus();
    for (auto _ : state) {
        const auto names = SafeFile::list(c.folder);
        for (const QString &name : *names)
            benchmark::DoNotOptimize(MeetingIndex::stampOf(QDir(c.folder).filePath(name)));
    }
}

void floorReadAll(benchmark::State &state)
{
    Corpus &c = corpus();
    const QStringList files = c.files();
    for (auto _ : state) {
        parallel(files.size(), [&](qsizetype i) {
            benchmark::DoNotOptimize(
                SafeFile::read(QDir(c.folder).filePath(files.at(i)), MeetingArchive::kMaxFileSize));
        });
    }
    state.counters["threads"] = QThread::idealThreadCount();
}

// The fast reading of one meeting file already in memory, on one thread: the header a rebuild
// takes from each file (parse, then walk every line), beside its floor (the parse alone).
void headerOfOneFile(benchmark::State &state)
{
    Corpus &c = corpus();
    MeetingFileScan scan;
    if (!scan.read(QDir(c.folder).filePath(c.files().first()), MeetingArchive::kMaxFileSize).ok())
        state.SkipWithError("cannot read the file");
    for (auto _ : state) {
        if (!scan.header(scan.bytes()))
            state.SkipWithError("the fast reading refused the file");
    }
    state.SetBytesProcessed(state.iterations() * scan.bytes().size());
}

void floorParseOneFile(benchmark::State &state)
{
    Corpus &c = corpus();
    const auto bytes =
        SafeFile::read(QDir(c.folder).filePath(c.files().first()), MeetingArchive::kMaxFileSize);
    const simdjson::padded_string padded(bytes->constData(), std::size_t(bytes->size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        benchmark::DoNotOptimize(parser.parse(padded).get(root));
    }
    state.SetBytesProcessed(state.iterations() * bytes->size());
}

void openLongMeeting(benchmark::State &state)
{
    Corpus &c = corpus();
    MeetingArchive archive(c.account);
    qsizetype n = 0;
    for (auto _ : state) {
        // Eight meetings in turn through a cache of four: every open reads its file.
        const auto meeting = archive.loadMeeting(c.longMeetings.at(n++ % c.longMeetings.size()));
        if (!meeting || meeting->lines.size() != kLongMeetingLines)
            state.SkipWithError("the meeting did not open");
    }
}

// Floor of an open: reading the file and parsing it with simdjson, without building the meeting.
void floorOpenReadAndParse(benchmark::State &state)
{
    Corpus &c = corpus();
    simdjson::dom::parser parser;
    qsizetype n = 0;
    for (auto _ : state) {
        const auto bytes = SafeFile::read(
            QDir(c.folder).filePath(SavedMeeting::fileName(c.longMeetings.at(n++ % c.longMeetings.size()))),
            MeetingArchive::kMaxFileSize);
        simdjson::dom::element root;
        if (parser.parse(bytes->constData(), std::size_t(bytes->size())).get(root) != simdjson::SUCCESS)
            state.SkipWithError("simdjson refused the file");
        benchmark::DoNotOptimize(root);
    }
}

// A search to its end on the main thread's event loop: the time to the first results (the median
// of the iterations) and to the end (manual time: the end).
void search(benchmark::State &state, const QString &query, bool expectResults)
{
    Corpus &c = corpus();
    MeetingArchive archive(c.account);
    MeetingSearch search(archive);
    std::vector<double> firsts;
    qsizetype found = 0;
    for (auto _ : state) {
        search.setQuery(QString());
        QElapsedTimer timer;
        timer.start();
        qint64 firstNs = -1;
        const QMetaObject::Connection connection =
            QObject::connect(&search, &MeetingSearch::resultsChanged, &search, [&] {
                if (firstNs < 0 && !search.results().isEmpty())
                    firstNs = timer.nsecsElapsed();
            });
        search.setQuery(query);
        while (search.isSearching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 total = timer.nsecsElapsed();
        QObject::disconnect(connection);
        state.SetIterationTime(double(total) / 1e9);
        firsts.push_back(double(firstNs < 0 ? total : firstNs) / 1e6);
        found = search.results().size();
    }
    if (expectResults && found == 0)
        state.SkipWithError("no results");
    // The median over this run's iterations.
    std::nth_element(firsts.begin(), firsts.begin() + std::ptrdiff_t(firsts.size() / 2), firsts.end());
    state.counters["first_results_ms"] = firsts.empty() ? 0.0 : firsts.at(firsts.size() / 2);
    state.counters["results"] = double(found);
    state.counters["threads"] = QThread::idealThreadCount();
}

void searchRareWord(benchmark::State &state)
{
    search(state, kRareWord.toUpper(), true);
}

void searchAbsentWord(benchmark::State &state)
{
    search(state, QStringLiteral("frambuesa"), false);
}

// Floor of a search: reading and parsing every file with simdjson, on every core.
void floorReadAndParseAll(benchmark::State &state)
{
    Corpus &c = corpus();
    const QStringList files = c.files();
    for (auto _ : state) {
        parallel(files.size(), [&](qsizetype i) {
            thread_local simdjson::dom::parser parser;
            const auto bytes =
                SafeFile::read(QDir(c.folder).filePath(files.at(i)), MeetingArchive::kMaxFileSize);
            simdjson::dom::element root;
            benchmark::DoNotOptimize(parser.parse(bytes->constData(), std::size_t(bytes->size())).get(root));
        });
    }
    state.counters["threads"] = QThread::idealThreadCount();
}

// Adds the spread of repeated runs (their least and greatest times) to the statistics reported.
void withSpread(benchmark::internal::Benchmark *b)
{
    b->ComputeStatistics("min",
                         [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max",
                         [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

} // namespace

BENCHMARK(floorListAndStat)->Unit(benchmark::kMillisecond)->Apply(withSpread);
BENCHMARK(startWithValidIndex)->Unit(benchmark::kMillisecond)->Iterations(20)->Apply(withSpread);
BENCHMARK(floorReadAll)->Unit(benchmark::kMillisecond)->Apply(withSpread);
BENCHMARK(floorReadAndParseAll)->Unit(benchmark::kMillisecond)->Apply(withSpread);
BENCHMARK(startRebuildingTheIndex)->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(withSpread);
BENCHMARK(floorParseOneFile)->Unit(benchmark::kMicrosecond)->Apply(withSpread);
BENCHMARK(headerOfOneFile)->Unit(benchmark::kMicrosecond)->Apply(withSpread);
BENCHMARK(floorOpenReadAndParse)->Unit(benchmark::kMillisecond)->Apply(withSpread);
BENCHMARK(openLongMeeting)->Unit(benchmark::kMillisecond)->Apply(withSpread);
BENCHMARK(searchRareWord)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Apply(withSpread);
BENCHMARK(searchAbsentWord)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10)
    ->Apply(withSpread);
