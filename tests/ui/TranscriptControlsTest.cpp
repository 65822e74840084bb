/*
 * Drives the models behind the transcript window's controls: the meeting's capsule and commands,
 * the export, the language menu and the reply box. The fixture supplies the shared objects, among
 * them the settings, the session controller, the transcript and a clock that the tests move by
 * hand. Requests to the window end up in commands.asked, and the file dialog's reply is set
 * beforehand in dialogs->answer, so a test acts on a model and then reads what was recorded,
 * stored or shown. Results that arrive later are awaited with waitUntil, while rules that hold at
 * once are checked directly.
 */
#include "ui/TranscriptControls.h"

#include "assistant/ReadAloud.h"
#include "session/ComposerModel.h"
#include "session/SessionTestSupport.h"
#include "ui/LanguageMenuModel.h"
#include "ui/ReplyBoxModel.h"
#include "ui/WindowCommands.h"

#include "ControlsTestSupport.h"
#include "support/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

using TranscriptControlsTest = ControlsTest;

// Follows one meeting from start through pause to stop. Ticking and moving time are separate
// things: a paused meeting still ticks, but its text stays the same, and ticking ends with the
// stop.
TEST_F(TranscriptControlsTest, TheTimeTicksOnlyWhileAMeetingRunsAndStandsStillWhilePaused)
{
    EXPECT_EQ(controls->capsule(), TranscriptControls::Capsule::Start);
    EXPECT_FALSE(controls->ticking());
    EXPECT_EQ(controls->elapsedText(), QStringLiteral("00:00"));

    startListening();
    EXPECT_EQ(controls->capsule(), TranscriptControls::Capsule::Listening);
    EXPECT_TRUE(controls->ticking());
    clock->advance(65s);
    QSignalSpy repainted(controls.get(), &TranscriptControls::elapsedTextChanged);
    // 65 seconds read as 01:05. The text follows with a tick after the clock has moved, so it is
    // awaited rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return controls->elapsedText() == QStringLiteral("01:05"); }, 3s));
    // Only the text changes with a tick; the controls' rules are not announced again.
    QSignalSpy rules(controls.get(), &TranscriptControls::rulesChanged);
    // The rules spy is created after the meeting has started, so it counts just what this one
    // further second announces.
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return controls->elapsedText() == QStringLiteral("01:06"); }, 3s));
    EXPECT_EQ(rules.count(), 0);

    run(controller->pause());
    EXPECT_EQ(controls->capsule(), TranscriptControls::Capsule::Paused);
    EXPECT_TRUE(controls->ticking());
    const QString paused = controls->elapsedText();
    // Thirty ticks come and go on the clock; the time stands still.
    clock->advance(30s);
    // Looks for a wait that ends one tick from now, which shows that the ticking carried on after
    // the jump, before the text is compared with the one read at the pause.
    EXPECT_TRUE(clock->waitsUntil(clock->now() + TranscriptControls::kTick));
    EXPECT_EQ(controls->elapsedText(), paused);

    run(controller->stop());
    EXPECT_FALSE(controls->ticking());
    EXPECT_EQ(controls->capsule(), TranscriptControls::Capsule::Start);
}

TEST_F(TranscriptControlsTest, StopHidesTheSubtitlesBeforeItStopsAndTheSourcesWaitForIt)
{
    controls->stop(); // nothing runs: nothing to stop
    EXPECT_TRUE(commands.asked.isEmpty());
    // With no meeting running the toggle reaches the settings, which gives the later attempt
    // during the meeting a value to leave untouched.
    controls->setCaptureMic(true);
    EXPECT_TRUE(appSettings->captureMic());

    startListening(true, true);
    EXPECT_FALSE(controls->sourcesEnabled());
    controls->setCaptureMic(false); // a toggle that slipped through changes nothing mid-meeting
    EXPECT_TRUE(appSettings->captureMic());
    controls->stop();
    // The order is held in the text of this single entry: the subtitles were already down when the
    // stop was asked for. Two separate checks after the call could not tell which came first.
    EXPECT_EQ(commands.asked, QStringList{QStringLiteral("stop, subtitles down")});
    EXPECT_FALSE(commands.visible);
}

