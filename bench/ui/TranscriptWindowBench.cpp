#include "auth/AuthStore.h"
#include "auth/SupabaseAuth.h"
#include "backend/AccountModel.h"
#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/SecretStore.h"
#include "core/SettingsFileFormat.h"
#include "session/SessionController.h"
#include "support/BenchSupport.h"
#include "support/MeetingSentences.h"
#include "transcript/Segment.h"
#include "transcript/TranscriptStore.h"
#include "ui/Appearance.h"
#include "ui/TranscriptLines.h"
#include "ui/TranscriptViewModel.h"
#include "ui/UiEngine.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

// The transcript window at 1320 × 720 over a meeting of mixed lines (speakers, both sources,
// translations, nuance notes, "Asked you" callouts, bookmarks, Japanese and long lines), drawn by
// Qt Quick on the X server scripts/bench-transcript starts (Mesa's software OpenGL). Time runs through
// the window's own frame loop; the clock only measures. Each figure is in milliseconds:
// - change to frame: from a change of the store (or of the search text) until the first frame that
//   was synchronised after it is on screen, beside the same for an idle frame (an update with
//   nothing changed, the floor) measured in between. Live text changes at 20 Hz and a line is
//   finished every 2 s. Goals: p99 within 4 ms of the floor and within 1.25× of a 30-line meeting;
//   a search key to its frame within 16 ms, beside an idle frame measured before each key. The
//   main thread's CPU time of a change (*_main_cpu_*) is the program's share of it: the model, the
//   views' items and their layout; the drawing (Mesa) is on the render thread.
// - scrolling at 4,000 px/s: each frame's time, from its animations advancing until it is on
//   screen. Goal: p99 within 8 ms.
// - memory: the resident growth of the lines (goal under 10 MB) and of scrolling twice through
//   them (goal under 2 MB more).
// The filter pass alone (the rows' model without a view) is timed by BM_TranscriptFilterPass, at
// 3,000 and 20,000 lines (goal under 2 ms and linear).

namespace {

using namespace daloro;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

const QStringList kJapanese = {
    QStringLiteral("来週の会議までに見積もりを更新して、関係者全員に共有してください。"),
    QStringLiteral("この件については先方の確認が取れ次第、改めてご連絡します。"),
    QStringLiteral("納期が二週間ほど遅れる可能性がありますが、品質には影響ありません。"),
};

// The meeting's line `i`: which kind it is follows from i, so every run draws the same meeting.
Segment lineOf(int i, qint64 run, const QDateTime &start)
{
    const QStringList &sentences = bench::meetingSentences();
    Segment s;
    s.id = QUuid::createUuid();
    s.run = run;
    s.source = i % 6 == 5 ? AudioSource::me : AudioSource::meeting;
    if (s.source == AudioSource::meeting)
        s.speaker = QString::number(i / 4 % 5 + 1);
    // Mostly a few seconds apart, now and then after a pause that starts a new header.
    s.timestamp = start.addSecs(qint64(i) * 4 + qint64(i / 25) * 120);
    const QString sentence = sentences[i % sentences.size()];
    if (i % 5 == 2)
        s.original = kJapanese[i % kJapanese.size()];
    else if (i % 11 == 3)
        s.original = QStringList{sentence, sentences[(i + 1) % sentences.size()],
                                 sentences[(i + 2) % sentences.size()], sentences[(i + 3) % sentences.size()]}
                         .join(u' ');
    else
        s.original = sentence;
    s.draftTranslation = QStringLiteral("(es) ") + s.original;
    if (i % 2 == 0)
        s.refinedTranslation = QStringLiteral("[es] ") + s.original;
    if (i % 9 == 4)
        s.note = QStringLiteral("Said with some irony: the speaker expects the opposite.");
    if (s.source == AudioSource::meeting && i % 13 == 7)
        s.toUser = true;
    s.mentionsUser = i % 17 == 8;
    s.bookmarked = i % 23 == 11;
    return s;
}

void appendLines(TranscriptStore &store, int from, int count)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
    for (int i = from; i < from + count; ++i)
        store.append(lineOf(i, store.run(), start));
}

