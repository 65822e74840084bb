/*
 * Tests what the subtitle panel shows in place of its lines: the catch-up summary card or the card
 * for a question put to the user. The plain functions in cards:: are checked first with tables and
 * hand-filled stores. SubtitleCardsTest then drives a SubtitleCards over the session's catch-up
 * and asked-you models, whose requests go to the backend emulator; a special answer is scripted
 * before the action that asks for it, and the test then waits for the phase to change.
 * SubtitleCardsViewTest puts the QML panel on top and works through clicks and item lookups.
 */
#include "ui/SubtitleCards.h"
#include "ViewTestSupport.h"
#include "core/CatchUpLengths.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/SessionTestSupport.h"
#include "ui/SubtitleViewModel.h"
#include "ui/ThemeColor.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// The request paths under which the tests script the emulator's answers and count what was sent.
const QString kCatchUp = QStringLiteral("/v1/catch-up");
const QString kReplies = QStringLiteral("/v1/replies");
const QColor kAmber(0xF8, 0xBE, 0x2E);

// Makes a line with a fresh id that is in no store yet. Run 0 is only the default: a test that
// begins a run passes its number, so that a name set for that run reaches the line.
Segment line(const QString &original, std::optional<QString> speaker = QStringLiteral("1"),
             AudioSource source = AudioSource::meeting, qint64 run = 0)
{
    Segment s;
    s.id = QUuid::createUuid();
    s.source = source;
    s.speaker = std::move(speaker);
    s.run = run;
    s.original = original;
    s.timestamp = QDateTime::currentDateTimeUtc();
    return s;
}

// ---- the rules, as tables -------------------------------------------------------------------------

TEST(SubtitleCardRules, TheFooterIsTheNewestLineMicrophoneFirstUnlessItIsTheCardsOwn)
{
    TranscriptStore store{std::make_shared<SystemClock>()};
    EXPECT_FALSE(cards::footerLine(store, std::nullopt));

    Segment last = line(QStringLiteral("Last finished."));
    last.draftTranslation = QStringLiteral("Último.");
    store.append(line(QStringLiteral("First.")));
    store.append(last);
    const QString lastId = DisplayLine::fromSegment(last).id;
    // With "First." in the store as well, the next check also shows that leaving out the newest
    // line does not fall back to the one before it.
    EXPECT_EQ(cards::footerLine(store, std::nullopt)->id, lastId);
    // The asked-you card does not repeat its own line below itself.
    EXPECT_FALSE(cards::footerLine(store, lastId));

    // Live text comes before finished lines, and leaving out the last finished line does not touch
    // it.
    store.setLiveText(QStringLiteral("meeting talks"), std::nullopt, AudioSource::meeting);
    EXPECT_EQ(cards::footerLine(store, lastId)->id, QStringLiteral("live-meeting"));
    // Both sources now have live text, which is what puts the microphone's precedence to the test.
    store.setLiveText(QStringLiteral("I talk"), std::nullopt, AudioSource::me);
    EXPECT_EQ(cards::footerLine(store, std::nullopt)->id, QStringLiteral("live-me"));

    struct Case
    {
        const char *translation;
        const char *original;
        bool live;
        const char *shown;
    };
    // The translation is shown, or the original where the translation is empty. A live line gets
    // "…" after it, so one with no text yet still shows "…" while a finished empty one shows
    // nothing.
    for (const Case &c : std::vector<Case>{{"Hello", "Hola", false, "Hello"},
                                           {"", "Hola", false, "Hola"},
                                           {"Hello", "Hola", true, "Hello…"},
                                           {"", "", true, "…"},
                                           {"", "", false, ""}}) {
        DisplayLine shown;
        shown.translation = QString::fromUtf8(c.translation);
        shown.original = QString::fromUtf8(c.original);
        shown.isLive = c.live;
        EXPECT_EQ(cards::footerText(shown), QString::fromUtf8(c.shown)) << c.translation << "/" << c.original;
    }
}

