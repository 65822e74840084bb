// The Voices page's model over the real saved-voice store: search and orders, the banner, adding
// and renaming, row texts at a fixed now, forgetting and the shared clip player.

#include "ui/VoicesPage.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/SettingsFileFormat.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"
#include "voice/VoiceClipPlayer.h"
#include "voice/VoiceProfileStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;

const QString kFamily = QStringLiteral("voices-page-test");
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

class SilentPlayback final : public ClipPlayback
{
public:
    void stop() override {}
};

// Counts what it was asked to play; each playback stays silent.
class CountingOutput final : public ClipOutput
{
public:
    std::unique_ptr<ClipPlayback> play(VoiceClip) override
    {
        ++plays;
        return std::make_unique<SilentPlayback>();
    }
    int plays = 0;
};

VoicePrint::Print axis(int i)
{
    VoicePrint::Print p(8, 0.0f);
    p[size_t(i)] = 1;
    return p;
}

class VoicesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock->setWallTime(now);
        profiles.use(home.filePath(QStringLiteral("account/voices.json")));
        settings.setRecognizeVoices(true);
    }

    // A person with `samples` samples (all of one voice, `voice`), last heard `ago` before now.
    VoiceProfile person(const QString &name, int samples, std::chrono::seconds ago, int voice = 0)
    {
        VoiceProfile p;
        p.id = QUuid::createUuid();
        p.name = name;
        for (int i = 0; i < samples; ++i)
            p.embeddings.push_back(axis(voice));
        p.model = kFamily;
        p.updatedAt = now.addSecs(-ago.count());
        return p;
    }

    std::unique_ptr<VoicesPage> makePage()
    {
        auto page = std::make_unique<VoicesPage>(&settings, &profiles, output, clock);
        page->setLocale(kEnglish);
        return page;
    }

    // Lets the page's first search of the pairs, run on a worker, end and be taken in.
    static void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    QStringList shown(const VoicesPage &page) const
    {
        QStringList names;
        for (const auto &row : page.people()->rows())
            names.append(row.person.name);
        return names;
    }

    void saveClip(const QString &name)
    {
        profiles.saveClip(std::vector<float>(1600, 0.2f), name, true, 16000);
    }

    TempHome home;
    const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    QSettings file{home.filePath(QStringLiteral("app.ini")), daloro::SettingsFileFormat::format()};
    AppSettings settings{file};
    VoiceProfileStore profiles{kFamily, clock};
    std::shared_ptr<CountingOutput> output = std::make_shared<CountingOutput>();
};