// The window over a signed-out account (nothing is asked of a service), its view model over the
// live store, and the frames it swaps.
class WindowBench
{
public:
    WindowBench()
        : m_file(m_dir.filePath(QStringLiteral("settings.ini")), daloro::SettingsFileFormat::format())
        , m_settings(m_file)
        , m_auth(AppConfig(kNowhere, kNowhere, QStringLiteral("bench")), m_clock)
        , m_authStore(m_auth, m_secrets, m_file, false)
        , m_account(m_authStore,
                    AccountModel::defaultClient(AppConfig(kNowhere, kNowhere, QStringLiteral("bench")),
                                                m_authStore, m_file),
                    [](const QUrl &) { return false; })
        , store(m_clock)
    {
        m_settings.setCompletedSetup(2);
        m_settings.setRecognizeVoices(false);
        SessionServices services;
        services.store = &store;
        services.settings = &m_settings;
        services.account = &m_account;
        services.auth = &m_authStore;
        services.clock = m_clock;
        m_session = std::make_unique<SessionController>(std::move(services));
    }

    ~WindowBench()
    {
        if (window) {
            window->hide();
            window->releaseResources();
            QCoreApplication::processEvents();
            delete window;
        }
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the window at 1320 × 720 and waits for its first frame; false with the reason in
    // `error` when it cannot be drawn as measured here.
    bool open(std::string &error)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            error = "needs an X server (scripts/bench-transcript)";
            return false;
        }
        TranscriptWindowServices services;
        services.store = &store;
        services.session = m_session.get();
        services.settings = &m_settings;
        services.auth = &m_authStore;
        services.account = &m_account;
        services.clock = m_clock;
        services.startListening = [] {};
        services.toggleListening = [] {};
        services.selectMeeting = [](const std::optional<QUuid> &) {};
        view = std::make_unique<TranscriptViewModel>(services);
        prepareEngine(m_engine, m_appearance);
        const auto component = moduleComponent(m_engine, QStringLiteral("Daloro.Transcript"),
                                               QStringLiteral("TranscriptWindow"));
        if (!component->isReady()) {
            error = component->errorString().toStdString();
            return false;
        }
        window = qobject_cast<QQuickWindow *>(component->createWithInitialProperties(
            {{QStringLiteral("view"), QVariant::fromValue(view.get())},
             {QStringLiteral("app"), QVariant::fromValue<QObject *>(&m_app)}}));
        if (!window) {
            error = "the window was not made: " + component->errorString().toStdString();
            return false;
        }
        // Stamped where the frame happens (the render thread, with the threaded loop): a frame is
        // counted when its synchronisation begins, and its swap is stamped with that count.
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [this] { ++m_syncs; }, Qt::DirectConnection);
        // On the main thread before the frame is polished and synchronised: the start of the frame
        // that the next synchronisation makes.
        QObject::connect(
            window, &QQuickWindow::afterAnimating, window,
            [this] {
                const std::lock_guard lock(m_mutex);
                m_animated.push_back({m_syncs.load() + 1, Steady::now()});
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                const auto now = Steady::now();
                {
                    const std::lock_guard lock(m_mutex);
                    m_swaps.push_back({m_syncs.load(), now});
                }
                // Wakes the main thread's wait.
                QMetaObject::invokeMethod(
                    &m_app, [] {}, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        window->resize(1320, 720);
        window->show();
        if (!bench::pump([&] { return swapped(0); }, 30s)) {
            error = "no frame";
            return false;
        }
        if (window->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
            error = "not drawn with OpenGL (QSG_RHI_BACKEND=opengl)";
            return false;
        }
        list = findList(window->contentItem());
        if (!list) {
            error = "no transcript list";
            return false;
        }
        settle();
        return true;
    }

    // Lets the window draw what is pending and go quiet.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            window->update();
            const int mark = syncs();
            bench::pump([&] { return swapped(mark); }, 10s);
        }
        bench::idle(100ms);
    }

    // Makes `change`, then waits for the first frame synchronised after it; its time in ms, or -1
    // when none came within a second.
    template<typename Change> double changeToFrame(Change change)
    {
        const int mark = syncs();
        const auto start = Steady::now();
        change();
        const bool shown = bench::pump([&] { return swapped(mark); }, 1s);
        const double time = shown ? msSince(start, swapTime(mark)) : -1;
        deleteDeferred();
        return time;
    }

    // What the views let go with deleteLater (rows scrolled out, for one): the program's event loop
    // deletes it on its next turn, but a wait here runs outside any loop of the program's, where
    // Qt leaves it for later.
    static void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    double idleFrame()
    {
        return changeToFrame([this] { window->update(); });
    }

    // The frame times of a scroll of the list by `distance` px at `speed` px/s, each frame from
    // its animations advancing (the list moved) until its swap.
    std::vector<double> scroll(double distance, double speed)
    {
        const int first = syncs();
        QPropertyAnimation animation(list, "contentY");
        const double from = list->property("contentY").toDouble();
        animation.setStartValue(from);
        animation.setEndValue(from + distance);
        animation.setDuration(int(std::abs(distance) / speed * 1000));
        animation.start();
        bench::pump(
            [&] {
                deleteDeferred();
                return animation.state() == QAbstractAnimation::Stopped;
            },
            std::chrono::milliseconds(animation.duration() + 10000));
        const int last = syncs();
        bench::pump([&] { return swapped(last - 1); }, 1s);
        std::vector<double> times;
        const std::lock_guard lock(m_mutex);
        // The frame's start is its last advance of the animations before its synchronisation.
        std::map<int, Steady::time_point> starts;
        for (const auto &[frame, animated] : m_animated)
            if (frame > first && frame <= last)
                starts[frame] = animated;
        for (const auto &[sync, swappedAt] : m_swaps)
            if (const auto start = starts.find(sync); start != starts.end())
                times.push_back(msSince(start->second, swappedAt));
        return times;
    }

    // Moves the list one screen at a time from its top to its end, a frame per step, until it
    // moves no more.
    void pageThrough()
    {
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        settle();
        for (;;) {
            const double y = list->property("contentY").toDouble();
            const double end = list->property("originY").toDouble() +
                               list->property("contentHeight").toDouble() - list->height();
            if (y >= end - 1)
                break;
            changeToFrame([&] { list->setProperty("contentY", std::min(end, y + list->height())); });
            if (list->property("contentY").toDouble() <= y)
                break;
        }
    }