TEST(SubtitleCardRules, CatchUpSpeakersAreFoundByTheirPromptNamesOnTheNewestLine)
{
    TranscriptStore store{std::make_shared<SystemClock>()};
    store.beginRun();
    const qint64 run = store.run();
    store.append(line(QStringLiteral("old"), QStringLiteral("1"), AudioSource::meeting, run));
    // The microphone's line has no speaker label; it is found as "Me" and takes the colour of its
    // source.
    store.append(line(QStringLiteral("mine"), std::nullopt, AudioSource::me, run));
    store.append(line(QStringLiteral("two"), QStringLiteral("2"), AudioSource::meeting, run));
    // Named after its line was added: the name must reach lines already in the store, so "Yuki" is
    // found and "Speaker 1" no longer is.
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), run, QStringLiteral("Yuki"), false);

    struct Case
    {
        const char *promptName;
        const char *shown;
        QColor color;
    };
    const QColor yuki = ThemeColor::speakerColor(u"1", AudioSource::meeting).dark();
    const QColor two = ThemeColor::speakerColor(u"2", AudioSource::meeting).dark();
    const QColor me = ThemeColor::sourceColor(AudioSource::me).dark();
    for (const Case &c : std::vector<Case>{{"Yuki", "Yuki", yuki},
                                           {"Speaker 2", "Speaker 2", two},
                                           {"Me", "Me", me},
                                           // Named now: the old prompt name matches nothing.
                                           {"Speaker 1", "Speaker 1", Qt::white},
                                           {"Nobody", "Nobody", Qt::white}}) {
        // A name that matches no speaker comes back unchanged, in white, so the point it heads
        // still says who spoke.
        const SpeakerTag tag = cards::tagForPromptName(QString::fromUtf8(c.promptName), store);
        EXPECT_EQ(tag, (SpeakerTag{QString::fromUtf8(c.shown), c.color})) << c.promptName;
    }

    // Data inside the styled texts is escaped; a point without a speaker has no dash.
    EXPECT_EQ(cards::pointText({std::nullopt, QStringLiteral("a <b>bold</b> claim")}, store),
              QStringLiteral("a &lt;b&gt;bold&lt;/b&gt; claim"));
    // The name is bold and in the speaker's colour, the dash stands outside the bold, and the
    // point's ampersand is escaped.
    EXPECT_EQ(cards::pointText({QStringLiteral("Yuki"), QStringLiteral("x & y")}, store),
              QStringLiteral("<b><font color=\"%1\">Yuki</font></b> — x &amp; y").arg(yuki.name()));
    CatchUpSummary summary;
    // No remark for the user means an empty text, not a heading with nothing after it.
    EXPECT_EQ(cards::forYouText(summary, store), QString());
    summary.forYou = QStringLiteral("Can you send the deck?");
    EXPECT_EQ(cards::forYouText(summary, store),
              QStringLiteral("<b><font color=\"#f8be2e\">For you</font></b> — Can you send the deck?"));
    // The author's shown name, in amber rather than their own colour.
    summary.forYouFrom = QStringLiteral("Yuki");
    EXPECT_EQ(cards::forYouText(summary, store),
              QStringLiteral("<b><font color=\"#f8be2e\">Yuki</font></b> — Can you send the deck?"));
}

