#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/SettingsFileFormat.h"
#include "transcript/Segment.h"
#include "transcript/TranscriptStore.h"
#include "ui/Appearance.h"
#include "ui/SpeakerNaming.h"
#include "ui/UiEngine.h"
#include "ui/VoicesPage.h"
#include "voice/LogMelVoiceModel.h"
#include "voice/VoiceProfileStore.h"

#include "support/BenchSupport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

// The saved-voice views over many saved people (names in Latin, accented, Japanese, Cyrillic and
// Arabic script, eight samples each, a few sound-alike pairs among them). Their models: what the
// Voices page does on a search key and an order switch, what its first frame and its "Merge into"
// menu need from the model, the sound-alike pairs (the banner's search, run once per change of
// people), and the naming popover opened on a meeting of 20 speakers. And their drawing, in windows
// of the QML engine the program prepares (on the offscreen platform Qt Quick's software renderer
// draws them; each frame is drawn whole and read back): the Voices page's first frame from the
// page's model being made, with the banner in it; a frame of scrolling the list; the More menu
// opening with its merge targets; the naming popover opening.
// Goals: a key or an order switch under 3 ms, the pairs of 200 people under 50 ms on one core, the
// page's first frame under 50 ms with the banner (at most 100 ms), scrolling under 4 ms a frame at
// the 99th percentile with no file-system call, the More menu of 199 targets under 10 ms and the
// popover under 16 ms.
//
// The scrolling frames are bracketed by two access() calls of marker paths, so that a run under
// `strace -f -e trace=file` shows the file-system calls made while scrolling: those between
// daloro-bench-scroll-begin and daloro-bench-scroll-end.

namespace {

using namespace daloro;

// The size of the prints the shipped voice model makes.
constexpr int kDimensions = LogMelVoiceModel::kDimension;
// Every this many people, two in a row share a voice: a sound-alike pair for the banner.
constexpr int kPairEvery = 40;

const QStringList kNames = {QStringLiteral("Anna Schmidt"), QStringLiteral("Zoë Müller"),
                            QStringLiteral("田中 太郎"),    QStringLiteral("Олег Петров"),
                            QStringLiteral("سارة أحمد"),    QStringLiteral("José Núñez"),
                            QStringLiteral("佐藤 花子"),    QStringLiteral("Guest")};

// A unit print near `centre`.
VoicePrint::Print around(const VoicePrint::Print &centre, std::mt19937 &random, float spread)
{
    std::normal_distribution<float> noise(0, spread);
    VoicePrint::Print p(centre.size());
    double norm = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = centre[i] + noise(random);
        norm += double(p[i]) * p[i];
    }
    for (float &x : p)
        x = float(x / std::sqrt(norm));
    return p;
}

QList<VoiceProfile> peopleOf(int count, const QString &family)
{
    std::mt19937 random(7);
    const VoicePrint::Print origin(kDimensions, 0.0f);
    QList<VoiceProfile> people;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    VoicePrint::Print centre;
    for (int i = 0; i < count; ++i) {
        VoiceProfile p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("%1 %2").arg(kNames[i % kNames.size()]).arg(i);
        p.model = family;
        p.updatedAt = start.addSecs(-i * 97 % 5000);
        if (i % kPairEvery != 1)
            centre = around(origin, random, 1);
        for (size_t s = 0; s < VoiceProfile::kMaxSamples; ++s)
            p.embeddings.push_back(around(centre, random, 0.05f));
        people.append(p);
    }
    return people;
}

struct VoicesFixture
{
    explicit VoicesFixture(int count)
        : file(dir.filePath(QStringLiteral("settings.ini")), daloro::SettingsFileFormat::format())
    {
        settings.useAccount(QStringLiteral("bench"));
        settings.setRecognizeVoices(true);
        profiles.use(dir.filePath(QStringLiteral("voices.json")));
        profiles.replaceAll(peopleOf(count, profiles.family()));
    }

    QTemporaryDir dir;
    QSettings file;
    AppSettings settings{file};
    std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    VoiceProfileStore profiles{QStringLiteral("bench-prints"), clock};
};

// Every row of the list read as its delegate would.
void readRows(const VoiceList &list)
{
    for (int row = 0; row < list.rowCount(); ++row)
        for (int role = VoiceList::IdRole; role <= VoiceList::DarkColorRole; ++role)
            benchmark::DoNotOptimize(list.data(list.index(row), role));
}