private:
    inline static const QUrl kNowhere{QStringLiteral("http://127.0.0.1:9/")};

    static QQuickItem *findList(QQuickItem *item)
    {
        if (item->objectName() == QLatin1String("transcriptList"))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findList(child))
                return found;
        return nullptr;
    }

    int syncs() const { return m_syncs.load(); }
    // Whether a frame synchronised after `mark` has been swapped.
    bool swapped(int mark)
    {
        const std::lock_guard lock(m_mutex);
        return !m_swaps.empty() && m_swaps.back().first > mark;
    }
    Steady::time_point swapTime(int mark)
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &[sync, at] : m_swaps)
            if (sync > mark)
                return at;
        return Steady::now();
    }

    QTemporaryDir m_dir;
    QSettings m_file;
    AppSettings m_settings;
    std::shared_ptr<SystemClock> m_clock = std::make_shared<SystemClock>();
    SupabaseAuth m_auth;
    MemorySecretStore m_secrets;
    AuthStore m_authStore;
    AccountModel m_account;

public:
    // After what the session uses, before the session, which uses it.
    TranscriptStore store;

private:
    std::unique_ptr<SessionController> m_session;
    Appearance m_appearance{nullptr};
    QQmlEngine m_engine;
    QObject m_app;

public:
    std::unique_ptr<TranscriptViewModel> view;
    QQuickWindow *window = nullptr;
    QQuickItem *list = nullptr;