TEST(SubtitleCardRules, TitlesQuestionsAndReplyDetails)
{
    // One minute drops the number and takes the singular; the other spans keep both number and
    // plural.
    EXPECT_EQ(cards::catchUpTitle(1), QStringLiteral("Last minute"));
    EXPECT_EQ(cards::catchUpTitle(3), QStringLiteral("Last 3 minutes"));
    EXPECT_EQ(cards::catchUpTitle(10), QStringLiteral("Last 10 minutes"));

    struct QuestionCase
    {
        std::optional<QString> draft;
        std::optional<QString> refined;
        const char *question;
    };
    // The refined translation wins, then the draft, then the original. The last row has a draft
    // that is present but empty: it counts as missing, or the card would show a blank question.
    for (const QuestionCase &c :
         std::vector<QuestionCase>{{QStringLiteral("instant"), QStringLiteral("enhanced"), "enhanced"},
                                   {QStringLiteral("instant"), std::nullopt, "instant"},
                                   {std::nullopt, std::nullopt, "¿Puedes?"},
                                   {QString(), std::nullopt, "¿Puedes?"}}) {
        Segment s = line(QStringLiteral("¿Puedes?"));
        s.draftTranslation = c.draft;
        s.refinedTranslation = c.refined;
        EXPECT_EQ(cards::questionText(s), QString::fromUtf8(c.question));
    }

    struct DetailCase
    {
        std::optional<QString> romanization;
        const char *meaning;
        const char *detail;
    };
    // The dot stands only between two parts, so a lone romanization or a lone meaning has none.
    // Both parts are escaped before the italics go round the romanization, so its own angle
    // brackets show as text.
    for (const DetailCase &c :
         std::vector<DetailCase>{{std::nullopt, "Sure", "Sure"},
                                 {std::nullopt, "", ""},
                                 {QStringLiteral("hai"), "", "<i>hai</i>"},
                                 {QStringLiteral("hai"), "Yes", "<i>hai</i> · Yes"},
                                 {QStringLiteral("<x>"), "a&b", "<i>&lt;x&gt;</i> · a&amp;b"}}) {
        const SuggestedReply reply{QStringLiteral("はい"), c.romanization, QString::fromUtf8(c.meaning)};
        EXPECT_EQ(cards::replyDetail(reply), QString::fromUtf8(c.detail));
    }
}

// ---- the view model over the session's assistant, against the backend emulator ------------------

class SubtitleCardsTest : public SessionTest
{
protected:
    // The base sets up the transcript, settings and controller that the cards are built on, so it
    // goes first. The last argument receives the text of a copied reply, kept here in a list for
    // the tests to read.
    void SetUp() override
    {
        SessionTest::SetUp();
        cards = std::make_unique<SubtitleCards>(transcript, *appSettings, controller->catchUp(),
                                                controller->askedYou(), clock,
                                                [this](const QString &text) { copied.append(text); });
    }
    // Takes things down in reverse: the cards were given the controller's two models, so they have
    // to go before it.
    void TearDown() override
    {
        cards.reset();
        controller.reset();
        // Requests and timers the controller's going cancelled end on the next turns of the loop.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // Last, as the turns of the loop above may still run work that uses what the base set up.
        SessionTest::TearDown();
    }

    // Adds a meeting line of speaker 1 in the current run with its refined translation already
    // set, so "Anyone?" is shown as "[es] Anyone?". With toUser the line counts as a question for
    // the user.
    Segment add(const QString &original, bool toUser = false)
    {
        Segment s = line(original, QStringLiteral("1"), AudioSource::meeting, transcript.run());
        s.refinedTranslation = QStringLiteral("[es] ") + original;
        s.status = SegmentStatus::refined();
        s.toUser = toUser;
        transcript.append(s);
        return s;
    }

    // Both references last only as long as the controller, which TearDown() destroys.
    CatchUpModel &catchUp() { return *controller->catchUp(); }
    AskedYouModel &askedYou() { return *controller->askedYou(); }

    std::unique_ptr<SubtitleCards> cards;
    QStringList copied;
};