void BM_VoicesSearchKey(benchmark::State &state)
{
    VoicesFixture f(int(state.range(0)));
    VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
    // Typing "an" and taking it back, key by key.
    const QStringList queries = {QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("a"), QString()};
    qsizetype next = 0;
    for (auto _ : state) {
        page.setQuery(queries[next++ % queries.size()]);
        benchmark::DoNotOptimize(page.people()->rowCount());
    }
}

void BM_VoicesOrderSwitch(benchmark::State &state)
{
    VoicesFixture f(int(state.range(0)));
    VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
    const VoicesPage::Order orders[] = {VoicesPage::Order::Alphabetical, VoicesPage::Order::NeedsSamples,
                                        VoicesPage::Order::Recent};
    size_t next = 0;
    for (auto _ : state) {
        page.setOrder(orders[next++ % 3]);
        benchmark::DoNotOptimize(page.people()->rowCount());
    }
}

// The model side of the page's first frame: the clip listing, the banner's pair and the rows, each
// row read once.
void BM_VoicesPageOpen(benchmark::State &state)
{
    VoicesFixture f(int(state.range(0)));
    for (auto _ : state) {
        VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
        readRows(*page.people());
        benchmark::DoNotOptimize(page.bannerShown());
    }
}

void BM_SoundAlikePairs(benchmark::State &state)
{
    VoicesFixture f(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.profiles.soundAlikePairs());
}

void BM_MergeMenuTargets(benchmark::State &state)
{
    VoicesFixture f(int(state.range(0)));
    VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
    const QString id = page.people()->data(page.people()->index(0), VoiceList::IdRole).toString();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.mergeTargets(id));
}

// A meeting of 400 lines by `speakers` speakers, every other one named; the first two lines' ids.
QList<QString> meetingOf(TranscriptStore &transcript, int speakers)
{
    transcript.beginRun();
    QList<QString> lineIds;
    for (int i = 0; i < 400; ++i) {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = AudioSource::meeting;
        s.speaker = QString::number(i % speakers + 1);
        s.run = transcript.run();
        s.original = QStringLiteral("Line %1 of the meeting.").arg(i);
        s.status = SegmentStatus::refined();
        s.timestamp = QDateTime::currentDateTime();
        transcript.append(s);
        if (i < 2)
            lineIds.append(s.id.toString(QUuid::WithoutBraces));
    }
    for (int i = 1; i <= speakers; i += 2)
        transcript.setSpeakerName(AudioSource::meeting, QString::number(i), std::nullopt,
                                  QStringLiteral("%1 %2").arg(kNames[i % kNames.size()]).arg(i), false);
    return lineIds;
}

// The naming popover opened on a line of a meeting with `range` speakers, its lists built and read.
void BM_NamingPopoverOpen(benchmark::State &state)
{
    VoicesFixture f(200);
    TranscriptStore transcript(f.clock);
    const QList<QString> lineIds = meetingOf(transcript, int(state.range(0)));
    SpeakerNaming naming;
    naming.setStore(&transcript);
    naming.setProfiles(&f.profiles);
    naming.setSettings(&f.settings);
    qsizetype next = 0;
    for (auto _ : state) {
        naming.setLineId(lineIds[next++ % lineIds.size()]);
        benchmark::DoNotOptimize(naming.title());
        benchmark::DoNotOptimize(naming.inMeeting().size() + naming.savedPeople().size());
    }
}

// ---- drawing ----

using Steady = std::chrono::steady_clock;

double millisecondsSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// This thread's CPU time in milliseconds. The views are drawn on this thread, so on a shared,
// loaded machine a frame's CPU time is what its wall time would be on an idle one; the *_cpu_*
// counters give it beside the wall times.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A QML engine prepared as the program prepares its own; offscreen, the software renderer draws.
struct Views
{
    Views()
    {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        prepareEngine(engine, appearance);
    }

    // A window of the size of the settings window's page area holding `body`, with `properties`.
    std::unique_ptr<QQmlComponent> host(const QString &body)
    {
        auto component = std::make_unique<QQmlComponent>(&engine);
        component->setData(QStringLiteral("import QtQuick\nimport Daloro.Voices\nWindow {\n id: window\n"
                                          " width: 600\n height: 580\n property var page\n"
                                          " property var store\n property var profiles\n"
                                          " property var settings\n%1\n}\n")
                               .arg(body)
                               .toUtf8(),
                           QUrl(QStringLiteral("qrc:/daloro/bench/Host.qml")));
        if (!component->isReady())
            qFatal("%s", qPrintable(component->errorString()));
        return component;
    }