private:
    std::atomic<int> m_syncs = 0;
    std::mutex m_mutex;
    // Each swapped frame by its synchronisation's count, and when the frame of a count began.
    std::vector<std::pair<int, Steady::time_point>> m_swaps;
    std::vector<std::pair<int, Steady::time_point>> m_animated;
};

// The window open over `lines` lines; none (the benchmark skipped, saying why) when it cannot be
// drawn as measured here.
std::unique_ptr<WindowBench> openOver(benchmark::State &state, int lines)
{
    auto fixture = std::make_unique<WindowBench>();
    appendLines(fixture->store, 0, lines);
    std::string error;
    if (!fixture->open(error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return fixture;
}

// The median and 99th percentile of `values`; the changes that brought no frame within a second
// (-1) are left out and counted as "<name>_missed".
void reportPercentiles(benchmark::State &state, const char *name, std::vector<double> values)
{
    const auto missed = std::erase(values, -1.0);
    state.counters[std::string(name) + "_p50"] = bench::percentile(values, 0.5);
    state.counters[std::string(name) + "_p99"] = bench::percentile(values, 0.99);
    if (missed > 0)
        state.counters[std::string(name) + "_missed"] = double(missed);
}

// Live text at 20 Hz (a word more each time) and a finished line every 2 s, over a meeting of
// range(0) lines, with an idle frame measured between two changes.
void BM_TranscriptWindowLive(benchmark::State &state)
{
    const auto fixture = openOver(state, int(state.range(0)));
    if (!fixture)
        return;
    const int ticks = int(bench::benchSeconds().count() * 20);
    std::vector<double> changes;
    std::vector<double> mainCpu;
    std::vector<double> floors;
    int next = int(state.range(0));
    const QStringList &sentences = bench::meetingSentences();
    for (auto _ : state) {
        QString live;
        QElapsedTimer paced;
        paced.start();
        for (int tick = 0; tick < ticks; ++tick) {
            // Half a tick on, an idle frame; then the next change on the tick.
            bench::idle(std::chrono::milliseconds(std::max<qint64>(0, tick * 50 - 25 - paced.elapsed())));
            floors.push_back(fixture->idleFrame());
            bench::idle(std::chrono::milliseconds(std::max<qint64>(0, tick * 50 - paced.elapsed())));
            const double cpuBefore = bench::threadCpuSeconds();
            if (tick % 40 == 39) {
                changes.push_back(fixture->changeToFrame([&] {
                    fixture->store.clearLive(AudioSource::meeting);
                    appendLines(fixture->store, next++, 1);
                }));
                live.clear();
            } else {
                live += sentences[tick % sentences.size()].section(u' ', 0, 0) + u' ';
                changes.push_back(fixture->changeToFrame([&] {
                    fixture->store.setLiveText(live, QStringLiteral("2"), AudioSource::meeting);
                    fixture->store.setLiveTranslation(QStringLiteral("(es) ") + live, AudioSource::meeting);
                }));
            }
            mainCpu.push_back((bench::threadCpuSeconds() - cpuBefore) * 1000);
        }
    }
    reportPercentiles(state, "change_ms", changes);
    // The main thread's share of a change: the model and the views (the drawing is on the render
    // thread).
    reportPercentiles(state, "change_main_cpu_ms", mainCpu);
    reportPercentiles(state, "idle_ms", floors);
}
BENCHMARK(BM_TranscriptWindowLive)->Arg(30)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Scrolling at 4,000 px/s up from the end of 3,000 lines for a few seconds, then down again.
void BM_TranscriptWindowScroll(benchmark::State &state)
{
    const auto fixture = openOver(state, 3000);
    if (!fixture)
        return;
    std::vector<double> frames;
    std::vector<double> floors;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i)
            floors.push_back(fixture->idleFrame());
        const double cpuBefore = bench::threadCpuSeconds();
        for (const double distance : {-16000.0, 16000.0}) {
            const auto times = fixture->scroll(distance, 4000);
            frames.insert(frames.end(), times.begin(), times.end());
        }
        // The main thread's CPU time per frame of the scroll: the rows made as they come into
        // sight and the list's layout (the drawing is on the render thread).
        if (!frames.empty())
            state.counters["main_cpu_per_frame_ms"] =
                (bench::threadCpuSeconds() - cpuBefore) * 1000 / double(frames.size());
    }
    reportPercentiles(state, "frame_ms", frames);
    reportPercentiles(state, "idle_ms", floors);
    state.counters["frames"] = double(frames.size());
}
BENCHMARK(BM_TranscriptWindowScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keys typed into the search (each narrowing the lines, then taken back) to the frame that shows
// the filtered rows.
void BM_TranscriptWindowFilterKey(benchmark::State &state)
{
    const auto fixture = openOver(state, 3000);
    if (!fixture)
        return;
    const QStringList keys = {QStringLiteral("t"),   QStringLiteral("th"),
                              QStringLiteral("the"), QStringLiteral("the "),
                              QStringLiteral("the"), QStringLiteral("th"),
                              QStringLiteral("t"),   QString(),
                              QStringLiteral("会"),  QString()};
    std::vector<double> frames;
    std::vector<double> handled;
    std::vector<double> mainCpu;
    std::vector<double> floors;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            for (const QString &key : keys) {
                floors.push_back(fixture->idleFrame());
                const double cpuBefore = bench::threadCpuSeconds();
                frames.push_back(fixture->changeToFrame([&] {
                    const auto start = Steady::now();
                    fixture->view->setQuery(key);
                    handled.push_back(msSince(start, Steady::now()));
                }));
                mainCpu.push_back((bench::threadCpuSeconds() - cpuBefore) * 1000);
                fixture->settle();
            }
        }
    }
    reportPercentiles(state, "key_to_frame_ms", frames);
    // The first key after opening apart: it is the first frame that paints hits, and the
    // renderer's first use of what that draw needs (Mesa compiles its shaders then) lands in it.
    if (!frames.empty()) {
        state.counters["first_key_ms"] = frames.front();
        reportPercentiles(state, "later_keys_to_frame_ms", {frames.begin() + 1, frames.end()});
    }
    // The key's own turn of the event loop: the filter, the rows' signals and what the views do
    // with them before the frame is made.
    reportPercentiles(state, "key_handled_ms", handled);
    // The main thread's CPU time from the key until its frame is on screen: the model, the views'
    // items and their layout (the drawing happens on the render thread).
    reportPercentiles(state, "key_main_cpu_ms", mainCpu);
    reportPercentiles(state, "idle_ms", floors);
}
BENCHMARK(BM_TranscriptWindowFilterKey)->Iterations(1)->Unit(benchmark::kMillisecond);

