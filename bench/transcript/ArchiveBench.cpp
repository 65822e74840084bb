// The meeting history's two heavy paths: the autosave of a long live meeting (every 10 s while
// listening) and loading an account's whole history at an account switch. Both must grow linearly
// with the size; the autosave of an unchanged meeting must compare only, never write.
#include "core/Clock.h"
#include "support/MeetingCorpus.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

using namespace daloro;

namespace {

const QDateTime kStart(QDate(2026, 10, 6), QTime(9, 0), QTimeZone::utc());

// A meeting of `lines` lines, one every 3.6 s (3,000 lines make three hours), four speakers.
void fill(TranscriptStore &store, int lines)
{
    store.beginRun();
    for (int i = 0; i < lines; ++i) {
        Segment s = bench::liveSegment(store.run(), i, kStart.addMSecs(qint64(i) * 3600));
        if (i % 50 == 0)
            s.note = QStringLiteral("A soft suggestion rather than a decision");
        s.toUser = i % 97 == 0;
        s.bookmarked = i % 200 == 0;
        store.append(s);
    }
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Ana"),
                         true);
    store.setSuggestion({AudioSource::meeting, QStringLiteral("2"), store.run()}, QStringLiteral("Ken"));
}

// What the session builds from the live store at every autosave.
SavedMeeting savedForm(const TranscriptStore &store)
{
    SavedMeeting m;
    m.id = store.meetingId();
    m.title = store.meetingTitle();
    const QList<Segment> &segments = store.segments();
    m.start = store.sessionStart().value_or(segments.first().timestamp);
    m.end = store.sessionEnd().value_or(segments.last().timestamp);
    m.sourceLanguage = MeetingLanguage::japanese;
    m.targetLanguage = MeetingLanguage::english;
    m.lines.reserve(segments.size());
    for (const Segment &s : segments) {
        m.lines.append({s.timestamp, s.source,
                        store.speakerName(s.source, s.speaker, s.run).value_or(label(s.source)), s.original,
                        s.shownTranslation(), s.note, s.toUser, s.mentionsUser,
                        s.bookmarked ? std::optional<bool>(true) : std::nullopt});
    }
    return m;
}

void autosaveUnchanged(benchmark::State &state)
{
    QTemporaryDir home;
    TranscriptStore store{std::make_shared<SystemClock>()};
    fill(store, int(state.range(0)));
    MeetingArchive archive(home.path());
    archive.save(savedForm(store));
    const QString file = QDir(*archive.directory()).filePath(SavedMeeting::fileName(store.meetingId()));
    QFile::remove(file); // an unchanged save must not bring it back
    for (auto _ : state)
        archive.save(savedForm(store));
    if (QFileInfo::exists(file))
        state.SkipWithError("an unchanged meeting was written");
    state.SetComplexityN(state.range(0));
}

void autosaveChanged(benchmark::State &state)
{
    QTemporaryDir home;
    TranscriptStore store{std::make_shared<SystemClock>()};
    fill(store, int(state.range(0)));
    MeetingArchive archive(home.path());
    archive.save(savedForm(store));
    const QUuid last = store.segments().last().id;
    qint64 bytes = 0;
    for (auto _ : state) {
        store.toggleBookmark(last); // one edit: the whole file is rewritten
        archive.save(savedForm(store));
        state.PauseTiming();
        bytes =
            QFileInfo(QDir(*archive.directory()).filePath(SavedMeeting::fileName(store.meetingId()))).size();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(bytes);
    state.SetComplexityN(state.range(0));
}

// An account folder of `count` meetings of 3,000 lines each, written once per size.
void loadArchive(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir home;
    TranscriptStore store{std::make_shared<SystemClock>()};
    fill(store, 3000);
    SavedMeeting meeting = savedForm(store);
    {
        MeetingArchive writer(home.path());
        for (int i = 0; i < count; ++i) {
            meeting.id = QUuid::createUuid();
            meeting.start = kStart.addDays(-i);
            writer.save(meeting);
        }
        writer.clear(); // keep one copy in memory at a time
    }
    for (auto _ : state) {
        MeetingArchive archive(home.path());
        if (archive.meetings().size() != count)
            state.SkipWithError("not every meeting loaded");
        benchmark::DoNotOptimize(archive.meetings().data());
    }
    state.SetComplexityN(count);
}

} // namespace

BENCHMARK(autosaveUnchanged)->Arg(1500)->Arg(3000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(autosaveChanged)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(loadArchive)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Complexity(benchmark::oN);
