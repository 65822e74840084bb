#include "voice/VoiceProfileStore.h"
#include "core/ReferenceDate.h"

#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include "PrintAngles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <sndfile.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace daloro;
using Print = VoicePrint::Print;

namespace {

const QString kFamily = QStringLiteral("daloro-logmel-test");

Print axis(int i, int dimension = 4)
{
    Print p(size_t(dimension), 0.0f);
    p[size_t(i)] = 1;
    return p;
}

// A unit print at `degrees` from axis 0 towards axis 1.
Print unitAt(double degrees)
{
    const double r = degrees * 3.14159265358979323846 / 180;
    return {float(std::cos(r)), float(std::sin(r)), 0.0f, 0.0f};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Fixture
{
    test::TempHome home;
    QString file = home.filePath(QStringLiteral("acct/voices.json"));
    VoiceProfileStore store{kFamily, std::make_shared<SystemClock>()};
    Fixture() { store.use(file); }
    QString clip(const QString &name) const { return *store.clipPath(store.profile(name)->id); }
};

std::vector<float> readWav(const QString &path, SF_INFO *info)
{
    SNDFILE *f = sf_open(path.toLocal8Bit().constData(), SFM_READ, info);
    if (!f)
        return {};
    std::vector<float> out(size_t(info->frames));
    sf_read_float(f, out.data(), info->frames);
    sf_close(f);
    return out;
}

} // namespace

TEST(VoiceProfileStoreTest, TheFileRoundTripsFloatsExactlyAndKeepsItsLayout)
{
    Fixture f;
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    Print awkward(48);
    for (float &x : awkward)
        x = normal(random) * 1e-3f;
    awkward[0] = std::numeric_limits<float>::denorm_min();
    awkward[1] = std::nextafter(1.0f, 2.0f);
    f.store.remember(QStringLiteral("  Anna "), awkward);
    f.store.remember(QStringLiteral("bob"), axis(1, 48));
    const QUuid annaId = f.store.profile(QStringLiteral("anna"))->id;
    f.store.keepApart(f.store.profile(QStringLiteral("bob"))->id, annaId);

    VoiceProfileStore again(kFamily, std::make_shared<SystemClock>());
    again.use(f.file);
    EXPECT_EQ(again.profiles(), f.store.profiles());
    EXPECT_EQ(again.profiles()[0].embeddings[0], awkward);
    EXPECT_EQ(again.profiles()[0].name, QStringLiteral("Anna"));

    const QJsonArray array = QJsonDocument::fromJson(readAll(f.file)).array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject anna = array[0].toObject();
    EXPECT_EQ(anna.value(QLatin1String("id")).toString(), annaId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(anna.contains(QLatin1String("keptApart"))); // left out when absent
    EXPECT_EQ(anna.value(QLatin1String("model")).toString(), kFamily);
    EXPECT_NEAR(anna.value(QLatin1String("updatedAt")).toDouble(),
                ReferenceDate::secondsSince(QDateTime::currentDateTimeUtc()), 60);
    EXPECT_EQ(array[1].toObject().value(QLatin1String("keptApart")).toArray()[0].toString(),
              annaId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(readAll(f.file).contains('\n'));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                      QFile::ExeOwner;
    EXPECT_FALSE(QFile::permissions(f.file) & others);
}

TEST(VoiceProfileStoreTest, ADamagedFileIsKeptAsideWithItsGoodEntriesLoaded)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    f.store.remember(QStringLiteral("Bob"), axis(1));
    QJsonArray array = QJsonDocument::fromJson(readAll(f.file)).array();
    QJsonObject broken = array[1].toObject();
    broken.remove(QLatin1String("model"));
    array[1] = broken;
    array.append(QStringLiteral("not a person"));
    const QByteArray damaged = QJsonDocument(array).toJson(QJsonDocument::Compact);

    struct Case
    {
        const char *what;
        QByteArray bytes;
        QStringList loaded;
    };
    const std::vector<Case> cases = {
        {"one person lacks a key, one entry is not a person", damaged, {QStringLiteral("Anna")}},
        {"not JSON at all", "[{\"id\":", {}},
        {"not a list", "{}", {}},
    };
    for (const Case &c : cases) {
        QDir(f.home.filePath(QStringLiteral("acct"))).removeRecursively();
        QDir().mkpath(f.home.filePath(QStringLiteral("acct")));
        writeAll(f.file, c.bytes);
        VoiceProfileStore store(kFamily, std::make_shared<SystemClock>());
        store.use(f.file);
        QStringList names;
        for (const auto &p : store.profiles())
            names.append(p.name);
        EXPECT_EQ(names, c.loaded) << c.what;
        // The original bytes are kept under a dated name before anything is written.
        const QStringList aside = QDir(f.home.filePath(QStringLiteral("acct")))
                                      .entryList({QStringLiteral("voices.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.what;
        EXPECT_EQ(readAll(f.home.filePath(QStringLiteral("acct/") + aside[0])), c.bytes) << c.what;
        // The next save writes what was kept, and the aside copy stays.
        store.remember(QStringLiteral("Cleo"), axis(2));
        VoiceProfileStore reread(kFamily, std::make_shared<SystemClock>());
        reread.use(f.file);
        EXPECT_EQ(reread.profiles().size(), c.loaded.size() + 1) << c.what;
    }
}

TEST(VoiceProfileStoreTest, ALinkedFileIsNotReadThrough)
{
    Fixture f;
    const QString elsewhere = f.home.filePath(QStringLiteral("elsewhere.json"));
    writeAll(elsewhere, "[]");
    QDir().mkpath(f.home.filePath(QStringLiteral("acct")));
    ASSERT_TRUE(QFile::link(elsewhere, f.file));
    VoiceProfileStore store(kFamily, std::make_shared<SystemClock>());
    store.use(f.file);
    store.remember(QStringLiteral("Anna"), axis(0));
    EXPECT_EQ(readAll(elsewhere), QByteArray("[]"));
    EXPECT_FALSE(QFileInfo(f.file).isSymLink());
}

// A link planted later where the voices file or a clip is written is not written through: the file
// it points at keeps its bytes, and the link stays as it is.
TEST(VoiceProfileStoreTest, ALinkPlantedLaterIsNotWrittenThrough)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    f.store.saveClip(std::vector<float>(1600, 0.1f), QStringLiteral("Anna"), true, 16000);
    const QString outside = f.home.filePath(QStringLiteral("outside"));
    const struct
    {
        const char *what;
        QString path;
        std::function<void()> write;
    } cases[] = {
        {"voices file", f.file, [&] { f.store.remember(QStringLiteral("Bob"), axis(1)); }},
        {"clip", f.clip(QStringLiteral("Anna")),
         [&] { f.store.saveClip(std::vector<float>(1600, 0.2f), QStringLiteral("Anna"), true, 16000); }},
    };
    for (const auto &c : cases) {
        writeAll(outside, "precious");
        ASSERT_TRUE(QFile::remove(c.path)) << c.what;
        ASSERT_TRUE(QFile::link(outside, c.path)) << c.what;
        c.write();
        EXPECT_EQ(readAll(outside), QByteArray("precious")) << c.what;
        EXPECT_TRUE(QFileInfo(c.path).isSymLink()) << c.what;
    }
}

TEST(VoiceProfileStoreTest, RememberingForgettingAndReassigningSamplesKeepPeopleInNameOrder)
{
    Fixture f;
    // Blank names and empty prints change nothing.
    f.store.remember(QStringLiteral("   "), axis(0));
    f.store.remember(QStringLiteral("Anna"), {});
    EXPECT_TRUE(f.store.profiles().isEmpty());
    EXPECT_FALSE(QFile::exists(f.file));

    // Name order under the locale's case-insensitive comparison.
    for (const char *name : {"carol", "Alice", "bob"})
        f.store.remember(QString::fromLatin1(name), axis(0));
    QStringList order;
    for (const auto &p : f.store.profiles())
        order.append(p.name);
    EXPECT_EQ(order, (QStringList{QStringLiteral("Alice"), QStringLiteral("bob"), QStringLiteral("carol")}));

    // Another letter case adds to the person; the ninth sample drops the oldest.
    for (int i = 0; i < 9; ++i)
        f.store.remember(QStringLiteral("ALICE"), unitAt(i * 10));
    const auto alice = *f.store.profile(QStringLiteral("alice"));
    EXPECT_EQ(alice.name, QStringLiteral("Alice"));
    EXPECT_EQ(alice.embeddings.size(), 8u);
    EXPECT_EQ(alice.embeddings.back(), unitAt(80));
    EXPECT_EQ(alice.strength(), VoiceStrength::strong);

    // A person of another family keeps only the new sample.
    QList<VoiceProfile> list = f.store.profiles();
    list[1].model = QStringLiteral("wespeaker_v2");
    f.store.replaceAll(list);
    f.store.remember(QStringLiteral("bob"), axis(3));
    EXPECT_EQ(f.store.profile(QStringLiteral("bob"))->embeddings, std::vector<Print>{axis(3)});
    EXPECT_EQ(f.store.profile(QStringLiteral("bob"))->model, kFamily);

    // forgetSample removes exact copies only.
    Print nearly = unitAt(80);
    nearly[0] = std::nextafter(nearly[0], 2.0f);
    f.store.forgetSample(QStringLiteral("alice"), nearly);
    EXPECT_EQ(f.store.profile(QStringLiteral("alice"))->embeddings.size(), 8u);
    f.store.forgetSample(QStringLiteral("alice"), unitAt(80));
    EXPECT_EQ(f.store.profile(QStringLiteral("alice"))->embeddings.size(), 7u);

    // reassign: a new person; everyone holding a sample within 0.01 of it loses that sample.
    const Print shared = unitAt(70);
    const QStringList losers = f.store.reassign(QStringLiteral("Dora"), unitAt(70.5));
    EXPECT_EQ(losers, QStringList{QStringLiteral("Alice")});
    EXPECT_FALSE(f.store.profile(QStringLiteral("alice"))->hasSample(shared));
    EXPECT_TRUE(f.store.profile(QStringLiteral("dora"))->hasSample(shared));
    EXPECT_TRUE(f.store.reassign(QStringLiteral(" "), shared).isEmpty());
}

TEST(VoiceProfileStoreTest, ClipsAreWrittenAtomicallyAndReadBack)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    std::vector<float> samples(200000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::sin(double(i) / 10)) * 0.5f;
    samples[5] = 3.0f; // beyond full scale: clamped

    // Not saved: nothing happens.
    f.store.saveClip(samples, QStringLiteral("Nobody"), true, 16000);
    EXPECT_FALSE(QDir(*f.store.clipsFolder()).exists());

    QSignalSpy clips(&f.store, &VoiceProfileStore::clipsChangedChanged);
    f.store.saveClip(samples, QStringLiteral("anna"), false, 16000);
    EXPECT_EQ(clips.size(), 1);
    const QString path = f.clip(QStringLiteral("Anna"));
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QLatin1String(".wav")));
    EXPECT_EQ(QFileInfo(path).baseName(), QFileInfo(path).baseName().toUpper());
    SF_INFO info{};
    const auto read = readWav(path, &info);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(read.size(), 128000u); // the first 8 s
    EXPECT_NEAR(read[100], samples[100], 1.0 / 32767);
    EXPECT_NEAR(read[5], 1.0f, 1.0 / 32767);

    // Without replace an existing clip stays; with it, it is replaced.
    const std::vector<float> other(16000, 0.25f);
    f.store.saveClip(other, QStringLiteral("Anna"), false, 16000);
    EXPECT_EQ(readWav(path, &info).size(), 128000u);
    f.store.saveClip(other, QStringLiteral("Anna"), true, 16000);
    EXPECT_EQ(readWav(path, &info).size(), 16000u);

    // A write that cannot happen (the folder made read-only) keeps the old clip whole.
    QFile::setPermissions(*f.store.clipsFolder(), QFile::ReadOwner | QFile::ExeOwner);
    f.store.saveClip(samples, QStringLiteral("Anna"), true, 16000);
    QFile::setPermissions(*f.store.clipsFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QFileInfo(*f.store.clipsFolder()).isWritable() && ::geteuid() != 0) {
        EXPECT_EQ(readWav(path, &info).size(), 16000u);
    }
    EXPECT_EQ(QDir(*f.store.clipsFolder()).entryList(QDir::Files).size(), 1);
}

TEST(VoiceProfileStoreTest, ComparisonsRankSavedVoicesOfTheFamilyAndAMatchCloseToTheRunnerUpIsTentative)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), unitAt(0));
    f.store.remember(QStringLiteral("Anna"), unitAt(40));
    f.store.remember(QStringLiteral("Bob"), unitAt(90));
    f.store.remember(QStringLiteral("Cleo"), unitAt(90)); // same distance as Bob: list order
    QList<VoiceProfile> list = f.store.profiles();
    list.append(
        {QUuid::createUuid(), QStringLiteral("Old"), {unitAt(30)}, QStringLiteral("wespeaker_v2"), {}, {}});
    list.append({QUuid::createUuid(), QStringLiteral("Empty"), {}, kFamily, {}, {}});
    list.append({QUuid::createUuid(), QStringLiteral("Other length"), {axis(0, 3)}, kFamily, {}, {}});
    f.store.replaceAll(list);

    const auto rows = f.store.comparisons(unitAt(30));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].name, QStringLiteral("Anna")); // nearest sample counts (40°)
    EXPECT_NEAR(rows[0].distance, 1 - std::cos(10 * 3.14159265 / 180), 1e-5);
    EXPECT_EQ(rows[1].name, QStringLiteral("Bob"));
    EXPECT_EQ(rows[2].name, QStringLiteral("Cleo"));
    EXPECT_EQ(f.store.comparisons(unitAt(30), {QStringLiteral("anna")})[0].name, QStringLiteral("Bob"));

    const auto best = f.store.bestMatch(unitAt(30));
    ASSERT_TRUE(best && best->runnerUpDistance);
    EXPECT_EQ(best->name, QStringLiteral("Anna"));
    VoiceProfileStore lone(kFamily, std::make_shared<SystemClock>());
    lone.remember(QStringLiteral("Zed"), unitAt(0));
    EXPECT_FALSE(lone.bestMatch(unitAt(10))->runnerUpDistance);
    EXPECT_FALSE(VoiceProfileStore(kFamily, std::make_shared<SystemClock>()).bestMatch(unitAt(0)));

    struct Case
    {
        float d;
        std::optional<float> runnerUp;
        bool tentative;
        bool confident;
    };
    const std::vector<Case> cases = {
        {0.45f, {}, true, false},     {0.40f, {}, false, true},
        {0.35f, 0.42f, true, false},  {0.35f, 0.50f, false, true},
        {0.45f, 0.60f, true, false},  {0.45f, 0.75f, false, true},
        {0.45f, 0.50f, false, false}, {0.55f, {}, false, false},
        {0.55f, 0.90f, false, false}, {std::numeric_limits<float>::quiet_NaN(), {}, false, false},
    };
    for (const Case &c : cases) {
        const VoiceComparison m{QStringLiteral("x"), c.d, c.runnerUp};
        EXPECT_EQ(m.isTentative(), c.tentative) << c.d << " / " << c.runnerUp.value_or(-1);
        EXPECT_EQ(m.isConfident(), c.confident) << c.d << " / " << c.runnerUp.value_or(-1);
    }
}

