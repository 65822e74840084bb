// The meeting history's views over a signed-in account of many one-hour meetings (1,000 by
// default, DALORO_BENCH_MEETINGS sets another count: run 1,000 and 5,000 to see the growth), the
// program's own models (the application model over the local auth and backend services) and a live
// meeting of 1,000 lines beside them:
//
//   main thread, any platform (offscreen by default):
//     BM_SidebarModelBuild       the sidebar's model made and its first screen of rows read
//                                (arg 1: with "All meetings" shown), and its heap
//     BM_LiveAutosave            the live meeting's autosave with the sidebar, the history window's
//                                model and a saved page listening; views_ms is their share (run
//                                when the file is written, after the call); to_notice_ms the
//                                wait from the call's end to the notice (the write, off the main
//                                thread)
//     BM_SearchKey               one key typed into the sidebar's search (the scan runs elsewhere)
//     BM_SearchResults           a query to its first matching rows and to the scan's end (run
//                                under `taskset -c 0,1` for two cores)
//     BM_SavedPageModel          a saved page of 3,000 lines made over a meeting not in memory
//     BM_DeleteAll               the history window's Delete All, with the sidebar listening;
//                                notices must be 1; files_ms the wait from its end until the
//                                archive's writer has deleted the files (off the main thread)
//   frames (the GL figures under Xvfb: QT_QPA_PLATFORM=xcb; offscreen draws with the software
//   renderer); the basic render loop, so a frame's whole cost is on the main thread; cold_ms is
//   the first iteration (the process's first use of the module and fonts), warm_p50_ms the others:
//     BM_SidebarFirstFrame       the sidebar's model and view made to its first frame shown
//     BM_SidebarFling            flings through every meeting: main-thread time per frame
//     BM_SavedPageFirstFrame     a 3,000-line saved page made to its first frame shown
//     BM_HistoryWindowOpen       the history window opened through the program's window router to
//                                its first frame shown, and closed as the user closes it between
//                                openings (the router keeps the window hidden); warm_made_p50_ms is
//                                the share of a warm opening spent before the event loop runs;
//                                closed_heap_mb and closed_rss_mb what the process holds after the
//                                last close beyond what it held before the first opening
//     BM_HistoryWindowOpenFloor  its floor: a window of one line of text opened the same way, made
//                                afresh each time
#include "app/AppModel.h"
#include "app/WindowRouter.h"
#include "core/AppSettings.h"
#include "session/SessionController.h"
#include "support/BenchSupport.h"
#include "support/MeetingCorpus.h"
#include "support/SignedInWorld.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"
#include "ui/HistoryModel.h"
#include "ui/MeetingSidebarModel.h"
#include "ui/SavedMeetingPage.h"
#include "ui/UiEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace daloro;
using namespace std::chrono_literals;

namespace {

constexpr int kLiveLines = 1000;
constexpr int kLongMeetings = 8;
constexpr int kLongMeetingLines = 3000;

// The application object: it adds up the main thread's time in event handling (outermost events
// only), which the frame benchmarks split at each frame shown.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        busyNs += timer.nsecsElapsed();
        return handled;
    }

    qint64 busyNs = 0;

private:
    int m_depth = 0;
};

BenchApplication &application()
{
    return *static_cast<BenchApplication *>(QCoreApplication::instance());
}

double heapBytes()
{
    malloc_trim(0);
    return double(mallinfo2().uordblks);
}

// Every byte the allocator has handed out, the large blocks it maps alone included.
double allocatedBytes()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// The signed-in account with its archive and a live meeting, the engine of the views and the
// program's window router; made once per process.
struct World : bench::SignedInWorld
{
    QString folder;
    // Hard links of every meeting file of the corpus, so that Delete All can be undone.
    QString stash;
    QList<QUuid> longMeetings;
    qint64 diskBytes = 0;