// The resident growth of the lines in the open window (from 30 to 3,000), and of scrolling twice
// through all of them after that.
void BM_TranscriptWindowMemory(benchmark::State &state)
{
    const auto fixture = openOver(state, 30);
    if (!fixture)
        return;
    for (auto _ : state) {
        const double before = bench::statusMiB("VmRSS");
        appendLines(fixture->store, 30, 2970);
        fixture->settle();
        const double lines = bench::statusMiB("VmRSS");
        fixture->pageThrough();
        fixture->pageThrough();
        fixture->settle();
        const double scrolled = bench::statusMiB("VmRSS");
        state.counters["lines_MiB"] = lines - before;
        state.counters["scrolling_MiB"] = scrolled - lines;
    }
}
BENCHMARK(BM_TranscriptWindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The filter pass alone: the rows' model over range(0) lines (no view), a search text set and
// taken back.
void BM_TranscriptFilterPass(benchmark::State &state)
{
    const auto clock = std::make_shared<SystemClock>();
    TranscriptStore store(clock);
    appendLines(store, 0, int(state.range(0)));
    TranscriptLines lines(store);
    const QStringList queries = {QStringLiteral("the"), QString(), QStringLiteral("会議"), QString()};
    qsizetype next = 0;
    for (auto _ : state) {
        lines.setFilter(queries[next++ % queries.size()], false);
        benchmark::DoNotOptimize(lines.rowCount());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TranscriptFilterPass)->Arg(3000)->Arg(20000)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace
