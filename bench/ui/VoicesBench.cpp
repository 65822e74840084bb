#include "core/AppSettings.h"
#include "core/Clock.h"
#include "transcript/Segment.h"
#include "transcript/TranscriptStore.h"
#include "ui/SpeakerNaming.h"
#include "ui/VoicesPage.h"
#include "voice/VoiceProfileStore.h"

#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// The saved-voice views' models over many saved people (names in Latin, accented, Japanese,
// Cyrillic and Arabic script, eight samples each): what the Voices page does on a search key and an
// order switch, what its first frame and its "Merge into" menu need from the model, the sound-alike
// pairs (the banner's search, run once per change of people), and the naming popover opened on a
// meeting of 20 speakers. Goals: a key or an order switch under 3 ms, the pairs of 200 people under
// 50 ms on one core, the model side of the page's first frame well under 50 ms, the menu's targets
// under 10 ms and the popover under 16 ms. Only the models are measured here, not the drawing.

namespace {

using namespace daloro;

// The size of the prints the shipped voice model makes.
constexpr int kDimensions = 72;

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
    for (int i = 0; i < count; ++i) {
        VoiceProfile p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("%1 %2").arg(kNames[i % kNames.size()]).arg(i);
        p.model = family;
        p.updatedAt = start.addSecs(-i * 97 % 5000);
        const auto centre = around(origin, random, 1);
        for (size_t s = 0; s < VoiceProfile::kMaxSamples; ++s)
            p.embeddings.push_back(around(centre, random, 0.05f));
        people.append(p);
    }
    return people;
}

struct Fixture
{
    explicit Fixture(int count)
        : file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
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
    Fixture f(int(state.range(0)));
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
    Fixture f(int(state.range(0)));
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
    Fixture f(int(state.range(0)));
    for (auto _ : state) {
        VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
        readRows(*page.people());
        benchmark::DoNotOptimize(page.bannerShown());
    }
}

void BM_SoundAlikePairs(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.profiles.soundAlikePairs());
}

void BM_MergeMenuTargets(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    VoicesPage page(&f.settings, &f.profiles, nullptr, f.clock);
    const QString id = page.people()->data(page.people()->index(0), VoiceList::IdRole).toString();
    for (auto _ : state)
        benchmark::DoNotOptimize(page.mergeTargets(id));
}

// The naming popover opened on a line of a meeting with `range` speakers, its lists built and read.
void BM_NamingPopoverOpen(benchmark::State &state)
{
    Fixture f(200);
    TranscriptStore transcript(f.clock);
    transcript.beginRun();
    QList<QString> lineIds;
    for (int i = 0; i < 400; ++i) {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = AudioSource::meeting;
        s.speaker = QString::number(i % state.range(0) + 1);
        s.run = transcript.run();
        s.original = QStringLiteral("Line %1 of the meeting.").arg(i);
        s.status = SegmentStatus::refined();
        s.timestamp = QDateTime::currentDateTime();
        transcript.append(s);
        if (i < 2)
            lineIds.append(s.id.toString(QUuid::WithoutBraces));
    }
    for (int i = 1; i <= state.range(0); i += 2)
        transcript.setSpeakerName(AudioSource::meeting, QString::number(i), std::nullopt,
                                  QStringLiteral("%1 %2").arg(kNames[i % kNames.size()]).arg(i), false);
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

} // namespace

BENCHMARK(BM_VoicesSearchKey)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesOrderSwitch)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoicesPageOpen)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundAlikePairs)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeMenuTargets)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamingPopoverOpen)->Arg(20)->Unit(benchmark::kMillisecond);