    World()
    {
        if (!signedIn)
            qFatal("the bench account did not sign in");
        folder = *model->archive().directory();
        stash = home.filePath(QStringLiteral("stash"));
        const int meetings = bench::corpusMeetings();
        bench::writeCorpus(folder, 0, meetings, bench::kLinesPerMeeting, &diskBytes);
        longMeetings = bench::writeCorpus(folder, meetings, kLongMeetings, kLongMeetingLines, &diskBytes);
        QDir().mkpath(stash);
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            if (::link(QFile::encodeName(QDir(folder).filePath(name)).constData(),
                       QFile::encodeName(QDir(stash).filePath(name)).constData()) != 0)
                qFatal("cannot link the stash");
        }
        model->archive().load();
        model->archive().waitForIndexWrites();

        // The live meeting, saved as the session's autosave saves it.
        TranscriptStore &store = model->store();
        store.beginRun();
        for (int i = 0; i < kLiveLines; ++i)
            store.append(bench::liveSegment(store.run(), i, QDateTime::currentDateTimeUtc()));
        model->session().saveToArchive();
        if (!model->archive().header(store.meetingId()))
            qFatal("the live meeting was not saved");

        makeRouter();
        std::fprintf(stderr, "%d meetings of %d lines and %d of %d, %.0f MB, a live meeting of %d lines\n",
                     meetings, bench::kLinesPerMeeting, kLongMeetings, kLongMeetingLines,
                     double(diskBytes) / (1 << 20), kLiveLines);
    }

    MeetingSidebarModel::Inputs sidebarInputs() const
    {
        MeetingSidebarModel::Inputs in;
        in.archive = &model->archive();
        in.store = &model->store();
        in.session = &model->session();
        in.settings = &model->settings();
        in.clock = model->clock();
        in.commands = model->meetingCommands();
        return in;
    }

    SavedMeetingPage::Inputs pageInputs() const
    {
        SavedMeetingPage::Inputs in;
        in.archive = &model->archive();
        in.session = &model->session();
        in.settings = &model->settings();
        in.clock = model->clock();
        in.commands = model->meetingCommands();
        return in;
    }

    // Puts back every meeting file a Delete All took, as copies (so that deleting frees their
    // space as it would), and lists them again.
    void restore()
    {
        // The files a Delete All handed to the archive's writer are gone first.
        model->archive().waitForWrites();
        for (const QString &name : QDir(stash).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            if (!QFileInfo::exists(QDir(folder).filePath(name)))
                QFile::copy(QDir(stash).filePath(name), QDir(folder).filePath(name));
        }
        model->archive().load();
        model->archive().waitForIndexWrites();
    }

    int listed() const { return int(model->archive().meetings().size()); }
};

// The world, made on first use and let go of at the end of main, before the application: its
// network objects must not outlive it.
std::unique_ptr<World> &worldSlot()
{
    static std::unique_ptr<World> w;
    return w;
}

World &world()
{
    std::unique_ptr<World> &w = worldSlot();
    if (!w)
        w = std::make_unique<World>();
    return *w;
}

// What the first screen of a list asks of its rows: every role of its first `count` rows.
void readRows(const QAbstractItemModel &list, int count)
{
    const QList<int> roles = list.roleNames().keys();
    for (int row = 0; row < std::min(count, list.rowCount()); ++row)
        for (const int role : roles)
            benchmark::DoNotOptimize(list.data(list.index(row, 0), role));
}

void setMeetingCounters(benchmark::State &state)
{
    state.counters["meetings"] = world().listed();
}

// ---- main thread

void BM_SidebarModelBuild(benchmark::State &state)
{
    World &w = world();
    const bool all = state.range(0) != 0;
    double heap = 0;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = heapBytes();
        state.ResumeTiming();
        auto sidebar = std::make_unique<MeetingSidebarModel>(w.sidebarInputs());
        if (all)
            sidebar->setShowingAll(true);
        readRows(*sidebar, 20);
        state.PauseTiming();
        heap = heapBytes() - before;
        rows = sidebar->rowCount();
        sidebar.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["model_heap_MB"] = heap / (1 << 20);
    setMeetingCounters(state);
}