// The controls keep in step with a visibility they did not change themselves. At least one
// announcement is required, so repeated ones are accepted.
TEST_F(TranscriptControlsTest, TheSubtitlesCommandFollowsAVisibilityChangedElsewhere)
{
    QSignalSpy changed(controls.get(), &TranscriptControls::commandsChanged);
    EXPECT_EQ(controls->subtitlesMenuTitle(), QStringLiteral("Hide Subtitles"));
    // The hot key hides the panel: the button and the menu follow.
    commands.setVisible(false);
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(controls->subtitlesVisible());
    EXPECT_EQ(controls->subtitlesMenuTitle(), QStringLiteral("Show Subtitles"));
    controls->toggleSubtitles();
    EXPECT_TRUE(commands.visible);
}

TEST_F(TranscriptControlsTest, MenuCommandsAndTheUpdateCheckOnlyWithAFeed)
{
    // Without a feed this call asks for nothing, which is why "updates" stands once in the list
    // below although the check is called twice.
    controls->checkForUpdates();
    EXPECT_FALSE(controls->checksForUpdates());
    commands.feed = true;
    // The flag is set directly on the commands object, so the change has to be announced by hand.
    Q_EMIT commands.changed();
    EXPECT_TRUE(controls->checksForUpdates());
    controls->checkForUpdates();
    controls->signInOrOut();
    // No change is announced here, yet the next call asks to sign in: signInOrOut goes by the
    // state at the moment it is called.
    commands.signedInValue = false;
    controls->signInOrOut();
    controls->openHistory();
    controls->openSettings();
    controls->contactSupport();
    controls->openHelp();
    controls->quit();
    // The whole list is compared, so the order of the calls counts and an extra request fails too.
    // Support and help are recorded by the scheme of what they open.
    EXPECT_EQ(commands.asked,
              (QStringList{QStringLiteral("updates"), QStringLiteral("sign out"), QStringLiteral("sign in"),
                           QStringLiteral("open history"), QStringLiteral("open settings"),
                           QStringLiteral("mailto"), QStringLiteral("https"), QStringLiteral("quit")}));
    EXPECT_EQ(controls->exportTitle(TranscriptControls::ExportFormat::Markdown),
              QStringLiteral("Export as Markdown…"));
    EXPECT_EQ(controls->exportTitle(TranscriptControls::ExportFormat::PlainText),
              QStringLiteral("Export as Plain Text…"));
}

