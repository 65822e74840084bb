#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/GlossaryWriteDelay.h"
#include "core/SettingsFileFormat.h"
#include "ui/GlossaryModel.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// One keystroke in the glossary editor: from the edit through the model to the stored list and the
// one row's change, read back as a view would; without the settings file, with the file written
// after every key (the settings store alone), and as the program runs, with the file's writes held
// back until typing pauses. Beside it, that one held-back write, and what a rebuild of the rows
// would cost: the whole list replaced from outside and every row read again. The store keeps at
// most AppSettings::kMaxGlossaryEntries entries, so that is the largest glossary there is. The
// goal is well under a 16 ms frame.

namespace {

using daloro::AppSettings;
using daloro::GlossaryEntry;
using daloro::GlossaryModel;

QList<GlossaryEntry> glossaryOf(qsizetype count)
{
    QList<GlossaryEntry> entries;
    for (qsizetype i = 0; i < count; ++i)
        entries.append(GlossaryEntry{QUuid::createUuid(), QStringLiteral("用語%1").arg(i),
                                     QStringLiteral("term number %1").arg(i)});
    return entries;
}

struct Fixture
{
    explicit Fixture(qsizetype count, bool held = false)
        : file(dir.filePath(QStringLiteral("settings.ini")), daloro::SettingsFileFormat::format())
    {
        if (held)
            daloro::GlossaryWriteDelay::install(settings, file, clock);
        settings.useAccount(QStringLiteral("bench"));
        settings.setGlossary(glossaryOf(count));
        // What a view does with a changed row: read it again.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 benchmark::DoNotOptimize(
                                     model.data(model.index(row), GlossaryModel::TermRole));
                         });
    }

    QTemporaryDir dir;
    QSettings file;
    std::shared_ptr<daloro::FakeClock> clock = std::make_shared<daloro::FakeClock>();
    AppSettings settings{file};
    GlossaryModel model{settings};
};

// Typing into the middle row's term, key after key; `written`: with the settings file written
// after each key, as QSettings writes the whole file on the event loop's next turn (still on the
// main thread, so within the frame the key arrived in); `held`: through the program's delay of the
// glossary's writes (its clock does not move: the keys come faster than its quiet time).
void typeKeys(benchmark::State &state, bool written, bool held = false)
{
    Fixture f(state.range(0), held);
    const int row = int(state.range(0) / 2);
    QString term = f.model.data(f.model.index(row), GlossaryModel::TermRole).toString();
    for (auto _ : state) {
        term.append(u'a');
        if (term.size() > 60)
            term.truncate(5);
        f.model.setTerm(row, term);
        if (written)
            QCoreApplication::sendPostedEvents();
    }
    if (f.file.status() != QSettings::NoError)
        state.SkipWithError("the settings file was not written");
}

void BM_GlossaryKeystroke(benchmark::State &state)
{
    typeKeys(state, false);
}

void BM_GlossaryKeystrokeWritten(benchmark::State &state)
{
    typeKeys(state, true);
}

void BM_GlossaryKeystrokeHeld(benchmark::State &state)
{
    typeKeys(state, true, true);
}

// The write a pause in typing makes: the whole list encoded, put in the store and the file synced.
void BM_GlossaryHeldWrite(benchmark::State &state)
{
    Fixture f(state.range(0), true);
    const int row = int(state.range(0) / 2);
    auto *delay = daloro::GlossaryWriteDelay::of(f.settings);
    int key = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.model.setTerm(row, QStringLiteral("term %1").arg(++key));
        state.ResumeTiming();
        delay->flush();
    }
}

void BM_GlossaryRebuildAllRows(benchmark::State &state)
{
    Fixture f(state.range(0));
    // Two lists of other ids, in turn: every row goes and comes again.
    const QList<GlossaryEntry> lists[2] = {glossaryOf(state.range(0)), glossaryOf(state.range(0))};
    int turn = 0;
    for (auto _ : state) {
        f.settings.setGlossary(lists[turn ^= 1]);
        for (int row = 0; row < f.model.rowCount(); ++row)
            benchmark::DoNotOptimize(f.model.data(f.model.index(row), GlossaryModel::TermRole));
    }
}

} // namespace

BENCHMARK(BM_GlossaryKeystroke)
    ->Arg(10)
    ->Arg(100)
    ->Arg(AppSettings::kMaxGlossaryEntries)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlossaryKeystrokeWritten)
    ->Arg(10)
    ->Arg(100)
    ->Arg(AppSettings::kMaxGlossaryEntries)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlossaryKeystrokeHeld)
    ->Arg(10)
    ->Arg(100)
    ->Arg(AppSettings::kMaxGlossaryEntries)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlossaryHeldWrite)->Arg(AppSettings::kMaxGlossaryEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlossaryRebuildAllRows)
    ->Arg(10)
    ->Arg(100)
    ->Arg(AppSettings::kMaxGlossaryEntries)
    ->Unit(benchmark::kMicrosecond);
