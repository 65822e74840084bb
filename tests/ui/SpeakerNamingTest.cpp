// The speaker-naming popover's model over the real transcript, saved voices and voice side.

#include "ui/SpeakerNaming.h"
#include "session/VoiceSessionSupport.h"
#include "ui/ThemeColor.h"

#include <QSignalSpy>

namespace daloro::test {
namespace {

using Action = SpeakerNaming::Action;

QStringList names(const QVariantList &rows)
{
    QStringList out;
    for (const QVariant &row : rows)
        out.append(row.toMap().value(QStringLiteral("name")).toString());
    return out;
}

class SpeakerNamingTest : public VoiceSessionTest
{
protected:
    void SetUp() override
    {
        VoiceSessionTest::SetUp();
        startListening();
    }

    std::unique_ptr<SpeakerNaming> open(const Segment &line)
    {
        auto naming = std::make_unique<SpeakerNaming>();
        naming->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        naming->setStore(&transcript);
        naming->setVoices(voices);
        naming->setProfiles(voiceProfiles.get());
        naming->setSettings(appSettings.get());
        naming->setLineId(line.id.toString());
        return naming;
    }

    void name(const QString &label, const QString &person)
    {
        transcript.setSpeakerName(AudioSource::meeting, label, std::nullopt, person, false);
    }
};

// Speaker 1's voice sounds like four saved people; speaker 2 is Dana, speaker 3 was named "anna" by
// hand, speaker 4 is unnamed.
TEST_F(SpeakerNamingTest, TheThreeListsFilterAndLeaveOutNamesAlreadyShown)
{
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {near(p, 0.2, 2)}},
                {QStringLiteral("Bob"), {near(p, 0.45, 3)}},
                {QStringLiteral("Carla"), {print(5)}},
                {QStringLiteral("Dana"), {print(4)}},
                {QStringLiteral("Eve"), {near(p, 0.5, 4)}},
                {QStringLiteral("Evelyn"), {near(p, 0.53, 5)}},
                {QStringLiteral("Evan"), {near(p, 0.54, 1)}}});
    // Speaker 1 is recognised as Anna, and the user said it is not her.
    const Segment line = say(QStringLiteral("1"), p);
    ASSERT_EQ(transcript.speakerNames().value(key(QStringLiteral("1"))), QStringLiteral("Anna"));
    transcript.rejectName(key(QStringLiteral("1")));
    say(QStringLiteral("2"));
    name(QStringLiteral("2"), QStringLiteral("Dana"));
    say(QStringLiteral("3"));
    name(QStringLiteral("3"), QStringLiteral("anna"));
    say(QStringLiteral("4"));
    const auto naming = open(line);
    ASSERT_TRUE(naming->isOpen());

    const struct
    {
        const char *query;
        QStringList soundsLike, inMeeting, saved;
        bool hasChoices;
        bool canSave;
    } cases[] = {
        // Anna (rejected for speaker 1) is left out by the voice side; the limit of three comes
        // before the typed filter, so Evan never shows under "Sounds like", only under "Saved".
        {"", {"Bob", "Eve", "Evelyn"}, {"Dana", "anna", "Speaker 4"}, {}, true, false},
        {"   ", {"Bob", "Eve", "Evelyn"}, {"Dana", "anna", "Speaker 4"}, {}, true, false},
        // The saved Anna is shown above as the meeting's "anna", so not again.
        {"an", {}, {"Dana", "anna"}, {"Evan"}, true, true},
        {"EV", {"Eve", "Evelyn"}, {}, {"Evan"}, true, true},
        {"ÉVE", {"Eve", "Evelyn"}, {}, {}, true, true},
        {"carl", {}, {}, {"Carla"}, true, true},
        {"zz", {}, {}, {}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        naming->setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(names(naming->soundsLike()), c.soundsLike);
        EXPECT_EQ(names(naming->inMeeting()), c.inMeeting);
        EXPECT_EQ(names(naming->savedPeople()), c.saved);
        EXPECT_EQ(naming->hasChoices(), c.hasChoices);
        EXPECT_EQ(naming->canSave(), c.canSave);
        EXPECT_EQ(naming->placeholder(),
                  c.hasChoices ? QStringLiteral("Search or type a new name") : QStringLiteral("Type a name"));
    }
}

TEST_F(SpeakerNamingTest, OnlyAFirstCloseMatchIsHighlightedAndAMeetingSpeakerNamedLikeACandidateIsListedOnce)
{
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {near(p, 0.38, 2)}}, {QStringLiteral("Bob"), {near(p, 0.39, 3)}}});
    const Segment line = say(QStringLiteral("1"), p); // a tie: suggested Anna
    say(QStringLiteral("2"));
    name(QStringLiteral("2"), QStringLiteral("BOB"));
    auto naming = open(line);
    const auto rows = naming->soundsLike();
    ASSERT_EQ(names(rows), (QStringList{QStringLiteral("Anna"), QStringLiteral("Bob")}));
    EXPECT_TRUE(rows[0].toMap()[QStringLiteral("highlighted")].toBool());
    EXPECT_FALSE(rows[1].toMap()[QStringLiteral("highlighted")].toBool());
    EXPECT_TRUE(names(naming->inMeeting()).isEmpty());
    // Bob takes the colour of the meeting's speaker who has his name.
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("lightColor")].value<QColor>(),
              ThemeColor::speakerColor(u"2", AudioSource::meeting).light());

    // Recognition off: no "Sounds like" at all.
    appSettings->setRecognizeVoices(false);
    EXPECT_TRUE(naming->soundsLike().isEmpty());
    EXPECT_EQ(names(naming->inMeeting()), QStringList{QStringLiteral("BOB")});
}