TEST_F(VoicesPageTest, SearchAndTheThreeOrdersAreStableAndSayWhyNothingShows)
{
    // In the store's order (by name), each on a voice of its own so that none sound alike.
    profiles.replaceAll({
        person(QStringLiteral("Åsa"), 3, 3600s, 0),
        person(QStringLiteral("Guest 10"), 2, 60s, 1),
        person(QStringLiteral("guest 2"), 0, 7200s, 2),
        person(QStringLiteral("José"), 1, 60s, 3),
        person(QStringLiteral("Zoë"), 1, 600s, 4),
    });
    auto page = makePage();
    using Order = VoicesPage::Order;
    const struct
    {
        const char *query;
        Order order;
        QStringList names;
        const char *none;
    } cases[] = {
        // Equal times (Guest 10, José) keep the store's order.
        {"", Order::Recent, {"Guest 10", "José", "Zoë", "Åsa", "guest 2"}, ""},
        {"", Order::Alphabetical, {"Åsa", "guest 2", "Guest 10", "José", "Zoë"}, ""},
        // Fewest samples first, then the most recently heard.
        {"", Order::NeedsSamples, {"guest 2", "José", "Zoë", "Guest 10"}, ""},
        {"jose", Order::Recent, {"José"}, ""},
        {"GUEST", Order::Alphabetical, {"guest 2", "Guest 10"}, ""},
        {"asa", Order::Recent, {"Åsa"}, ""},
        // The query as typed: blanks are searched for, not trimmed.
        {" ", Order::Recent, {"Guest 10", "guest 2"}, ""},
        {"xyz ", Order::Recent, {}, "No one matches “xyz ”."},
        {"Åsa", Order::NeedsSamples, {}, "No one matches “Åsa”."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        page->setQuery(QString::fromUtf8(c.query));
        page->setOrder(c.order);
        EXPECT_EQ(shown(*page), c.names);
        if (c.names.isEmpty()) {
            EXPECT_EQ(page->noResultsText(), QString::fromUtf8(c.none));
        }
    }

    profiles.replaceAll({person(QStringLiteral("Ann"), 3, 60s, 0), person(QStringLiteral("Bo"), 5, 60s, 1)});
    page->setQuery(QString());
    page->setOrder(Order::NeedsSamples);
    EXPECT_TRUE(shown(*page).isEmpty());
    EXPECT_EQ(page->noResultsText(), QStringLiteral("Everyone has enough samples."));
    EXPECT_EQ(page->subtitle(), QStringLiteral("2 people. More samples means fewer mix-ups."));
    // English has a singular: the program's translation holds it.
    profiles.replaceAll({person(QStringLiteral("Ann"), 1, 60s, 0)});
    EXPECT_EQ(page->subtitle(), QStringLiteral("1 person. More samples means fewer mix-ups."));
    profiles.replaceAll({});
    EXPECT_FALSE(page->hasPeople());
    EXPECT_EQ(page->subtitle(), QStringLiteral("Name a speaker in a transcript to save their voice."));
}

TEST_F(VoicesPageTest, TheBannerLeadsWithTheBetterKnownVoiceMergesEitherWayAndHidesWithRecognitionOff)
{
    const auto anna = person(QStringLiteral("Anna"), 2, 60s, 0);
    const auto annie = person(QStringLiteral("Annie"), 6, 60s, 0);
    const auto bob = person(QStringLiteral("Bob"), 3, 60s, 1);
    const auto bobby = person(QStringLiteral("Bobby"), 3, 60s, 1);
    profiles.replaceAll({anna, annie, bob, bobby});
    auto page = makePage();
    settle();
    ASSERT_TRUE(page->bannerShown());
    // Which pair comes first is the store's; within it, more samples lead, equal counts keep order.
    if (page->leadName() == QStringLiteral("Annie")) {
        EXPECT_EQ(page->bannerTitle(), QStringLiteral("Annie and Anna sound alike"));
        EXPECT_EQ(page->bannerDetail(),
                  QStringLiteral("Same person? Merging keeps 8 samples under one name."));
    } else {
        EXPECT_EQ(page->bannerTitle(), QStringLiteral("Bob and Bobby sound alike"));
        EXPECT_EQ(page->bannerDetail(),
                  QStringLiteral("Same person? Merging keeps 6 samples under one name."));
    }

    settings.setRecognizeVoices(false);
    EXPECT_FALSE(page->bannerShown());
    settings.setRecognizeVoices(true);
    ASSERT_TRUE(page->bannerShown());

    // Keeping the lead's name merges the partner into the lead; the next pair follows.
    const QString firstLead = page->leadName();
    page->mergePair(true);
    EXPECT_TRUE(profiles.profile(firstLead));
    EXPECT_EQ(profiles.profiles().size(), 3);
    ASSERT_TRUE(page->bannerShown());
    // The partner's name this time: the lead goes, the partner keeps id and name.
    const QString secondLead = page->leadName();
    const QString secondPartner = page->partnerName();
    const QUuid partnerId = profiles.profile(secondPartner)->id;
    page->mergePair(false);
    EXPECT_FALSE(profiles.profile(secondLead));
    EXPECT_EQ(profiles.profile(secondPartner)->id, partnerId);
    EXPECT_FALSE(page->bannerShown());

    // "Keep both": only the lead records the partner, and the pair is not offered again.
    const auto cleo = person(QStringLiteral("Cleo"), 2, 60s, 5);
    const auto clio = person(QStringLiteral("Clio"), 1, 60s, 5);
    profiles.replaceAll({cleo, clio});
    ASSERT_EQ(page->leadName(), QStringLiteral("Cleo"));
    page->keepBoth();
    EXPECT_EQ(profiles.profile(QStringLiteral("Cleo"))->keptApart, QList<QUuid>{clio.id});
    EXPECT_FALSE(profiles.profile(QStringLiteral("Clio"))->keptApart);
    EXPECT_FALSE(page->bannerShown());
}

// The page's first search of the pairs (and of the names' scripts) ends after it is made, away
// from its first frame; a change made while it runs searches again at once, and the worker's
// older answer never replaces that.
TEST_F(VoicesPageTest, TheFirstPairSearchEndsAfterThePageIsMadeAndLosesToALaterChange)
{
    profiles.replaceAll(
        {person(QStringLiteral("Anna"), 2, 60s, 0), person(QStringLiteral("Annie"), 3, 60s, 0)});
    auto page = makePage();
    EXPECT_FALSE(page->bannerShown());
    EXPECT_EQ(page->fontSamples(), QString());
    settle();
    EXPECT_EQ(page->leadName(), QStringLiteral("Annie"));
    EXPECT_EQ(page->fontSamples(), QStringLiteral("A"));

    // Consent withdrawn while the search runs: no banner when it ends.
    auto withdrawn = makePage();
    settings.setRecognizeVoices(false);
    settle();
    EXPECT_FALSE(withdrawn->bannerShown());
    settings.setRecognizeVoices(true);

    // Other people while it runs: the banner and the scripts are theirs.
    auto changed = makePage();
    profiles.replaceAll(
        {person(QStringLiteral("田中"), 2, 60s, 1), person(QStringLiteral("佐藤"), 1, 60s, 1)});
    settle();
    EXPECT_EQ(changed->leadName(), QStringLiteral("田中"));
    EXPECT_EQ(changed->fontSamples(), QStringLiteral("田"));
}

TEST(VoiceScriptSamples, OneCharacterOfEachScriptInTheOrderMet)
{
    const struct
    {
        QStringList names;
        QString samples;
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral("José 2"), QStringLiteral("Guest 10")}, QStringLiteral("J")},
        {{QStringLiteral("Anna"), QStringLiteral("田中 太郎"), QStringLiteral("Олег"), QStringLiteral("سارة"),
          QStringLiteral("たなか"), QStringLiteral("Zoë")},
         QStringLiteral("A田Оسた")},
        // A character outside the first plane is one sample, both halves.
        {{QStringLiteral("𠮷野"), QStringLiteral("田中")}, QStringLiteral("𠮷")},
        {{QStringLiteral("- 1 ·")}, QString()},
    };
    for (const auto &c : cases) {
        QList<VoiceProfile> people;
        for (const QString &name : c.names) {
            VoiceProfile p;
            p.name = name;
            people.append(p);
        }
        EXPECT_EQ(voices::scriptSamples(people), c.samples) << qPrintable(c.names.join(u','));
    }
}