TEST_F(TranscriptControlsTest, ExportTakesTheSavedMeetingShownElseEveryLiveLine)
{
    EXPECT_FALSE(controls->canExport());
    addLine(QStringLiteral("Live one."));
    addLine(QStringLiteral("Live two."));
    EXPECT_TRUE(controls->canExport());

    // Fixes today's date, which the suggested file name below is built from.
    clock->setWallTime(QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00Z"), Qt::ISODate));
    // The dialog's answer decides where the file goes, while the suggested name is only a
    // proposal: the text lands in live.md although "Meeting 2026-12-14.md" was offered.
    dialogs->answer = home.filePath(QStringLiteral("live.md"));
    EXPECT_EQ(runTask(controls->exportShownTask(TranscriptExporter::Format::markdown)), SaveOutcome::saved);
    const QString live = read(home.filePath(QStringLiteral("live.md")));
    EXPECT_TRUE(live.contains(QStringLiteral("Live one."))) << live.toStdString();
    EXPECT_TRUE(live.contains(QStringLiteral("Live two.")));
    // Never listened: the file is named by today's date.
    EXPECT_EQ(dialogs->asked.last().suggestedName, QStringLiteral("Meeting 2026-12-14.md"));

    // A saved meeting shown is exported from its own lines and named by its own start.
    SavedMeeting saved;
    saved.id = QUuid::createUuid();
    saved.start = QDateTime::fromString(QStringLiteral("2026-10-06T14:00:00Z"), Qt::ISODate);
    saved.end = saved.start.addSecs(600);
    saved.lines.append({saved.start, AudioSource::meeting, QStringLiteral("Ana"),
                        QStringLiteral("Saved line."), QStringLiteral("Línea guardada."), std::nullopt, false,
                        false, std::nullopt});
    // Showing a saved meeting leaves the live lines in the transcript, so the export has to
    // choose; the check for "Live one." below proves that the two are not mixed.
    commands.selected = saved;
    Q_EMIT commands.changed();
    dialogs->answer = home.filePath(QStringLiteral("saved.txt"));
    EXPECT_EQ(runTask(controls->exportShownTask(TranscriptExporter::Format::plainText)), SaveOutcome::saved);
    const QString text = read(home.filePath(QStringLiteral("saved.txt")));
    EXPECT_TRUE(text.contains(QStringLiteral("Saved line."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ana")));
    EXPECT_FALSE(text.contains(QStringLiteral("Live one.")));
    EXPECT_EQ(dialogs->asked.last().suggestedName, QStringLiteral("Meeting 2026-10-06.txt"));
    EXPECT_EQ(dialogs->asked.last().nameFilter, QStringLiteral("Plain text (*.txt)"));

    // Cancelled: nothing is written.
    dialogs->answer = std::nullopt;
    EXPECT_EQ(runTask(controls->exportShownTask(TranscriptExporter::Format::plainText)),
              SaveOutcome::cancelled);
    // A cancelled dialog ends the export as well, so the flag is down again.
    EXPECT_FALSE(controls->exporting());
}

TEST_F(TranscriptControlsTest, LanguagePicksSwapAndTheChecksAreReadAgain)
{
    LanguageMenuModel menu(*appSettings);
    // The fixture's pair: English → Spanish.
    EXPECT_EQ(menu.sourceIndex(), 1);
    EXPECT_EQ(menu.targetIndex(), 4);
    EXPECT_EQ(menu.languageNames().size(), 9);
    EXPECT_EQ(menu.languageNames().first(), QStringLiteral("Japanese"));
    EXPECT_EQ(menu.pair()->sourceName(), QStringLiteral("English"));
    EXPECT_EQ(menu.pair()->targetName(), QStringLiteral("Español"));

    // Each case starts from the pair the one before it left, so their order matters; source and
    // target are the pair expected after the pick. From English → Spanish, the swap gives Spanish
    // → English. Picking English as the source, which is the target by then, swaps back instead of
    // leaving one language on both sides.
    const struct
    {
        const char *name;
        std::function<void()> pick;
        MeetingLanguage source, target;
    } cases[] = {
        {"swap", [&] { menu.swap(); }, MeetingLanguage::spanish, MeetingLanguage::english},
        {"the translation language as the meeting's swaps", [&] { menu.pickSource(1); },
         MeetingLanguage::english, MeetingLanguage::spanish},
        {"the meeting language as the translation swaps", [&] { menu.pickTarget(1); },
         MeetingLanguage::spanish, MeetingLanguage::english},
        {"another language changes one list", [&] { menu.pickTarget(6); }, MeetingLanguage::spanish,
         MeetingLanguage::german},
        {"the chosen one again changes nothing", [&] { menu.pickSource(4); }, MeetingLanguage::spanish,
         MeetingLanguage::german},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case counts that pick alone. The last case changes no language and
        // must still announce, so that the menu's checks are read again.
        QSignalSpy reread(&menu, &LanguageMenuModel::languagesChanged);
        c.pick();
        EXPECT_GE(reread.count(), 1);
        EXPECT_EQ(appSettings->sourceLanguage(), c.source);
        EXPECT_EQ(appSettings->targetLanguage(), c.target);
        EXPECT_EQ(menu.sourceIndex(), int(c.source));
        EXPECT_EQ(menu.targetIndex(), int(c.target));
    }
    // The settings file holds language codes, not the indexes the menu works with.
    EXPECT_EQ(settingsFile->value(QStringLiteral("sourceLanguage")).toString(), QStringLiteral("es"));
    EXPECT_EQ(settingsFile->value(QStringLiteral("targetLanguage")).toString(), QStringLiteral("de"));
}

TEST_F(TranscriptControlsTest, TheReplyBoxSendsOnlyWhatCanBeSentAndTheCardOffersItsActions)
{
    // The factory yields no player, and reading aloud is still offered further down: the offer
    // depends on the box having been given a ReadAloud. The box uses this object and the copied
    // list, so both are declared before it and outlive it.
    ReadAloud readAloud([] { return std::unique_ptr<SpeechPlayer>(); });
    QStringList copied;
    ReplyBoxModel box(*controller->composer(), *appSettings, &readAloud, clock,
                      [&](const QString &text) { copied.append(text); });

    // English meeting, Spanish-speaking user: the meeting language leads, bold, escaped.
    EXPECT_EQ(box.header(),
              QStringLiteral("<b>Reply in English</b> — type in Spanish, read it out or paste it in chat"));
    EXPECT_EQ(box.sendTooltip(), QStringLiteral("Say it in English (Ctrl+Return)"));
    EXPECT_TRUE(box.glyph().isEmpty());
    appSettings->setSourceLanguage(MeetingLanguage::korean);
    EXPECT_EQ(box.glyph(), QStringLiteral("한"));
    // Back to English, since the texts expected below name that language.
    appSettings->setSourceLanguage(MeetingLanguage::english);

    for (const char *blank : {"", "  ", " \n\t"})
        EXPECT_FALSE(box.canSend(QString::fromUtf8(blank)));
    EXPECT_TRUE(box.canSend(QStringLiteral("See you at five")));
    // send makes the same check as canSend, so a blank draft starts no card even when called
    // directly.
    box.send(QStringLiteral("  "));
    EXPECT_EQ(box.card(), ReplyBoxModel::Card::None);

    box.send(QStringLiteral("See you at five"));
    EXPECT_EQ(box.card(), ReplyBoxModel::Card::Loading);
    // Nothing more is sent while a reply is being made.
    EXPECT_FALSE(box.canSend(QStringLiteral("Something else")));
    EXPECT_EQ(box.loadingText(), QStringLiteral("Translating into English…"));
    ASSERT_TRUE(waitUntil([&] { return box.card() == ReplyBoxModel::Card::Ready; }));
    // The draft just sent may be sent again once its reply is ready.
    EXPECT_TRUE(box.canSend(QStringLiteral("See you at five")));

    EXPECT_EQ(box.toneLabels(),
              (QStringList{QStringLiteral("Casual"), QStringLiteral("Polite"), QStringLiteral("Formal")}));
    EXPECT_EQ(box.toneIndex(), int(ReplyTone::polite));
    EXPECT_EQ(box.replyText(), QStringLiteral("Please: See you at five"));
    EXPECT_EQ(box.meaning(), QStringLiteral("<b>Back to Spanish:</b> See you at five"));
    EXPECT_TRUE(box.canReadAloud());
    EXPECT_FALSE(box.reading());

    // Copy shows "Copied" for its time on the clock.
    box.copy();
    EXPECT_EQ(copied, QStringList{QStringLiteral("Please: See you at five")});
    EXPECT_TRUE(box.copied());
    // The mark lasts 1500 ms: it still shows at 1499 and goes with the next millisecond.
    clock->advance(1499ms);
    EXPECT_TRUE(box.copied());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !box.copied(); }));
    // A second copy does not lengthen the first one's time.
    box.copy();
    clock->advance(1s);
    box.copy();
    clock->advance(499ms);
    EXPECT_TRUE(box.copied());
    clock->advance(1ms);
    EXPECT_FALSE(box.copied());
    // Moves on to 2500 ms, where a time counted from the second copy would end, before the next
    // steps begin.
    clock->advance(1s);

    // Added once per tone; another tone can still be added.
    const auto lines = transcript.segments().size();
    box.add();
    box.add();
    EXPECT_TRUE(box.added());
    EXPECT_EQ(transcript.segments().size(), lines + 1);
    // Changing the tone also stores it in the settings and swaps the reply's text without another
    // send.
    box.setToneIndex(int(ReplyTone::casual));
    EXPECT_EQ(appSettings->replyTone(), ReplyTone::casual);
    EXPECT_FALSE(box.added());
    EXPECT_EQ(box.replyText(), QStringLiteral("See you at five"));
    box.add();
    EXPECT_EQ(transcript.segments().size(), lines + 2);

    // A Japanese meeting's formal tone says so; closing takes the card away.
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    // The tone labels follow the meeting language and not the card, so they can still be read
    // after closing.
    box.close();
    EXPECT_EQ(box.card(), ReplyBoxModel::Card::None);
    EXPECT_EQ(box.toneLabels().last(), QStringLiteral("Formal 敬語"));
}

// "Copied" belongs to the reply it was said of: a reply that comes within its time starts with
// "Copy", and the old copy's time, running out, leaves a copy of the new reply marked for its own.
TEST_F(TranscriptControlsTest, ANewReplyStartsWithoutTheLastOnesCopiedMark)
{
    ReplyBoxModel box(*controller->composer(), *appSettings, nullptr, clock, [](const QString &) {});
    // Loading is checked before the wait because the card of an earlier reply is already Ready,
    // and a wait for Ready alone could pass on that one. ASSERT leaves just this lambda, not the
    // test that calls it.
    const auto ready = [&](const QString &draft) {
        box.send(draft);
        ASSERT_EQ(box.card(), ReplyBoxModel::Card::Loading);
        ASSERT_TRUE(waitUntil([&] { return box.card() == ReplyBoxModel::Card::Ready; }));
    };
    ready(QStringLiteral("See you at five"));
    box.copy();
    ASSERT_TRUE(box.copied());
    clock->advance(500ms);

    ready(QStringLiteral("Running late"));
    EXPECT_EQ(box.replyText(), QStringLiteral("Please: Running late"));
    EXPECT_FALSE(box.copied()) << "the new reply was never copied";
    clock->advance(500ms);
    // This copy comes 1000 ms after the first, so its mark runs to 2500. The first copy's time
    // ends at 1500 and must not take the mark away; the steps below stop at 1500, 2499 and 2500.
    box.copy();
    clock->advance(500ms); // the first copy's time is over
    EXPECT_TRUE(box.copied()) << "the old copy's time ended the new one's mark";
    clock->advance(999ms);
    EXPECT_TRUE(box.copied());
    clock->advance(1ms);
    EXPECT_FALSE(box.copied());

    // Closed within a copy's time: no mark is left for the next reply either.
    box.copy();
    box.close();
    EXPECT_FALSE(box.copied());
}

// The spy is in place before the send, so neither sending nor the arriving reply may ask for the
// focus. A single request made on the composer is passed on exactly once.
TEST_F(TranscriptControlsTest, OnlyAChangeOfTheFocusRequestsAsksForTheField)
{
    ReplyBoxModel box(*controller->composer(), *appSettings, nullptr, clock, [](const QString &) {});
    QSignalSpy focus(&box, &ReplyBoxModel::focusRequestsChanged);
    box.send(QStringLiteral("hello"));
    ASSERT_TRUE(waitUntil([&] { return box.card() == ReplyBoxModel::Card::Ready; }));
    EXPECT_EQ(focus.count(), 0);
    controller->composer()->requestFocus();
    EXPECT_EQ(focus.count(), 1);
    EXPECT_FALSE(box.canReadAloud()); // no speech output here
}