TEST_F(SpeakerNamingTest, TitleScopeAndActionFollowTheSpeakersNameAndLines)
{
    const Segment one = say(QStringLiteral("1"));
    const Segment named = say(QStringLiteral("2"));
    say(QStringLiteral("2"));
    say(QStringLiteral("2"));
    name(QStringLiteral("2"), QStringLiteral("Dana"));
    const Segment suggested = say(QStringLiteral("3"));
    transcript.setSuggestion(key(QStringLiteral("3")), QStringLiteral("Anna"));

    auto single = open(one);
    EXPECT_EQ(single->title(), QStringLiteral("Who's Speaker 1?"));
    EXPECT_FALSE(single->showsScope());
    EXPECT_EQ(single->action(), Action::None);
    EXPECT_TRUE(single->subtitle().startsWith(QStringLiteral("1 line so far · first heard ")));

    // A named speaker with several lines opens on "just this line".
    auto dana = open(named);
    EXPECT_EQ(dana->title(), QStringLiteral("Dana"));
    EXPECT_TRUE(dana->showsScope());
    EXPECT_TRUE(dana->onlyThisLine());
    EXPECT_EQ(dana->allLinesText(), QStringLiteral("All 3 lines"));
    EXPECT_EQ(dana->action(), Action::SomeoneNew);
    EXPECT_EQ(dana->actionText(), QStringLiteral("Someone new"));
    dana->setOnlyThisLine(false);
    EXPECT_EQ(dana->action(), Action::NotThem);
    EXPECT_EQ(dana->actionText(), QStringLiteral("Not Dana"));
    EXPECT_EQ(dana->actionHelp(),
              QStringLiteral("Goes back to a numbered speaker and stops matching this voice to Dana."));

    // A suggestion: never in the title, named without a question mark in the action.
    auto guess = open(suggested);
    EXPECT_EQ(guess->title(), QStringLiteral("Who's Speaker 3?"));
    EXPECT_EQ(guess->actionText(), QStringLiteral("Not Anna"));

    // A name with markup characters is only text here (the views show it plain).
    name(QStringLiteral("1"), QStringLiteral("<b>Zoë</b> & [x](http://a)"));
    EXPECT_EQ(single->title(), QStringLiteral("<b>Zoë</b> & [x](http://a)"));
}

TEST_F(SpeakerNamingTest, EachChoiceIsOneCorrectionWithTheEffectiveScopeAndClosesThePopover)
{
    const Segment first = say(QStringLiteral("1"));
    const Segment second = say(QStringLiteral("1"));
    say(QStringLiteral("2"));
    name(QStringLiteral("1"), QStringLiteral("Dana"));

    {
        auto naming = open(second);
        QSignalSpy applied(naming.get(), &SpeakerNaming::applied);
        naming->setQuery(QStringLiteral("   "));
        naming->save();
        EXPECT_EQ(applied.count(), 0);
        EXPECT_FALSE(voices->lastCorrection());
        // Just this line (the default for a named speaker), the name trimmed.
        naming->setQuery(QStringLiteral("  Zed "));
        naming->save();
        EXPECT_EQ(applied.count(), 1);
        ASSERT_TRUE(voices->lastCorrection());
        EXPECT_EQ(voices->lastCorrection()->outcome,
                  SpeakerCorrection::Outcome::named(QStringLiteral("Zed")));
        EXPECT_EQ(voices->lastCorrection()->lines, 1);
        EXPECT_EQ(transcript.speakerName(AudioSource::meeting, first.speaker), QStringLiteral("Dana"));
    }
    voices->undoLastCorrection();
    {
        // All lines of speaker 1 go to speaker 2.
        auto naming = open(first);
        naming->setOnlyThisLine(false);
        naming->chooseSpeaker(QStringLiteral("2"));
        ASSERT_TRUE(voices->lastCorrection());
        EXPECT_EQ(voices->lastCorrection()->lines, 2);
        EXPECT_EQ(labelsOfLines(),
                  (QList<QString>{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2")}));
    }
    voices->undoLastCorrection();
    {
        auto naming = open(first);
        naming->setOnlyThisLine(false);
        naming->act();
        ASSERT_TRUE(voices->lastCorrection());
        EXPECT_EQ(voices->lastCorrection()->outcome,
                  SpeakerCorrection::Outcome::notThem(QStringLiteral("Dana")));
        EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("1"))));
    }
}

TEST_F(SpeakerNamingTest, WhenItsLineLeavesThePopoverClosesAndAppliesNothing)
{
    const Segment line = say(QStringLiteral("1"));
    auto naming = open(line);
    QSignalSpy changed(naming.get(), &SpeakerNaming::changed);
    naming->setQuery(QStringLiteral("Zed"));
    EXPECT_TRUE(naming->isOpen());
    transcript.reset();
    EXPECT_FALSE(naming->isOpen());
    EXPECT_FALSE(naming->canSave());
    naming->save();
    naming->chooseName(QStringLiteral("Anna"));
    EXPECT_FALSE(voices->lastCorrection());
}

} // namespace
} // namespace daloro::test