// The history window's lists beside the sidebar's: their heap beyond the archive's headers.
void BM_ListModelsHeap(benchmark::State &state)
{
    World &w = world();
    double heap = 0;
    for (auto _ : state) {
        const double before = heapBytes();
        auto sidebar = std::make_unique<MeetingSidebarModel>(w.sidebarInputs());
        sidebar->setShowingAll(true);
        auto history =
            std::make_unique<HistoryModel>(w.model->archive(), w.model->clock(), w.model->meetingCommands());
        heap = heapBytes() - before;
        benchmark::DoNotOptimize(history->meetings()->rowCount() + sidebar->rowCount());
    }
    state.counters["lists_heap_MB"] = heap / (1 << 20);
    setMeetingCounters(state);
}

void BM_LiveAutosave(benchmark::State &state)
{
    World &w = world();
    const bool views = state.range(0) != 0;
    TranscriptStore &store = w.model->store();
    MeetingArchive &archive = w.model->archive();
    // The views' share: from the first listener connected to the last.
    QElapsedTimer notice;
    qint64 viewsNs = 0;
    const auto first =
        QObject::connect(&archive, &MeetingArchive::meetingsChanged, &archive, [&] { notice.start(); });
    std::unique_ptr<MeetingSidebarModel> sidebar;
    std::unique_ptr<HistoryModel> history;
    std::unique_ptr<SavedMeetingPage> page;
    if (views) {
        sidebar = std::make_unique<MeetingSidebarModel>(w.sidebarInputs());
        sidebar->setShowingAll(true);
        history = std::make_unique<HistoryModel>(archive, w.model->clock(), w.model->meetingCommands());
        history->setSelection(archive.meetings().at(3).id.toString());
        page = std::make_unique<SavedMeetingPage>(w.pageInputs(), archive.meetings().at(2).id);
    }
    int notices = 0;
    const auto last = QObject::connect(&archive, &MeetingArchive::meetingsChanged, &archive, [&] {
        viewsNs += notice.nsecsElapsed();
        ++notices;
    });
    int line = int(store.segments().size());
    qint64 writeNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.append(bench::liveSegment(store.run(), line++, QDateTime::currentDateTimeUtc()));
        const int before = notices;
        state.ResumeTiming();
        w.model->session().saveToArchive();
        state.PauseTiming();
        // The notice comes once the file is written, through the event loop: each autosave's own
        // (they are seconds apart in use), so that none shares another's.
        QElapsedTimer written;
        written.start();
        if (!bench::pump([&] { return notices > before; }, 30s))
            state.SkipWithError("no notice");
        writeNs += written.nsecsElapsed();
        state.ResumeTiming();
    }
    QObject::disconnect(first);
    QObject::disconnect(last);
    // The main thread's whole share of an autosave is the call plus views_ms.
    state.counters["views_ms"] = double(viewsNs) / 1e6 / double(state.iterations());
    state.counters["to_notice_ms"] = double(writeNs) / 1e6 / double(state.iterations());
    state.counters["live_lines"] = line;
    setMeetingCounters(state);
}

void BM_SearchKey(benchmark::State &state)
{
    World &w = world();
    MeetingSidebarModel sidebar(w.sidebarInputs());
    const QString word = bench::rareWord();
    qsizetype n = 0;
    for (auto _ : state) {
        // "z", "za", … "zarzamora", then cleared: each key after the last one's scan ended.
        const qsizetype length = n++ % (word.size() + 1);
        sidebar.setQuery(word.left(length + 1 > word.size() ? 0 : length + 1));
        state.PauseTiming();
        bench::pump([&] { return !sidebar.searchBusy(); }, 30s);
        state.ResumeTiming();
    }
    setMeetingCounters(state);
}