TEST_F(SubtitleCardsTest, TheCatchUpWinsTheAskedYouCardWaitsUnderItAndALineThatWentShowsNothing)
{
    EXPECT_EQ(cards->content(), SubtitleCards::Content::Lines);
    // The question is followed by another line, so the asked-you card has something to show at its
    // foot.
    const Segment question = add(QStringLiteral("Can you send it?"), true);
    add(QStringLiteral("Anyone?"));

    // The card and its loading phase show at once, before the event loop has run; only the replies
    // have to be waited for.
    askedYou().suggestReplies(question.id);
    EXPECT_EQ(cards->content(), SubtitleCards::Content::AskedYou);
    EXPECT_EQ(cards->askedQuestion(), QStringLiteral("[es] Can you send it?"));
    EXPECT_EQ(cards->askedSpeaker(), QStringLiteral("Speaker 1"));
    EXPECT_EQ(cards->repliesPhase(), SubtitleCards::Phase::Loading);
    // The newest line is another one: it shows at the foot.
    EXPECT_EQ(cards->footerText(), QStringLiteral("[es] Anyone?"));

    // The asked-you model keeps its state meanwhile. The catch-up only takes precedence over it,
    // which is why closing the catch-up is enough to bring the other card back.
    catchUp().start(3);
    EXPECT_EQ(cards->content(), SubtitleCards::Content::CatchUp);
    EXPECT_EQ(cards->catchUpPhase(), SubtitleCards::Phase::Loading);
    EXPECT_EQ(cards->catchUpTitle(), QStringLiteral("Last 3 minutes"));
    ASSERT_TRUE(waitUntil([&] { return cards->catchUpPhase() == SubtitleCards::Phase::Ready; }));
    // The emulator gives one point per line, named by the line's prompt name.
    EXPECT_EQ(cards->catchUpPoints().size(), 2);
    EXPECT_TRUE(cards->hasQuestion());

    // Closing the catch-up brings the asked-you card back.
    cards->closeCatchUp();
    EXPECT_FALSE(catchUp().state());
    EXPECT_EQ(cards->content(), SubtitleCards::Content::AskedYou);

    // A new meeting takes the line away.
    controller->resetTranscript(false);
    EXPECT_EQ(cards->content(), SubtitleCards::Content::Lines);
    EXPECT_FALSE(cards->hasFooter());
}

TEST_F(SubtitleCardsTest, AnsweringTheCatchUpsQuestionOpensItsAskedYouCard)
{
    const Segment question = add(QStringLiteral("Could you review the plan?"), true);
    // One point and a remark, both from "Speaker 1", the name that the question's unnamed speaker
    // goes by. The answer is scripted before startCatchUp(), which sends the request.
    QJsonObject data{
        {QStringLiteral("points"),
         QJsonArray{QJsonObject{{QStringLiteral("speaker"), QStringLiteral("Speaker 1")},
                                {QStringLiteral("text"), QStringLiteral("Asked for a review.")}}}},
        {QStringLiteral("bullets"), QJsonArray()},
        {QStringLiteral("forYou"), QStringLiteral("Review the plan")},
        {QStringLiteral("forYouFrom"), QStringLiteral("Speaker 1")}};
    backend.script(kCatchUp, emu::BackendEmulator::data(data));
    cards->startCatchUp();
    ASSERT_TRUE(waitUntil([&] { return cards->catchUpPhase() == SubtitleCards::Phase::Ready; }));
    const QColor speaker = ThemeColor::speakerColor(u"1", AudioSource::meeting).dark();
    EXPECT_EQ(cards->catchUpPoints(),
              QStringList{QStringLiteral("<b><font color=\"%1\">Speaker 1</font></b> — Asked for a review.")
                              .arg(speaker.name())});
    EXPECT_EQ(cards->forYouText(),
              QStringLiteral("<b><font color=\"#f8be2e\">Speaker 1</font></b> — Review the plan"));

    // One call does two things: it closes the catch-up and opens the asked-you card for the
    // question's line.
    cards->answer();
    EXPECT_FALSE(catchUp().state());
    EXPECT_EQ(cards->content(), SubtitleCards::Content::AskedYou);
    EXPECT_EQ(askedYou().state()->segmentId, question.id);
    // The question is the newest line: no foot line under its own card.
    EXPECT_FALSE(cards->hasFooter());
    ASSERT_TRUE(waitUntil([&] { return cards->repliesPhase() == SubtitleCards::Phase::Ready; }));
    EXPECT_EQ(cards->replies().size(), 2);
    // Live text is a newer line than the card's own, so the foot comes back with it.
    transcript.setLiveText(QStringLiteral("hmm"), std::nullopt, AudioSource::meeting);
    EXPECT_EQ(cards->footerText(), QStringLiteral("hmm…"));

    cards->dismissAskedYou();
    EXPECT_EQ(cards->content(), SubtitleCards::Content::Lines);
}