TEST(VoiceProfileStoreTest, StrengthGrowsWithSamplesAndCloseVoicesPairAsSoundAlikesUnlessKeptApart)
{
    const std::vector<std::pair<int, VoiceStrength>> strengths = {
        {0, VoiceStrength::none}, {1, VoiceStrength::weak},   {2, VoiceStrength::fair},
        {3, VoiceStrength::good}, {4, VoiceStrength::strong}, {7, VoiceStrength::strong},
    };
    for (const auto &[count, strength] : strengths) {
        VoiceProfile p;
        p.embeddings.assign(size_t(count), axis(0));
        EXPECT_EQ(p.strength(), strength) << count;
    }

    Fixture f;
    f.store.remember(QStringLiteral("A"), unitAt(0));
    f.store.remember(QStringLiteral("B"), unitAt(apart(0.399)));
    f.store.remember(QStringLiteral("C"), unitAt(apart(0.399) + apart(0.41) + 1));
    f.store.remember(QStringLiteral("D"), unitAt(-apart(0.2)));
    const auto pairs = f.store.soundAlikePairs();
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[0].first.name + pairs[0].second.name, QStringLiteral("AD"));
    EXPECT_EQ(pairs[1].first.name + pairs[1].second.name, QStringLiteral("AB"));
    // Kept apart from either side, the pair is gone.
    f.store.keepApart(f.store.profile(QStringLiteral("B"))->id, f.store.profile(QStringLiteral("A"))->id);
    ASSERT_EQ(f.store.soundAlikePairs().size(), 1);
}

