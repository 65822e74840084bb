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
#include "transcript/MeetingArchive.h"
#include "transcript/MeetingFileScan.h"
#include "transcript/MeetingIndex.h"
#include "transcript/MeetingSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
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

namespace {

const int kMeetings = [] {
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("DALORO_BENCH_MEETINGS", &ok);
    return ok && count > 0 ? count : 1000;
}();
constexpr int kLinesPerMeeting = 1000;
constexpr int kLongMeetingLines = 3000;
// The word the search looks for: in one meeting out of fifty, somewhere in its lines.
const QString kRareWord = QStringLiteral("zarzamora");
constexpr int kRareEvery = 50;

const QStringList &words(MeetingLanguage language)
{
    static const QStringList english =
        QStringLiteral(
            "we should check the numbers again before the release next week because the client asked "
            "about delivery dates and the budget for the second phase looks tight so let us agree on "
            "owners today and send a summary to everyone after the call")
            .split(u' ');
    static const QStringList spanish =
        QStringLiteral(
            "deberíamos revisar las cifras otra vez antes del lanzamiento de la próxima semana porque el "
            "cliente preguntó por las fechas de entrega y el presupuesto de la segunda fase está justo así "
            "que acordemos responsables hoy y enviemos un resumen a todos después de la llamada")
            .split(u' ');
    static const QStringList japanese =
        QStringLiteral(
            "来週 の リリース 前 に もう一度 数字 を 確認 しましょう お客様 から 納期 に ついて 質問 が あり "
            "第二 フェーズ の 予算 が 厳しい ので 今日 担当者 を 決めて 通話 の 後 に 全員 に 要約 を "
            "送ります")
            .split(u' ');
    switch (language) {
    case MeetingLanguage::english:
        return english;
    case MeetingLanguage::spanish:
        return spanish;
    default:
        return japanese;
    }
}

QString sentence(QRandomGenerator &random, MeetingLanguage language, int count)
{
    const QStringList &w = words(language);
    QString out;
    const QChar separator = language == MeetingLanguage::japanese ? QChar() : QChar(u' ');
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !separator.isNull())
            out += separator;
        out += w.at(random.bounded(qsizetype(w.size())));
    }
    return out;
}

const QDateTime kNewest(QDate(2026, 10, 30), QTime(9, 0), QTimeZone::utc());

// Meeting `n` of the corpus: the languages rotate through Japanese→English, English→Spanish and
// Spanish→English; one line every 3.6 s.
SavedMeeting corpusMeeting(int n, int lines)
{
    static constexpr MeetingLanguage kPairs[3][2] = {{MeetingLanguage::japanese, MeetingLanguage::english},
                                                     {MeetingLanguage::english, MeetingLanguage::spanish},
                                                     {MeetingLanguage::spanish, MeetingLanguage::english}};
    QRandomGenerator random(quint32(n + 1));
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.sourceLanguage = kPairs[n % 3][0];
    m.targetLanguage = kPairs[n % 3][1];
    m.start = kNewest.addSecs(-qint64(n) * 7200);
    m.end = m.start.addSecs(3600);
    if (n % 4 != 0)
        m.title = sentence(random, m.targetLanguage, 3);
    const int rareLine = n % kRareEvery == 7 ? random.bounded(lines) : -1;
    m.lines.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        SavedMeeting::Line line;
        line.timestamp = m.start.addMSecs(qint64(i) * 3600);
        line.source = i % 5 == 4 ? AudioSource::me : AudioSource::meeting;
        line.speaker = line.source == AudioSource::me ? QStringLiteral("Me")
                                                      : QStringLiteral("Speaker %1").arg(i % 4 + 1);
        line.original =
            sentence(random, m.sourceLanguage, m.sourceLanguage == MeetingLanguage::japanese ? 9 : 8);
        line.translation = sentence(random, m.targetLanguage, 8);
        if (i == rareLine)
            line.translation += QStringLiteral(" ") + kRareWord;
        line.toUser = i % 97 == 0;
        line.mentionsUser = i % 89 == 0;
        if (i % 200 == 0)
            line.bookmarked = true;
        m.lines.append(std::move(line));
    }
    return m;
}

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
        QDir().mkpath(folder);
        for (int n = 0; n < kMeetings + 8; ++n) {
            const bool isLong = n >= kMeetings;
            const SavedMeeting m = corpusMeeting(n, isLong ? kLongMeetingLines : kLinesPerMeeting);
            if (isLong)
                longMeetings.append(m.id);
            QFile file(QDir(folder).filePath(SavedMeeting::fileName(m.id)));
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the corpus");
            const QByteArray json = m.toJson();
            bytes += json.size();
            file.write(json);
        }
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