TEST_F(SubtitleCardsTest, DurationChipsChooseOnlyAnotherSpanAndTheMascotButtonNeedsAFinishedLine)
{
    // Live text alone does not enable the button; translation on the device hides it.
    EXPECT_TRUE(cards->catchUpOffered());
    // Being offered and being usable are separate: the button is there from the start but has
    // nothing to sum up yet.
    EXPECT_FALSE(cards->canCatchUp());
    transcript.setLiveText(QStringLiteral("talking"), std::nullopt, AudioSource::meeting);
    EXPECT_FALSE(cards->canCatchUp());
    add(QStringLiteral("Done."));
    EXPECT_TRUE(cards->canCatchUp());
    appSettings->setOnDeviceOnly(true);
    EXPECT_FALSE(cards->catchUpOffered());
    appSettings->setOnDeviceOnly(false);

    // Held back so that the catch-up stays in its loading state while the chips are pressed.
    backend.script(kCatchUp, emu::Behaviour::hold());
    cards->chooseDuration(5);
    EXPECT_EQ(catchUp().state(), CatchUpState::loading(5));
    // The chosen span is also written to the settings.
    EXPECT_EQ(appSettings->catchUpMinutes(), 5);
    // The first request has to reach the backend before the count below can show that no second
    // one followed it.
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    // The span shown already: nothing, not even a new request.
    cards->chooseDuration(5);
    EXPECT_EQ(backend.requests(kCatchUp).size(), 1);
    // Chosen while the request for 5 minutes is still held, so the new span replaces one that is
    // loading.
    cards->chooseDuration(1);
    EXPECT_EQ(catchUp().state(), CatchUpState::loading(1));
    EXPECT_EQ(cards->catchUpTitle(), QStringLiteral("Last minute"));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return cards->catchUpPhase() == SubtitleCards::Phase::Ready; }));
    // The end of the replaced request must not bring its 5 minutes back.
    EXPECT_EQ(cards->catchUpMinutes(), 1);
}

TEST_F(SubtitleCardsTest, ACopiedReplyIsSaidForASecondAndAHalfFromItsOwnClick)
{
    const Segment question = add(QStringLiteral("Lunch?"), true);
    askedYou().suggestReplies(question.id);
    ASSERT_TRUE(waitUntil([&] { return cards->repliesPhase() == SubtitleCards::Phase::Ready; }));

    // Replies count from 0, so this is the second of the two.
    cards->copyReply(1);
    EXPECT_EQ(copied, QStringList{QStringLiteral("Let me check.")});
    EXPECT_EQ(cards->copiedIndex(), 1);
    // Counted from the first click, chip 0 is clicked at 1.0 s and so keeps the feedback until 2.5
    // s.
    clock->advance(1s);
    // Another chip takes the feedback and keeps it 1.5 s from its own click.
    cards->copyReply(0);
    EXPECT_EQ(cards->copiedIndex(), 0);
    // Now at 1.6 s, past the 1.5 s of the first click, whose end must not clear the feedback of
    // chip 0.
    clock->advance(600ms);
    EXPECT_EQ(cards->copiedIndex(), 0);
    // A second click on the same chip does not extend it.
    cards->copyReply(0);
    // Now at 2.5 s: the feedback ends here although chip 0 was clicked again at 1.6 s. Counted
    // from that click it would have lasted until 3.1 s.
    clock->advance(900ms);
    EXPECT_EQ(cards->copiedIndex(), -1);
    // All three clicks copied their text, the one that did not extend the feedback included.
    EXPECT_EQ(copied.size(), 3);

    // Outside the list: nothing.
    cards->copyReply(7);
    EXPECT_EQ(copied.size(), 3);

    // New chips start without feedback.
    cards->copyReply(1);
    const Segment other = add(QStringLiteral("Dinner?"), true);
    // The feedback is an index into the replies; if it were kept, it would mark a chip of the new
    // question as copied.
    askedYou().suggestReplies(other.id);
    EXPECT_EQ(cards->copiedIndex(), -1);
}

TEST_F(SubtitleCardsTest, WithoutTheAssistantModelsNoCardShows)
{
    // Built with neither model and without a copy callback, over the same transcript and settings
    // as the fixture's cards.
    SubtitleCards none(transcript, *appSettings, nullptr, nullptr, clock);
    const Segment question = add(QStringLiteral("Hello?"), true);
    // The fixture's own models do get something to show, so the empty result below comes from the
    // null models and not from an idle session.
    askedYou().suggestReplies(question.id);
    catchUp().start(3);
    // Both calls must return quietly with no model to act on.
    none.startCatchUp();
    none.answer();
    EXPECT_EQ(none.content(), SubtitleCards::Content::Lines);
    EXPECT_FALSE(none.catchUpOffered());
}