void BM_SearchResults(benchmark::State &state)
{
    World &w = world();
    MeetingSidebarModel sidebar(w.sidebarInputs());
    const auto meetingRows = [&] {
        int count = 0;
        for (int i = 0; i < sidebar.rowCount(); ++i)
            count += sidebar.index(i).data(MeetingSidebarModel::KindRole).toInt() ==
                     int(SidebarRow::Kind::Meeting);
        return count;
    };
    double first = 0;
    int found = 0;
    for (auto _ : state) {
        sidebar.setQuery(QString());
        bench::pump([&] { return !sidebar.searchBusy(); }, 30s);
        QElapsedTimer timer;
        qint64 firstNs = -1;
        const auto watch = QObject::connect(&sidebar, &MeetingSidebarModel::rowsRebuilt, &sidebar, [&] {
            if (firstNs < 0 && meetingRows() > 0)
                firstNs = timer.nsecsElapsed();
        });
        timer.start();
        sidebar.setQuery(bench::rareWord());
        bench::pump([&] { return !sidebar.searchBusy(); }, 30s);
        const qint64 total = timer.nsecsElapsed();
        QObject::disconnect(watch);
        state.SetIterationTime(double(total) / 1e9);
        first = double(firstNs < 0 ? total : firstNs) / 1e6;
        found = meetingRows();
    }
    int expected = 0;
    for (int n = 0; n < bench::corpusMeetings() + kLongMeetings; ++n)
        expected += n % bench::kRareEvery == 7 ? 1 : 0;
    if (found != expected)
        state.SkipWithError("not every match found");
    state.counters["first_rows_ms"] = first;
    state.counters["results"] = found;
    setMeetingCounters(state);
}

void BM_SavedPageModel(benchmark::State &state)
{
    World &w = world();
    qsizetype n = 0;
    for (auto _ : state) {
        // Eight meetings in turn through the archive's cache of four: every open reads its file.
        SavedMeetingPage page(w.pageInputs(), w.longMeetings.at(n++ % w.longMeetings.size()));
        if (page.lines()->rowCount() != kLongMeetingLines)
            state.SkipWithError("the page did not show every line");
        readRows(*page.lines(), 20);
    }
    setMeetingCounters(state);
}

void BM_DeleteAll(benchmark::State &state)
{
    World &w = world();
    int notices = 0;
    int deleted = 0;
    qint64 filesNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.restore();
        deleted = w.listed();
        auto sidebar = std::make_unique<MeetingSidebarModel>(w.sidebarInputs());
        auto history =
            std::make_unique<HistoryModel>(w.model->archive(), w.model->clock(), w.model->meetingCommands());
        notices = 0;
        const auto counting = QObject::connect(&w.model->archive(), &MeetingArchive::meetingsChanged,
                                               &w.model->archive(), [&] { ++notices; });
        state.ResumeTiming();
        history->deleteAll();
        state.PauseTiming();
        QElapsedTimer files;
        files.start();
        w.model->archive().waitForWrites();
        filesNs += files.nsecsElapsed();
        QObject::disconnect(counting);
        if (w.listed() != 0 || notices != 1)
            state.SkipWithError("Delete All left meetings or did not notify once");
        sidebar.reset();
        history.reset();
        state.ResumeTiming();
    }
    w.restore();
    state.counters["deleted"] = deleted;
    state.counters["notices"] = notices;
    state.counters["files_ms"] = double(filesNs) / 1e6 / double(state.iterations());
}

// ---- frames

// A window holding one view, drawn by the basic render loop.
struct ViewWindow
{
    QQuickWindow window;

    explicit ViewWindow(QSize size)
    {
        window.resize(size);
        window.show();
        bench::pump([&] { return window.isExposed(); }, 10s);
    }

    // Runs the event loop until the next frame is shown; false when none came.
    bool nextFrame()
    {
        bool shown = false;
        const auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { shown = true; });
        window.update();
        const bool ok = bench::pump([&] { return shown; }, 10s);
        QObject::disconnect(c);
        return ok;
    }

    // Makes `type` of `module` with `properties` and fills the window with it.
    std::unique_ptr<QQuickItem> make(const QString &module, const QString &type,
                                     const QVariantMap &properties)
    {
        const auto component = moduleComponent(world().engine, module, type);
        std::unique_ptr<QQuickItem> item(
            qobject_cast<QQuickItem *>(component->createWithInitialProperties(properties)));
        if (!item)
            qFatal("%s: %s", qPrintable(type), qPrintable(component->errorString()));
        item->setParentItem(window.contentItem());
        item->setSize(window.size());
        return item;
    }
};