// The sound-alike pairs against their plain definition: every pair of people of the store's
// family, not kept apart, whose closest two samples (the first distance of the double loop seeding
// it, only a smaller one replacing it) are within kSoundAlike, closest pair first. The people are
// made to reach every way a pair's distance can come about: voices close enough to pair, samples
// a little or far off unit length, a zero sample, NaN samples (first and later), samples of another
// length, more samples than the store keeps, another family's people.
TEST(VoiceProfileStoreTest, SoundAlikePairsAreExactlyThoseOfComparingEveryTwoSamples)
{
    constexpr int kDimension = 73;
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0, 1);
    const auto unit = [](Print p) {
        double norm = 0;
        for (const float x : p)
            norm += double(x) * x;
        for (float &x : p)
            x = float(x / std::sqrt(norm));
        return p;
    };
    const auto near = [&](const Print &centre, float spread) {
        Print p = centre;
        for (float &x : p)
            x += normal(random) * spread;
        return unit(p);
    };
    std::vector<Print> centres;
    for (int c = 0; c < 6; ++c) {
        Print p(kDimension);
        for (float &x : p)
            x = normal(random);
        centres.push_back(unit(p));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();

    QList<VoiceProfile> people;
    for (int i = 0; i < 60; ++i) {
        VoiceProfile p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("P%1").arg(i);
        p.model = kFamily;
        const Print &centre = centres[size_t(i) % centres.size()];
        const int samples = i % 9 + 1;
        for (int s = 0; s < samples; ++s)
            p.embeddings.push_back(near(centre, 0.04f + 0.02f * float(i % 5)));
        switch (i % 12) {
        case 1: // scaled well off unit length: divided by the norms
            for (float &x : p.embeddings.back())
                x *= 1.5f;
            break;
        case 2: // within the unit tolerance: taken as unit length
            for (float &x : p.embeddings.front())
                x *= 1.0004f;
            break;
        case 3:
            p.embeddings.back().assign(kDimension, 0.0f);
            break;
        case 4:
            p.embeddings.front()[5] = nan;
            break;
        case 5:
            p.embeddings.back()[0] = nan;
            break;
        case 6:
            p.embeddings.back().resize(kDimension - 1);
            break;
        case 7:
            for (Print &s : p.embeddings)
                s.resize(kDimension + 1, 0.0f);
            break;
        case 8:
            p.model = QStringLiteral("daloro-logmel-older");
            break;
        case 9:
            p.embeddings.clear();
            break;
        default:
            break;
        }
        people.append(p);
    }
    // A sample shared by two people: 0 apart, unless the pair's first distance is NaN (16's first
    // sample), which stands.
    people[12].embeddings.front() = people[24].embeddings.back();
    people[10].embeddings.front() = people[16].embeddings.back();
    people[20].keptApart = QList<QUuid>{people[26].id, people[32].id};
    people[44].keptApart = QList<QUuid>{people[38].id};

    VoiceProfileStore store{kFamily, std::make_shared<SystemClock>()};
    store.replaceAll(people);

    std::vector<std::tuple<QUuid, QUuid, float>> expected;
    const auto &kept = store.profiles();
    for (qsizetype i = 0; i < kept.size(); ++i) {
        for (qsizetype j = i + 1; j < kept.size(); ++j) {
            const VoiceProfile &a = kept[i];
            const VoiceProfile &b = kept[j];
            if (a.model != kFamily || b.model != kFamily ||
                a.keptApart.value_or(QList<QUuid>()).contains(b.id) ||
                b.keptApart.value_or(QList<QUuid>()).contains(a.id))
                continue;
            std::optional<float> smallest;
            for (const Print &x : a.embeddings)
                for (const Print &y : b.embeddings)
                    if (const float d = VoicePrint::cosineDistance(x, y); !smallest || d < *smallest)
                        smallest = d;
            if (smallest && *smallest <= VoiceProfileStore::kSoundAlike)
                expected.emplace_back(a.id, b.id, *smallest);
        }
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return VoicePrint::distanceLess(std::get<2>(a), std::get<2>(b));
    });
    // The fixture has to pair people in each of the ways above, or this compares little.
    ASSERT_GT(expected.size(), 50u);

    const auto pairs = store.soundAlikePairs();
    ASSERT_EQ(size_t(pairs.size()), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        const auto &[first, second, distance] = expected[k];
        EXPECT_EQ(pairs[qsizetype(k)].first.id, first) << k;
        EXPECT_EQ(pairs[qsizetype(k)].second.id, second) << k;
        // Bit for bit, not merely close.
        EXPECT_EQ(std::bit_cast<quint32>(pairs[qsizetype(k)].distance), std::bit_cast<quint32>(distance))
            << k << ": " << pairs[qsizetype(k)].distance << " against " << distance;
    }
}