TEST_F(VoicesPageTest, AddAndRenameFollowTheStoresNameRules)
{
    profiles.replaceAll(
        {person(QStringLiteral("Anna"), 1, 60s, 0), person(QStringLiteral("Bob"), 1, 60s, 1)});
    auto page = makePage();
    const QString usual =
        QStringLiteral("You can pick them by name right away. Naming them in a meeting saves their voice.");
    const struct
    {
        const char *name;
        const char *hint;
        bool canAdd;
    } adds[] = {
        {"", nullptr, false},
        {"   ", nullptr, false},
        {"  ANNA ", "Anna is already saved.", false},
        {" Cleo ", nullptr, true},
    };
    for (const auto &a : adds) {
        SCOPED_TRACE(a.name);
        const QString name = QString::fromUtf8(a.name);
        EXPECT_EQ(page->addHint(name), a.hint ? QString::fromUtf8(a.hint) : usual);
        EXPECT_EQ(page->canAdd(name), a.canAdd);
    }
    EXPECT_FALSE(page->add(QStringLiteral("  ANNA ")));
    EXPECT_TRUE(page->add(QStringLiteral(" Cleo ")));
    EXPECT_TRUE(profiles.profile(QStringLiteral("Cleo")));
    EXPECT_EQ(profiles.profile(QStringLiteral("Cleo"))->name, QStringLiteral("Cleo"));

    const QString bob = VoiceProfile::idText(profiles.profile(QStringLiteral("Bob"))->id);
    EXPECT_EQ(page->renameButton(bob, QStringLiteral("Bob")), QStringLiteral("Save"));
    EXPECT_TRUE(page->renameCaption(bob, QStringLiteral("Bob")).isEmpty());
    EXPECT_FALSE(page->canRename(QStringLiteral("  ")));
    EXPECT_EQ(page->renameCaption(bob, QStringLiteral("anna")),
              QStringLiteral("Anna already has a saved voice. Saving merges them into one person."));
    EXPECT_EQ(page->renameButton(bob, QStringLiteral("anna")), QStringLiteral("Merge"));
    page->rename(bob, QStringLiteral("anna"));
    EXPECT_FALSE(profiles.profile(QStringLiteral("Bob")));
    EXPECT_EQ(profiles.profile(QStringLiteral("Anna"))->embeddings.size(), 2u);

    // Merge targets are built on opening: everyone else, in the store's order.
    const QString anna = VoiceProfile::idText(profiles.profile(QStringLiteral("Anna"))->id);
    const auto targets = page->mergeTargets(anna);
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets[0].toMap()[QStringLiteral("name")], QStringLiteral("Cleo"));
}