// The first of `times` (ms) as cold_ms, the median of the others as warm_p50_ms.
void setColdAndWarm(benchmark::State &state, std::vector<double> times)
{
    if (times.empty())
        return;
    state.counters["cold_ms"] = times.front();
    times.erase(times.begin());
    if (!times.empty())
        state.counters["warm_p50_ms"] = bench::percentile(times, 0.5);
}

// A view's model and item made, to the first frame that shows them; `made(i)` makes the model of
// iteration i and the item's properties.
template<typename Make>
void firstFrames(benchmark::State &state, QSize size, const QString &module, const QString &type, Make made)
{
    ViewWindow view(size);
    int i = 0;
    // Each iteration's time: the first one of the process also loads the views' module and the
    // fonts, which the program has loaded by the time its windows show these views.
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto [model, properties] = made(i++);
        auto item = view.make(module, type, properties);
        if (!view.nextFrame())
            state.SkipWithError("no frame");
        state.PauseTiming();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        item.reset();
        model.reset();
        view.nextFrame();
        state.ResumeTiming();
    }
    setColdAndWarm(state, times);
    state.counters["gl"] = QGuiApplication::platformName() == QLatin1String("xcb") ? 1 : 0;
    setMeetingCounters(state);
}

void BM_SidebarFirstFrame(benchmark::State &state)
{
    firstFrames(
        state, QSize(260, 560), QStringLiteral("Daloro.History"), QStringLiteral("MeetingSidebar"), [](int) {
            auto sidebar = std::make_unique<MeetingSidebarModel>(world().sidebarInputs());
            const QVariantMap properties{{QStringLiteral("sidebar"), QVariant::fromValue(sidebar.get())}};
            return std::pair(std::unique_ptr<QObject>(std::move(sidebar)), properties);
        });
}

void BM_SidebarFling(benchmark::State &state)
{
    World &w = world();
    ViewWindow view(QSize(260, 560));
    MeetingSidebarModel sidebar(w.sidebarInputs());
    sidebar.setShowingAll(true);
    auto item = view.make(QStringLiteral("Daloro.History"), QStringLiteral("MeetingSidebar"),
                          {{QStringLiteral("sidebar"), QVariant::fromValue(&sidebar)}});
    view.nextFrame();
    auto *list = item->findChild<QQuickItem *>(QStringLiteral("sidebarList"));
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    list->setProperty("maximumFlickVelocity", 8000.0);
    std::vector<double> frames;
    qint64 lastBusy = 0;
    const auto frame = QObject::connect(&view.window, &QQuickWindow::frameSwapped, &view.window, [&] {
        const qint64 busy = application().busyNs;
        frames.push_back(double(busy - lastBusy) / 1e6);
        lastBusy = busy;
    });
    std::vector<double> all;
    bool down = true;
    for (auto _ : state) {
        // One fling down (or back up), to its stop.
        frames.clear();
        lastBusy = application().busyNs;
        QMetaObject::invokeMethod(list, "flick", Q_ARG(qreal, 0.0), Q_ARG(qreal, down ? -8000.0 : 8000.0));
        down = !down;
        bench::pump([&] { return !list->property("moving").toBool(); }, 30s);
        state.PauseTiming();
        // The first frame's time holds the wait before the fling.
        if (!frames.empty())
            frames.erase(frames.begin());
        all.insert(all.end(), frames.begin(), frames.end());
        state.counters["frames"] = double(all.size());
        state.counters["p50_ms"] = bench::percentile(all, 0.5);
        state.counters["p99_ms"] = bench::percentile(all, 0.99);
        state.counters["max_ms"] = bench::percentile(all, 1.0);
        state.ResumeTiming();
    }
    QObject::disconnect(frame);
    state.counters["rows"] = sidebar.rowCount();
    setMeetingCounters(state);
}

void BM_SavedPageFirstFrame(benchmark::State &state)
{
    // Eight meetings in turn through the archive's cache of four: every page reads its file.
    firstFrames(state, QSize(600, 560), QStringLiteral("Daloro.Transcript"),
                QStringLiteral("SavedMeetingView"), [](int i) {
                    World &w = world();
                    auto page = std::make_unique<SavedMeetingPage>(
                        w.pageInputs(), w.longMeetings.at(i % w.longMeetings.size()));
                    const QVariantMap properties{{QStringLiteral("page"), QVariant::fromValue(page.get())}};
                    return std::pair(std::unique_ptr<QObject>(std::move(page)), properties);
                });
}