TEST(VoiceProfileStoreTest, AddingRenamingMergingAndForgettingPeopleKeepTheirSamplesAndClips)
{
    Fixture f;
    EXPECT_TRUE(f.store.addPerson(QStringLiteral("Anna")));
    EXPECT_FALSE(f.store.addPerson(QStringLiteral("ANNA")));
    EXPECT_FALSE(f.store.addPerson(QStringLiteral("  ")));

    // Renaming to its own name in another case changes the case.
    const QUuid anna = f.store.profile(QStringLiteral("anna"))->id;
    f.store.rename(anna, QStringLiteral("anna"));
    EXPECT_EQ(f.store.profile(QStringLiteral("ANNA"))->name, QStringLiteral("anna"));

    // Renaming onto another saved person merges into them: samples of the earlier one first,
    // newest eight, the later date, the renamed id out of keptApart, the survivor's own clip.
    for (int i = 0; i < 5; ++i)
        f.store.remember(QStringLiteral("Bea"), unitAt(i));
    for (int i = 0; i < 5; ++i)
        f.store.remember(QStringLiteral("anna"), unitAt(50 + i));
    const QUuid bea = f.store.profile(QStringLiteral("bea"))->id;
    f.store.keepApart(anna, bea);
    f.store.keepApart(bea, anna);
    f.store.saveClip(std::vector<float>(1600, 0.1f), QStringLiteral("anna"), true, 16000);
    const QDateTime later = f.store.profile(QStringLiteral("anna"))->updatedAt;
    f.store.rename(anna, QStringLiteral("BEA"));
    ASSERT_EQ(f.store.profiles().size(), 1);
    const VoiceProfile survivor = f.store.profiles()[0];
    EXPECT_EQ(survivor.id, bea);
    EXPECT_EQ(survivor.name, QStringLiteral("Bea"));
    ASSERT_EQ(survivor.embeddings.size(), 8u);
    EXPECT_EQ(survivor.embeddings.front(), unitAt(2));
    EXPECT_EQ(survivor.embeddings.back(), unitAt(54));
    EXPECT_EQ(survivor.updatedAt, later);
    EXPECT_EQ(survivor.keptApart, QList<QUuid>());
    EXPECT_TRUE(f.store.existingClipPath(bea)); // took the renamed person's clip
    EXPECT_FALSE(f.store.existingClipPath(anna));

    // merge into itself or into nobody changes nothing.
    const auto before = f.store.profiles();
    f.store.merge(bea, bea);
    f.store.merge(bea, QUuid::createUuid());
    EXPECT_EQ(f.store.profiles(), before);

    // forget: saved, the clip goes, the names are told.
    QSignalSpy deleted(&f.store, &VoiceProfileStore::deleted);
    EXPECT_TRUE(f.store.forget(QUuid::createUuid()));
    EXPECT_EQ(deleted.size(), 0);
    EXPECT_TRUE(f.store.forget(bea));
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0][0].toStringList(), QStringList{QStringLiteral("Bea")});
    EXPECT_FALSE(f.store.existingClipPath(bea));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(f.file)).array().size(), 0);
}