TEST_F(VoicesPageTest, RowTextsAtAFixedNow)
{
    const struct
    {
        int samples;
        std::chrono::seconds ago;
        const char *subtitle;
        VoiceStrength strength;
        const char *label;
    } rows[] = {
        {0, 60s, "No samples yet", VoiceStrength::none, "Needs a sample"},
        {1, 59s, "1 sample · heard just now", VoiceStrength::weak, "Weak"},
        {2, -3600s, "2 samples · heard just now", VoiceStrength::fair, "Fair"},
        {3, 60s, "3 samples · heard 1 minute ago", VoiceStrength::good, "Good"},
        {7, 16h, "7 samples · heard 16 hours ago", VoiceStrength::strong, "Strong"},
        {8, 24h, "8 samples · heard yesterday", VoiceStrength::strong, "Strong"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.subtitle);
        const auto p = person(QStringLiteral("P"), r.samples, r.ago);
        EXPECT_EQ(voices::rowSubtitle(p, now, kEnglish), QString::fromUtf8(r.subtitle));
        EXPECT_EQ(p.strength(), r.strength);
        EXPECT_EQ(voices::strengthLabel(p.strength()), QString::fromUtf8(r.label));
    }
}

TEST_F(VoicesPageTest, ClipsPlayOneAtATimeAndForgettingStopsOnlyThatPersonsClip)
{
    profiles.replaceAll({person(QStringLiteral("Anna"), 1, 60s, 0), person(QStringLiteral("Bob"), 1, 60s, 1),
                         person(QStringLiteral("Cleo"), 1, 60s, 2)});
    saveClip(QStringLiteral("Anna"));
    saveClip(QStringLiteral("Bob"));
    auto page = makePage();
    const auto id = [&](const char *name) {
        return VoiceProfile::idText(profiles.profile(QString::fromUtf8(name))->id);
    };
    QList<bool> clips;
    for (const auto &row : page->people()->rows())
        clips.append(row.hasClip);
    EXPECT_EQ(clips, (QList<bool>{true, true, false}));

    page->togglePlay(id("Cleo")); // no clip: nothing
    EXPECT_EQ(output->plays, 0);
    page->togglePlay(id("Anna"));
    EXPECT_EQ(page->playingId(), id("Anna"));
    page->togglePlay(id("Bob"));
    EXPECT_EQ(page->playingId(), id("Bob"));

    // Forgetting someone else leaves Bob playing; forgetting Bob stops him.
    EXPECT_TRUE(page->forget(id("Anna")));
    EXPECT_EQ(page->playingId(), id("Bob"));
    EXPECT_TRUE(page->forget(id("Bob")));
    EXPECT_TRUE(page->playingId().isEmpty());
    EXPECT_EQ(shown(*page), QStringList{QStringLiteral("Cleo")});

    // Hiding the page and another account stop playback too.
    saveClip(QStringLiteral("Cleo"));
    page->togglePlay(id("Cleo"));
    EXPECT_FALSE(page->playingId().isEmpty());
    page->stopPlayback();
    EXPECT_TRUE(page->playingId().isEmpty());
    page->togglePlay(id("Cleo"));
    profiles.use(home.filePath(QStringLiteral("other/voices.json")));
    EXPECT_TRUE(page->playingId().isEmpty());
}