    Appearance appearance{nullptr};
    QQmlEngine engine;
};

struct WindowDeleter
{
    void operator()(QQuickWindow *window) const
    {
        window->hide();
        window->releaseResources();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
using Window = std::unique_ptr<QQuickWindow, WindowDeleter>;

Window show(QQmlComponent &component, const QVariantMap &properties)
{
    auto *window = qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties));
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    window->show();
    return Window(window);
}

// One frame, drawn whole: polish, layout, the scene graph's sync and the drawing.
void frame(QQuickWindow &window)
{
    benchmark::DoNotOptimize(window.grabWindow());
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QVariantMap pageProperties(VoicesPage &page)
{
    return {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}};
}

const QString kVoicesPage = QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }");

// From the page's model being made (the clip listing, the rows) to its first frame drawn, as the
// settings window's Voices tab opens (the time); then, from the same start, to the frame that
// shows the banner, once the search of the pairs has ended (banner_p50_ms, banner_max_ms).
void BM_VoicesPageFirstFrame(benchmark::State &state)
{
    VoicesFixture f(int(state.range(0)));
    Views views;
    const auto component = views.host(kVoicesPage);
    bool banner = true;
    std::vector<double> bannerFrames;
    std::vector<double> cpu;
    for (auto _ : state) {
        const auto start = Steady::now();
        const double startCpu = threadCpuMs();
        VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
        Window window = show(*component, pageProperties(page));
        frame(*window);
        state.SetIterationTime(millisecondsSince(start) / 1000);
        cpu.push_back(threadCpuMs() - startCpu);
        while (!page.bannerShown() && millisecondsSince(start) < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        frame(*window);
        bannerFrames.push_back(millisecondsSince(start));
        const QQuickItem *shown = findItem(window->contentItem(), QStringLiteral("soundAlikeBanner"));
        banner = banner && shown;
    }
    state.counters["banner"] = banner ? 1 : 0;
    state.counters["banner_p50_ms"] = bench::percentile(bannerFrames, 0.5);
    state.counters["banner_max_ms"] = bench::percentile(bannerFrames, 1.0);
    state.counters["cpu_p50_ms"] = bench::percentile(cpu, 0.5);
}

// The Voices page of `count` people drawn once in its window.
struct PageShown
{
    explicit PageShown(int count)
        : f(count)
    {
        frame(*window);
        // What follows the first frame before anyone can reach the list: the search of the pairs
        // ends, the banner shows and the fonts of the names' scripts are loaded.
        const auto start = Steady::now();
        while (page.fontSamples().isEmpty() && millisecondsSince(start) < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        frame(*window);
    }

    // The first visible item named `name`; it must be there.
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = findItem(window->contentItem(), name);
        if (!found)
            qFatal("no %s in the page", qPrintable(name));
        return found;
    }

    VoicesFixture f;
    Views views;
    std::unique_ptr<QQmlComponent> component = views.host(kVoicesPage);
    VoicesPage page{&f.settings, &f.profiles, nullptr, f.clock};
    Window window = show(*component, pageProperties(page));
};

// Scrolling the list down to its end and back, 30 px a frame (about a wheel notch), every frame
// timed: the 50th and 99th percentiles and the slowest frame, in milliseconds.
void BM_VoicesScrollFrame(benchmark::State &state)
{
    PageShown shown(int(state.range(0)));
    QQuickWindow *window = shown.window.get();
    QQuickItem *list = shown.item(QStringLiteral("voiceList"));
    constexpr qreal kStep = 30;
    std::vector<double> frames;
    std::vector<double> cpu;
    const auto scrollTo = [&](qreal y) {
        const auto start = Steady::now();
        const double startCpu = threadCpuMs();
        list->setProperty("contentY", y);
        frame(*window);
        frames.push_back(millisecondsSince(start));
        cpu.push_back(threadCpuMs() - startCpu);
    };
    ::access("/daloro-bench-scroll-begin", F_OK);
    for (auto _ : state) {
        const qreal end = list->property("contentHeight").toReal() - list->height();
        qreal y = 0;
        for (; y < end; y += kStep)
            scrollTo(y);
        for (; y > 0; y -= kStep)
            scrollTo(y);
        scrollTo(0);
    }
    ::access("/daloro-bench-scroll-end", F_OK);
    state.counters["frames"] = double(frames.size());
    state.counters["p50_ms"] = bench::percentile(frames, 0.5);
    state.counters["p99_ms"] = bench::percentile(frames, 0.99);
    state.counters["max_ms"] = bench::percentile(frames, 1.0);
    state.counters["cpu_p99_ms"] = bench::percentile(cpu, 0.99);
}

// The first row's More menu opened from its button, and the frame showing it; then its "Merge
// into" submenu opened with its merge targets listed and made into items, and drawn.
void BM_VoicesMoreMenu(benchmark::State &state)
{
    PageShown shown(int(state.range(0)));
    QQuickWindow *window = shown.window.get();
    QQuickItem *more = shown.item(QStringLiteral("moreButton"));
    std::vector<double> submenuFrames;
    std::vector<double> menuCpu;
    std::vector<double> submenuCpu;
    for (auto _ : state) {
        const auto start = Steady::now();
        const double startCpu = threadCpuMs();
        QMetaObject::invokeMethod(more, "clicked");
        frame(*window);
        state.SetIterationTime(millisecondsSince(start) / 1000);
        menuCpu.push_back(threadCpuMs() - startCpu);
        // The menu belongs to the button's row (a delegate, out of the window's object tree).
        QObject *menu = nullptr;
        for (QQuickItem *up = more; up && !menu; up = up->parentItem())
            menu = up->findChild<QObject *>(QStringLiteral("moreMenu"));
        QObject *submenu = menu ? menu->findChild<QObject *>(QStringLiteral("mergeMenu")) : nullptr;
        if (!menu || !submenu)
            qFatal("no More menu");
        const auto opening = Steady::now();
        const double openingCpu = threadCpuMs();
        QMetaObject::invokeMethod(submenu, "open");
        frame(*window);
        submenuFrames.push_back(millisecondsSince(opening));
        submenuCpu.push_back(threadCpuMs() - openingCpu);
        const auto *targets = submenu->property("contentItem").value<QQuickItem *>();
        state.counters["targets"] = targets ? double(targets->property("count").toInt()) : 0;
        QMetaObject::invokeMethod(submenu, "close");
        QMetaObject::invokeMethod(menu, "close");
        frame(*window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["submenu_p50_ms"] = bench::percentile(submenuFrames, 0.5);
    state.counters["submenu_max_ms"] = bench::percentile(submenuFrames, 1.0);
    state.counters["cpu_p50_ms"] = bench::percentile(menuCpu, 0.5);
    state.counters["submenu_cpu_p50_ms"] = bench::percentile(submenuCpu, 0.5);
}

// The naming popover opened on a line of a meeting with `range` speakers: from the line given to
// the frame that shows it.
void BM_NamingPopoverFrame(benchmark::State &state)
{
    VoicesFixture f(200);
    TranscriptStore transcript(f.clock);
    const QList<QString> lineIds = meetingOf(transcript, int(state.range(0)));
    Views views;
    const auto component = views.host(QStringLiteral(
        "SpeakerNamingPopover { objectName: \"popover\"; store: window.store; profiles: window.profiles;"
        " settings: window.settings; x: 100; y: 40 }"));
    Window window =
        show(*component, {{QStringLiteral("store"), QVariant::fromValue<QObject *>(&transcript)},
                          {QStringLiteral("profiles"), QVariant::fromValue<QObject *>(&f.profiles)},
                          {QStringLiteral("settings"), QVariant::fromValue<QObject *>(&f.settings)}});
    frame(*window);
    QObject *popover = window->findChild<QObject *>(QStringLiteral("popover"));
    if (!popover)
        qFatal("no popover");
    qsizetype next = 0;
    std::vector<double> cpu;
    for (auto _ : state) {
        const auto start = Steady::now();
        const double startCpu = threadCpuMs();
        popover->setProperty("lineId", lineIds[next++ % lineIds.size()]);
        QMetaObject::invokeMethod(popover, "open");
        frame(*window);
        state.SetIterationTime(millisecondsSince(start) / 1000);
        cpu.push_back(threadCpuMs() - startCpu);
        if (!popover->property("visible").toBool())
            qFatal("the popover did not open");
        QMetaObject::invokeMethod(popover, "close");
        frame(*window);
    }
    state.counters["cpu_p50_ms"] = bench::percentile(cpu, 0.5);
}

} // namespace

BENCHMARK(BM_VoicesSearchKey)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesOrderSwitch)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesPageOpen)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundAlikePairs)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMenuTargets)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamingPopoverOpen)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesPageFirstFrame)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesScrollFrame)->Arg(200)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesMoreMenu)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamingPopoverFrame)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