TEST(VoiceProfileStoreTest, ADeletionThatCannotBeSavedIsReportedAndUndone)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    f.store.remember(QStringLiteral("Bob"), axis(1));
    const QUuid anna = f.store.profile(QStringLiteral("anna"))->id;
    // Once a folder stands where the file should be, every write fails.
    VoiceProfileStore broken(kFamily, std::make_shared<SystemClock>());
    const QString blocked = f.home.filePath(QStringLiteral("blocked/voices.json"));
    broken.use(blocked);
    broken.replaceAll(f.store.profiles());
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    QSignalSpy deleted(&broken, &VoiceProfileStore::deleted);
    EXPECT_FALSE(broken.forget(anna));
    EXPECT_FALSE(broken.forgetAll());
    EXPECT_EQ(broken.profiles(), f.store.profiles());
    EXPECT_EQ(deleted.size(), 0);
}

// A full disk (here a file size limit): each change to the people stays in memory and the store
// says why the file does not hold it, once; the next save that works writes everything and clears
// it, and so does a change of account before the people are dropped.
TEST(VoiceProfileStoreTest, ChangesTheFileCannotTakeAreKeptSaidAndWrittenByTheNextSave)
{
    using Change = std::function<void(VoiceProfileStore &, const QUuid &anna, const QUuid &bob)>;
    const std::pair<const char *, Change> changes[] = {
        {"remember",
         [](VoiceProfileStore &s, auto &, auto &) { s.remember(QStringLiteral("Cleo"), axis(2)); }},
        {"addPerson", [](VoiceProfileStore &s, auto &, auto &) { s.addPerson(QStringLiteral("Dora")); }},
        {"rename", [](VoiceProfileStore &s, auto &anna, auto &) { s.rename(anna, QStringLiteral("Annie")); }},
        {"merge", [](VoiceProfileStore &s, auto &anna, auto &bob) { s.merge(bob, anna); }},
        {"keepApart", [](VoiceProfileStore &s, auto &anna, auto &bob) { s.keepApart(anna, bob); }},
        {"reassign",
         [](VoiceProfileStore &s, auto &, auto &) { s.reassign(QStringLiteral("Anna"), axis(1)); }},
        {"forgetSample",
         [](VoiceProfileStore &s, auto &, auto &) { s.forgetSample(QStringLiteral("Anna"), axis(0)); }},
    };
    const auto onDisk = [](const Fixture &f) {
        VoiceProfileStore reread(kFamily, std::make_shared<SystemClock>());
        reread.use(f.file);
        return reread.profiles();
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        Fixture f;
        f.store.remember(QStringLiteral("Anna"), axis(0));
        f.store.remember(QStringLiteral("Bob"), axis(1));
        const auto saved = f.store.profiles();
        QSignalSpy unsaved(&f.store, &VoiceProfileStore::unsavedChanged);
        {
            test::FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            change(f.store, saved[0].id, saved[1].id);
        }
        EXPECT_NE(f.store.profiles(), saved) << "kept in memory";
        EXPECT_EQ(f.store.unsavedReason(), QStringLiteral("File too large"));
        EXPECT_EQ(unsaved.size(), 1);
        EXPECT_EQ(onDisk(f), saved);

        // The next save writes the whole list, the change that failed with it.
        f.store.remember(QStringLiteral("Zed"), axis(3));
        EXPECT_FALSE(f.store.unsaved());
        EXPECT_EQ(unsaved.size(), 2);
        EXPECT_EQ(onDisk(f), f.store.profiles());
    }

    // Another account: what the file lacks is written before the people go from memory.
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    {
        test::FileSizeLimit full(64);
        f.store.remember(QStringLiteral("Bob"), axis(1));
    }
    ASSERT_TRUE(f.store.unsaved());
    const auto kept = f.store.profiles();
    f.store.use(f.home.filePath(QStringLiteral("other/voices.json")));
    EXPECT_FALSE(f.store.unsaved());
    EXPECT_EQ(onDisk(f), kept);
}