// ---- the cards in the panel, under the software renderer -----------------------------------------

class SubtitleCardsViewTest : public SubtitleCardsTest
{
protected:
    // The panel gets the view model and the cards as initial properties, so both have to exist
    // before it is created.
    void SetUp() override
    {
        SubtitleCardsTest::SetUp();
        viewModel = std::make_unique<SubtitleViewModel>(transcript, *appSettings, *controller, model.get());
        panel = views.window(QStringLiteral("Daloro.Subtitles"), QStringLiteral("SubtitlePanel"),
                             {{QStringLiteral("model"), QVariant::fromValue(viewModel.get())},
                              {QStringLiteral("cards"), QVariant::fromValue(cards.get())}});
        ASSERT_TRUE(panel);
        panel->resize(900, 360);
        panel->show();
    }
    // The window goes first because its bindings read the view model and the cards.
    void TearDown() override
    {
        panel.reset();
        viewModel.reset();
        SubtitleCardsTest::TearDown();
    }

    // isVisible() takes the item's parents into account too, so an item inside a hidden layer does
    // not count as shown.
    bool shows(const char *name) { return item(*panel, QString::fromLatin1(name))->isVisible(); }
    // A layer that leaves fades out first.
    bool hides(const char *name)
    {
        // Polls until the fade is over; a plain check right after the change could still find the
        // layer visible.
        return waitUntil([&] { return !shows(name); });
    }

    // Declared before the panel, so that the QML engine it holds is destroyed after the window.
    ViewHarness views;
    std::unique_ptr<SubtitleViewModel> viewModel;
    WindowPtr panel;
};

TEST_F(SubtitleCardsViewTest, TheCatchUpCardShowsItsSpanPointsAndAnswerAndGivesWayToTheQuestion)
{
    QQuickItem *tovi = item(*panel, "toviButton");
    EXPECT_TRUE(tovi->isVisible());
    EXPECT_FALSE(tovi->isEnabled());
    // The angle brackets are there to show that a line's text is escaped on its way into the card.
    const Segment question = add(QStringLiteral("Could you share the <deck>?"), true);
    add(QStringLiteral("Thanks."));
    ASSERT_TRUE(tovi->isEnabled());

    backend.script(kCatchUp, emu::Behaviour::hold());
    click(tovi);
    ASSERT_TRUE(shows("catchUpLayer"));
    EXPECT_TRUE(hides("linesLayer"));
    EXPECT_TRUE(shows("catchUpLoading"));
    EXPECT_EQ(texts(items(*panel, "catchUpTitle")), QStringList{"Last 3 minutes"});
    // The chip of the span shown is the filled one.
    QList<QQuickItem *> chips = items(*panel, "durationChip");
    ASSERT_EQ(chips.size(), 4);
    // The second chip stands for 3 minutes, the span in the title, and the first for 1 minute.
    EXPECT_EQ(chips[1]->property("selected").toBool(), true);
    EXPECT_EQ(chips[0]->property("selected").toBool(), false);
    // Looks the chips up anew at each call and gives their left edges in the window.
    const auto chipPlaces = [&] {
        QList<qreal> places;
        for (QQuickItem *chip : items(*panel, "durationChip"))
            places.append(chip->mapToScene(QPointF(0, 0)).x());
        return places;
    };
    // Taken under the longer title "Last 3 minutes", to compare with the places under "Last
    // minute" further down.
    const QList<qreal> placesBefore = chipPlaces();

    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !items(*panel, "catchUpPoint").isEmpty(); }));
    EXPECT_FALSE(shows("catchUpLoading"));
    EXPECT_EQ(items(*panel, "catchUpPoint").size(), 2);
    // The line's own markup is shown as text, not applied.
    EXPECT_TRUE(texts(items(*panel, "catchUpPoint")).first().contains(QStringLiteral("&lt;deck&gt;")));
    EXPECT_FALSE(shows("answerButton")); // no remark for the user from the emulator
    // The newest line stays in view at the foot.
    EXPECT_EQ(texts(items(*panel, "footerText")), QStringList{"[es] Thanks."});

    // Another span: loading again for it.
    backend.script(kCatchUp, emu::Behaviour::hold());
    click(items(*panel, "durationChip")[0]);
    EXPECT_EQ(texts(items(*panel, "catchUpTitle")), QStringList{"Last minute"});
    // The shorter title moved no chip: a second click lands on the span it aims at.
    EXPECT_EQ(chipPlaces(), placesBefore);
    EXPECT_TRUE(shows("catchUpLoading"));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return cards->hasQuestion(); }));

    // A remark with the question: "Answer →" opens the asked-you card of that line, with its border.
    QJsonObject data{{QStringLiteral("points"), QJsonArray()},
                     {QStringLiteral("bullets"), QJsonArray()},
                     {QStringLiteral("forYou"), QStringLiteral("Share the deck")}};
    // A summary with a remark and no points: the remark is enough for the answer button to show.
    backend.script(kCatchUp, emu::BackendEmulator::data(data));
    click(items(*panel, "durationChip")[1]);
    ASSERT_TRUE(waitUntil([&] { return shows("answerButton"); }));
    EXPECT_TRUE(items(*panel, "catchUpPoint").isEmpty());
    EXPECT_FALSE(shows("askedBorder"));
    click(item(*panel, "answerButton"));
    EXPECT_TRUE(shows("askedYouLayer"));
    EXPECT_TRUE(shows("askedBorder"));
    EXPECT_TRUE(hides("catchUpLayer"));
    // The line opened is the one marked as put to the user, although "Thanks." came after it.
    EXPECT_EQ(askedYou().state()->segmentId, question.id);
}