// A forget that cannot be written keeps everyone listed and says so in one line.
TEST_F(VoicesPageTest, AForgetThatCannotBeWrittenKeepsThePeopleAndSaysSo)
{
    const QString blocked = home.filePath(QStringLiteral("blocked/voices.json"));
    profiles.use(blocked);
    profiles.replaceAll(
        {person(QStringLiteral("Anna"), 1, 60s, 0), person(QStringLiteral("Bob"), 1, 60s, 1)});
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    auto page = makePage();
    const QString anna = VoiceProfile::idText(profiles.profile(QStringLiteral("Anna"))->id);

    EXPECT_FALSE(page->forget(anna));
    EXPECT_EQ(page->forgetError(),
              QStringLiteral("Couldn't remove the voice prints of Anna: voices.json is "
                             "not a regular file or folder. Their voice clip is deleted."));
    EXPECT_EQ(shown(*page).size(), 2);
    page->clearForgetError();
    EXPECT_FALSE(page->forgetAll());
    EXPECT_EQ(page->forgetError(),
              QStringLiteral("Couldn't remove the saved voice prints: voices.json is not a "
                             "regular file or folder. The voice clips are deleted."));
    EXPECT_EQ(shown(*page).size(), 2);
    EXPECT_TRUE(page->hasPeople());
}

// On a full disk (here a file size limit) the page says in one line that the saved voices could
// not be written, and why, until a save works. Forgetting one person then removes their clip but
// not their prints: they stay listed, and the page says so.
TEST_F(VoicesPageTest, AFullDiskIsSaidAndAForgetThatCannotBeWrittenKeepsThePrints)
{
    profiles.replaceAll(
        {person(QStringLiteral("Anna"), 1, 60s, 0), person(QStringLiteral("Bob"), 1, 60s, 1)});
    saveClip(QStringLiteral("Anna"));
    const QUuid anna = profiles.profile(QStringLiteral("Anna"))->id;
    auto page = makePage();
    QSignalSpy unsaved(page.get(), &VoicesPage::unsavedChanged);
    EXPECT_EQ(page->unsavedNote(), QString());
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        EXPECT_TRUE(page->add(QStringLiteral("Cleo")));
        EXPECT_EQ(page->unsavedNote(), QStringLiteral("Couldn't save your voices: File too large."));
        EXPECT_EQ(unsaved.size(), 1);

        EXPECT_FALSE(page->forget(VoiceProfile::idText(anna)));
        EXPECT_EQ(page->forgetError(), QStringLiteral("Couldn't remove the voice prints of Anna: File too "
                                                      "large. Their voice clip is deleted."));
        EXPECT_EQ(shown(*page).size(), 3);
        EXPECT_FALSE(profiles.existingClipPath(anna));
        EXPECT_EQ(page->unsavedNote(), QStringLiteral("Couldn't save your voices: File too large."))
            << "Cleo is still not saved";
    }
    EXPECT_TRUE(page->add(QStringLiteral("Dora")));
    EXPECT_EQ(page->unsavedNote(), QString());
    VoiceProfileStore reread(kFamily, clock);
    reread.use(*profiles.filePath());
    EXPECT_EQ(reread.profiles().size(), 4);
}

// The page's line about a full disk goes by itself once there is room: the saved voices retry
// their write, with no change from the page.
TEST_F(VoicesPageTest, TheFullDiskLineGoesByItselfOnceThereIsRoom)
{
    profiles.replaceAll({person(QStringLiteral("Anna"), 1, 60s, 0)});
    auto page = makePage();
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        EXPECT_TRUE(page->add(QStringLiteral("Cleo")));
        EXPECT_EQ(page->unsavedNote(), QStringLiteral("Couldn't save your voices: File too large."));
    }
    clock->advance(VoiceProfileStore::kUnsavedRetryInterval);
    EXPECT_EQ(page->unsavedNote(), QString());
    VoiceProfileStore reread(kFamily, clock);
    reread.use(*profiles.filePath());
    EXPECT_EQ(reread.profiles().size(), 2);
}

} // namespace
} // namespace daloro::test