// While the file lacks people it could not take, the store writes them again by itself every
// kUnsavedRetryInterval, without another change: a retry that meets the same full disk is not
// logged again, and the first that works clears the reason and leaves nothing waiting.
TEST(VoiceProfileStoreTest, PeopleTheFileCouldNotTakeAreWrittenByTheRetryOnceThereIsRoom)
{
    test::TempHome home;
    const QString file = home.filePath(QStringLiteral("acct/voices.json"));
    const auto clock = std::make_shared<FakeClock>();
    VoiceProfileStore store(kFamily, clock);
    store.use(file);
    store.remember(QStringLiteral("Anna"), axis(0));
    const auto onDisk = [&file] {
        VoiceProfileStore reread(kFamily, std::make_shared<SystemClock>());
        reread.use(file);
        return reread.profiles();
    };
    const auto saved = onDisk();
    QSignalSpy unsaved(&store, &VoiceProfileStore::unsavedChanged);
    test::LogCapture log;
    {
        test::FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        store.remember(QStringLiteral("Bob"), axis(1));
        ASSERT_EQ(store.unsavedReason(), QStringLiteral("File too large"));
        clock->advance(VoiceProfileStore::kUnsavedRetryInterval * 3);
        clock->advance(VoiceProfileStore::kUnsavedRetryInterval);
        EXPECT_EQ(store.unsavedReason(), QStringLiteral("File too large"));
    }
    EXPECT_EQ(onDisk(), saved);
    EXPECT_EQ(log.lines().filter(QStringLiteral("couldn't save voices")).size(), 1);

    clock->advance(VoiceProfileStore::kUnsavedRetryInterval - std::chrono::seconds(1));
    EXPECT_TRUE(store.unsaved());
    clock->advance(std::chrono::seconds(1));
    EXPECT_FALSE(store.unsaved());
    EXPECT_EQ(unsaved.size(), 2);
    EXPECT_EQ(onDisk(), store.profiles());
    EXPECT_EQ(store.profiles().size(), 2);
    EXPECT_FALSE(clock->nextDeadline().has_value()) << "a retry is left waiting";
}