// The catch-up's hot key is named in the mascot button's and the card's tooltips only while the
// program holds it; the spans on offer are the ones the settings snap to.
TEST_F(SubtitleCardsViewTest, TheCatchUpHotKeyIsNamedOnlyWhileHeldAndTheSpansAreTheSettingsOnes)
{
    QQuickItem *tovi = item(*panel, "toviButton");
    QQuickItem *close = item(*panel, "catchUpClose");
    const QString mascotHelp = QStringLiteral("Tovi? What was said in the last few minutes");
    EXPECT_EQ(toolTip(tovi), mascotHelp);
    EXPECT_EQ(toolTip(close), QStringLiteral("Close"));
    cards->setCatchUpHotKey(QStringLiteral("Ctrl+Alt+C"));
    EXPECT_EQ(toolTip(tovi), mascotHelp + QStringLiteral(" (Ctrl+Alt+C)"));
    EXPECT_EQ(toolTip(close), QStringLiteral("Close (Ctrl+Alt+C)"));
    // An empty text stands for a hot key that is not held, and takes the brackets away with it.
    cards->setCatchUpHotKey(QString());
    EXPECT_EQ(toolTip(tovi), mascotHelp);

    QList<int> spans;
    // The card is closed here, so the lookup passes false to take in chips that are not shown.
    for (QQuickItem *chip : items(*panel, "durationChip", false))
        spans.append(chip->property("modelData").toInt());
    EXPECT_EQ(spans, QList<int>(kCatchUpLengths.begin(), kCatchUpLengths.end()));
}