// After a window's close, what the window system and the event loop do about it before the next
// opening (the user opens it again later, not within the same event): the deletions it left and
// the window taken off the screen.
void settleAfterClose(const QPointer<QQuickWindow> &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench::pump([&] { return !window || !window->isExposed(); }, 10s);
    bench::idle(50ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The process's memory before a benchmark's first opening, and what its last close left beyond it.
struct MemoryBefore
{
    double allocated = allocatedBytes();
    double residentMiB = bench::statusMiB("VmRSS");

    void setClosed(benchmark::State &state) const
    {
        state.counters["closed_heap_mb"] = (allocatedBytes() - allocated) / (1 << 20);
        state.counters["closed_rss_mb"] = bench::statusMiB("VmRSS") - residentMiB;
    }
};

void BM_HistoryWindowOpen(benchmark::State &state)
{
    World &w = world();
    std::vector<double> times;
    // The part of each opening spent before the event loop runs: the model, the window and its
    // contents made and the window shown; the rest is the window system's and the first frame's.
    std::vector<double> made;
    const MemoryBefore memory;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        w.router->openWindow(QStringLiteral("history"));
        made.push_back(double(timer.nsecsElapsed()) / 1e6);
        QQuickWindow *window = w.router->historyWindow();
        bool shown = false;
        if (window)
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { shown = true; });
        if (!window || !bench::pump([&] { return shown; }, 10s))
            state.SkipWithError("the window did not show");
        state.PauseTiming();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        QPointer<QQuickWindow> closed = window;
        if (window)
            window->close();
        settleAfterClose(closed);
        state.ResumeTiming();
    }
    setColdAndWarm(state, times);
    if (made.size() > 1) {
        made.erase(made.begin());
        state.counters["warm_made_p50_ms"] = bench::percentile(made, 0.5);
    }
    memory.setClosed(state);
    setMeetingCounters(state);
}

// Floor of the history window's opening: a window of the same size holding one line of text,
// made from QML in the same engine and opened, closed and let go the same way. What it costs (the
// window made on the X server and mapped by the window manager, its graphics context, the shaders
// compiled for it, the first frame drawn) any window opened afresh pays.
void BM_HistoryWindowOpenFloor(benchmark::State &state)
{
    World &w = world();
    QQmlComponent component(&w.engine);
    component.setData("import QtQuick\n"
                      "Window { width: 860; height: 560; color: \"white\"\n"
                      "    Text { x: 16; y: 16; text: \"Meeting History\"; font.pixelSize: 14 } }\n",
                      QUrl(QStringLiteral("qrc:/bench/FloorWindow.qml")));
    std::vector<double> times;
    const MemoryBefore memory;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *window = qobject_cast<QQuickWindow *>(component.create());
        bool shown = false;
        if (window) {
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { shown = true; });
            window->show();
            window->raise();
            window->requestActivate();
        }
        if (!window || !bench::pump([&] { return shown; }, 10s))
            state.SkipWithError("the window did not show");
        state.PauseTiming();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        QPointer<QQuickWindow> closed = window;
        if (window) {
            window->close();
            window->deleteLater();
        }
        settleAfterClose(closed);
        state.ResumeTiming();
    }
    setColdAndWarm(state, times);
    memory.setClosed(state);
}

} // namespace

BENCHMARK(BM_SidebarModelBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListModelsHeap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiveAutosave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SearchKey)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_SearchResults)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SavedPageModel)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK(BM_SidebarFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SidebarFling)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SavedPageFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_HistoryWindowOpen)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_HistoryWindowOpenFloor)->Unit(benchmark::kMillisecond)->Iterations(8);
// Last: it takes the corpus away (and puts it back) every time.
BENCHMARK(BM_DeleteAll)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every frame's work on the main thread, where it is counted.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QCoreApplication::setOrganizationName(QStringLiteral("Halvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Daloro"));
    BenchApplication app(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