// Forgetting on a full disk (here a limit of one byte: not even an empty list fits) does what needs
// no room. Forgetting everyone, or the last person, removes the clips and the file (no file loads
// as nobody) and tells who went. Forgetting one of several removes their clip, but their prints stay
// in the file: they stay listed as it holds them, the call says why, and nobody is told they went.
TEST(VoiceProfileStoreTest, ForgettingOnAFullDiskDoesWhatNeedsNoRoom)
{
    const auto withClips = [](Fixture &f, const QStringList &names) {
        for (int i = 0; i < names.size(); ++i) {
            f.store.remember(names[i], axis(i));
            f.store.saveClip(std::vector<float>(1600, 0.1f), names[i], true, 16000);
            ASSERT_TRUE(QFile::exists(f.clip(names[i])));
        }
    };
    {
        SCOPED_TRACE("forget all");
        Fixture f;
        withClips(f, {QStringLiteral("Anna"), QStringLiteral("Bob")});
        QSignalSpy deleted(&f.store, &VoiceProfileStore::deleted);
        {
            test::FileSizeLimit full(1);
            ASSERT_TRUE(full.active());
            EXPECT_TRUE(f.store.forgetAll());
        }
        EXPECT_TRUE(f.store.profiles().isEmpty());
        EXPECT_FALSE(f.store.unsaved());
        EXPECT_FALSE(QFile::exists(f.file));
        EXPECT_FALSE(QFileInfo::exists(*f.store.clipsFolder()));
        ASSERT_EQ(deleted.size(), 1);
        EXPECT_EQ(deleted[0][0].toStringList(), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bob")}));
        VoiceProfileStore reread(kFamily, std::make_shared<SystemClock>());
        reread.use(f.file);
        EXPECT_TRUE(reread.profiles().isEmpty());
    }
    {
        SCOPED_TRACE("forget the last person");
        Fixture f;
        withClips(f, {QStringLiteral("Anna")});
        const QString clip = f.clip(QStringLiteral("Anna"));
        QSignalSpy deleted(&f.store, &VoiceProfileStore::deleted);
        {
            test::FileSizeLimit full(1);
            EXPECT_TRUE(f.store.forget(f.store.profile(QStringLiteral("Anna"))->id));
        }
        EXPECT_TRUE(f.store.profiles().isEmpty());
        EXPECT_FALSE(QFile::exists(f.file));
        EXPECT_FALSE(QFile::exists(clip));
        EXPECT_EQ(deleted.size(), 1);
    }
    {
        SCOPED_TRACE("forget one of two");
        Fixture f;
        withClips(f, {QStringLiteral("Anna"), QStringLiteral("Bob")});
        const auto before = f.store.profiles();
        const QString annaClip = f.clip(QStringLiteral("Anna"));
        const QString bobClip = f.clip(QStringLiteral("Bob"));
        QSignalSpy deleted(&f.store, &VoiceProfileStore::deleted);
        QString why;
        {
            test::FileSizeLimit full(1);
            EXPECT_FALSE(f.store.forget(f.store.profile(QStringLiteral("Anna"))->id, &why));
        }
        EXPECT_EQ(why, QStringLiteral("File too large"));
        EXPECT_FALSE(QFile::exists(annaClip));
        EXPECT_TRUE(QFile::exists(bobClip));
        EXPECT_EQ(f.store.profiles(), before);
        EXPECT_FALSE(f.store.unsaved()) << "memory holds what the file holds";
        EXPECT_EQ(deleted.size(), 0);
        VoiceProfileStore reread(kFamily, std::make_shared<SystemClock>());
        reread.use(f.file);
        EXPECT_EQ(reread.profiles(), before);
    }
}

TEST(VoiceProfileStoreTest, ForgettingEveryoneRemovesALinkedClipsFolderAsALinkOnly)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    const QString outside = f.home.filePath(QStringLiteral("precious"));
    QDir().mkpath(outside);
    writeAll(outside + QStringLiteral("/keep.wav"), "RIFF");
    ASSERT_TRUE(QFile::link(outside, *f.store.clipsFolder()));
    // Clips are not written through the link either.
    f.store.saveClip(std::vector<float>(1600, 0.1f), QStringLiteral("Anna"), true, 16000);
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{QStringLiteral("keep.wav")});
    QSignalSpy deleted(&f.store, &VoiceProfileStore::deleted);
    EXPECT_TRUE(f.store.forgetAll());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.wav")));
    EXPECT_FALSE(QFileInfo(*f.store.clipsFolder()).isSymLink());
    EXPECT_EQ(deleted.size(), 1);
    // With nobody saved it still writes an empty list, and tells nobody.
    EXPECT_TRUE(f.store.forgetAll());
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_EQ(readAll(f.file), QByteArray("[]"));
}