TEST_F(SubtitleCardsViewTest, TheAskedYouCardShowsTheQuestionAndCopiesAReplyChip)
{
    Segment question = add(QStringLiteral("¿Puedes enviar el informe?"), true);
    // add() has already stored the line without a note and returned a copy, so this changes the
    // copy only. The transcript is therefore emptied and the copy, which keeps its id, put in.
    question.note = QStringLiteral("A polite request.");
    transcript.reset();
    transcript.append(question);

    // Keeps the replies loading until the checks on the question are done.
    backend.script(kReplies, emu::Behaviour::hold());
    askedYou().suggestReplies(question.id);
    ASSERT_TRUE(shows("askedYouLayer"));
    EXPECT_TRUE(shows("askedBorder"));
    // The lines, which show the same note, fade out.
    EXPECT_TRUE(hides("linesLayer"));
    EXPECT_EQ(texts(items(*panel, "askedSpeaker")), QStringList{"Speaker 1"});
    EXPECT_EQ(texts(items(*panel, "askedQuestion")), QStringList{"[es] ¿Puedes enviar el informe?"});
    EXPECT_EQ(texts(items(*panel, "askedOriginal")), QStringList{"¿Puedes enviar el informe?"});
    EXPECT_EQ(texts(items(*panel, "nuanceNoteText")), QStringList{"A polite request."});
    EXPECT_TRUE(shows("repliesLoading"));
    // Its own line is the newest: no foot.
    EXPECT_TRUE(items(*panel, "cardDivider").isEmpty());

    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !items(*panel, "replyChip").isEmpty(); }));
    EXPECT_EQ(texts(items(*panel, "replyText")), (QStringList{"Yes, of course.", "Let me check."}));
    // Chips sit side by side within the card's width.
    const QList<QQuickItem *> chips = items(*panel, "replyChip");
    // The chips share one top edge, and the second starts to the right of where the first ends, so
    // they neither wrap nor overlap.
    EXPECT_EQ(chips[0]->y(), chips[1]->y());
    EXPECT_GT(chips[1]->x(), chips[0]->x() + chips[0]->width());

    click(chips[1]);
    EXPECT_EQ(copied, QStringList{"Let me check."});
    EXPECT_EQ(items(*panel, "replyCopied").size(), 1);
    // The copied chip shows the feedback in place of its detail, so only the first chip's detail
    // is left.
    EXPECT_EQ(texts(items(*panel, "replyDetail")), QStringList{"Yes, of course."});
    // Exactly the time the feedback lasts: it is gone at 1.5 s, not just after.
    clock->advance(1500ms);
    EXPECT_TRUE(items(*panel, "replyCopied").isEmpty());

    // The setting takes effect on the card that is already open.
    appSettings->setShowOriginal(false);
    EXPECT_TRUE(items(*panel, "askedOriginal").isEmpty());

    // A failure shows in place of the chips; the question stays readable.
    backend.script(kReplies,
                   emu::BackendEmulator::error(500, QStringLiteral("INTERNAL"), QStringLiteral("Broken")));
    Segment next = add(QStringLiteral("¿Y mañana?"), true);
    askedYou().suggestReplies(next.id);
    ASSERT_TRUE(waitUntil([&] { return shows("repliesMessage"); }));
    // Only the start is compared, as the rest depends on how the error is worded.
    EXPECT_TRUE(texts(items(*panel, "repliesMessage"))
                    .first()
                    .startsWith(QStringLiteral("Couldn't suggest replies: ")));
    EXPECT_TRUE(items(*panel, "replyChip").isEmpty());

    click(item(*panel, "askedDismiss"));
    EXPECT_FALSE(askedYou().state());
    EXPECT_TRUE(hides("askedBorder"));
    EXPECT_TRUE(shows("linesLayer"));
}

TEST_F(SubtitleCardsViewTest, WithoutCardsThePanelShowsItsLinesAndNoMascotButton)
{
    // A second panel beside the fixture's own, over the same view model but with the cards
    // property left unset.
    WindowPtr bare = views.window(QStringLiteral("Daloro.Subtitles"), QStringLiteral("SubtitlePanel"),
                                  {{QStringLiteral("model"), QVariant::fromValue(viewModel.get())}});
    ASSERT_TRUE(bare);
    bare->resize(700, 200);
    bare->show();
    const Segment question = add(QStringLiteral("Hello?"), true);
    // The question is open in the model all the same, so the checks below show that this panel
    // stays on its lines.
    askedYou().suggestReplies(question.id);
    EXPECT_TRUE(item(*bare, "linesLayer")->isVisible());
    EXPECT_FALSE(item(*bare, "askedYouLayer")->isVisible());
    EXPECT_FALSE(item(*bare, "toviButton")->isVisible());
}

} // namespace