TEST(VoiceProfileStoreTest, NoClipIsDeletedOrMovedThroughALinkedClipsFolder)
{
    // Each way a clip goes: forgetting its person, merging two people (the clip moves), replacing
    // the list without its person.
    const std::pair<const char *, std::function<void(VoiceProfileStore &, const QUuid &, const QUuid &)>>
        cases[] = {
            {"forget",
             [](VoiceProfileStore &s, const QUuid &anna, const QUuid &) { EXPECT_TRUE(s.forget(anna)); }},
            {"merge", [](VoiceProfileStore &s, const QUuid &anna, const QUuid &bob) { s.merge(anna, bob); }},
            {"replaceAll",
             [](VoiceProfileStore &s, const QUuid &anna, const QUuid &) {
                 auto rest = s.profiles();
                 rest.removeIf([&](const VoiceProfile &p) { return p.id == anna; });
                 s.replaceAll(rest);
             }},
        };
    for (const auto &[what, change] : cases) {
        SCOPED_TRACE(what);
        Fixture f;
        f.store.remember(QStringLiteral("Anna"), axis(0));
        f.store.remember(QStringLiteral("Bob"), axis(1));
        const QUuid anna = f.store.profile(QStringLiteral("Anna"))->id;
        const QUuid bob = f.store.profile(QStringLiteral("Bob"))->id;
        // Files of someone else that carry the clips' names, behind the link.
        const QString outside = f.home.filePath(QStringLiteral("precious"));
        ASSERT_TRUE(QDir().mkpath(outside));
        const QString annaName = QFileInfo(f.clip(QStringLiteral("Anna"))).fileName();
        writeAll(outside + u'/' + annaName, "anna");
        ASSERT_TRUE(QFile::link(outside, *f.store.clipsFolder()));
        change(f.store, anna, bob);
        EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{annaName});
        EXPECT_EQ(readAll(outside + u'/' + annaName), QByteArray("anna"));
    }
}

TEST(VoiceProfileStoreTest, CopiesLeftByInterruptedSavesGoAtLoadAndWhenPeopleAreForgotten)
{
    // The copies of voices.json (voice prints) and of clips that a crash during a save left.
    const auto plant = [](const Fixture &f) {
        const QString folder = QFileInfo(f.file).path();
        const QString clips = *f.store.clipsFolder();
        EXPECT_TRUE(QDir().mkpath(clips));
        QStringList planted{folder + QStringLiteral("/.voices.json.7g2k.tmp"),
                            clips + QStringLiteral("/.6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C.wav.z1.tmp")};
        for (const QString &path : planted)
            writeAll(path, "[]");
        return planted;
    };
    const std::pair<const char *, std::function<void(Fixture &)>> cases[] = {
        {"load", [](Fixture &f) { f.store.use(f.file); }},
        {"forget",
         [](Fixture &f) { EXPECT_TRUE(f.store.forget(f.store.profile(QStringLiteral("Anna"))->id)); }},
        {"forgetAll", [](Fixture &f) { EXPECT_TRUE(f.store.forgetAll()); }},
    };
    for (const auto &[what, action] : cases) {
        SCOPED_TRACE(what);
        Fixture f;
        f.store.remember(QStringLiteral("Anna"), axis(0));
        const QString other = QFileInfo(f.file).path() + QStringLiteral("/.other.json.7g2k.tmp");
        writeAll(other, "theirs");
        const QStringList planted = plant(f);
        action(f);
        for (const QString &path : planted)
            EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
        EXPECT_TRUE(QFile::exists(other));
    }
}

TEST(VoiceProfileStoreTest, ReplacingTheListPutsItBackAndDropsClipsOfPeopleItRemoves)
{
    Fixture f;
    f.store.remember(QStringLiteral("Anna"), axis(0));
    const auto before = f.store.profiles();
    QSignalSpy clips(&f.store, &VoiceProfileStore::clipsChangedChanged);
    f.store.replaceAll(before); // equal: nothing written, nothing deleted
    EXPECT_EQ(clips.size(), 0);
    f.store.remember(QStringLiteral("Bob"), axis(1));
    f.store.saveClip(std::vector<float>(1600, 0.1f), QStringLiteral("Bob"), true, 16000);
    const QString bobClip = f.clip(QStringLiteral("Bob"));
    f.store.replaceAll(before);
    EXPECT_EQ(f.store.profiles(), before);
    EXPECT_FALSE(QFile::exists(bobClip));
    VoiceProfileStore reread(kFamily, std::make_shared<SystemClock>());
    reread.use(f.file);
    EXPECT_EQ(reread.profiles(), before);
}
