#include "ControlsTestSupport.h"
#include "ReplyCardSupport.h"
#include "ViewTestSupport.h"
#include "session/ComposerModel.h"
#include "support/SteppedAnimations.h"
#include "ui/LanguageMenuModel.h"
#include "ui/ReplyBoxModel.h"
#include "ui/StatusBarModel.h"
#include "ui/StepClock.h"

#include <QInputMethodEvent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace daloro;
using namespace daloro::test;

namespace {

using ControlsViewTest = ControlsWindowTest;

bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

} // namespace

TEST_F(ControlsViewTest, CompactLeavesOnlyTheSymbolsAndTheMascot)
{
    const auto titlesShown = [&] {
        QStringList shownTitles;
        for (const char *name : {"meetingAudioToggle", "micToggle", "subtitlesButton"}) {
            QQuickItem *button = item(*window, QString::fromLatin1(name));
            if (button && button->implicitWidth() > 40)
                shownTitles.append(QString::fromLatin1(name));
        }
        return shownTitles;
    };
    EXPECT_EQ(titlesShown().size(), 3);
    EXPECT_TRUE(shown(item(*window, QStringLiteral("notesTitle"))) || controls->notesTitle().isEmpty());
    window->setProperty("compact", true);
    // Rows lay out at the next polish.
    EXPECT_TRUE(waitUntil([&] { return titlesShown().isEmpty(); })) << titlesShown().join(u' ').toStdString();
    // The meeting menu keeps its title.
    EXPECT_GT(item(*window, QStringLiteral("meetingMenuButton"))->implicitWidth(), 40);
}

TEST_F(ControlsViewTest, DisabledTogglesSayWhyAndTheSubtitlesButtonFollowsTheHotKey)
{
    QQuickItem *mic = item(*window, QStringLiteral("micToggle"));
    EXPECT_EQ(toolTip(mic), QStringLiteral("Capture the microphone (in-person meetings)"));
    startListening();
    EXPECT_FALSE(mic->isEnabled());
    EXPECT_EQ(toolTip(mic), QStringLiteral("Stop listening to change the audio sources"));
    // A disabled button gets no hover: the row around the toggles shows the reason.
    QQuickItem *sources = item(*window, QStringLiteral("sources"));
    EXPECT_EQ(toolTip(sources), QStringLiteral("Stop listening to change the audio sources"));
    const QPointF middle = mic->mapToScene(QPointF(mic->width() / 2, mic->height() / 2));
    QTest::mouseMove(window.get(), middle.toPoint());
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(sources, QStringLiteral("ToolTip.visible"), qmlContext(sources)).toBool();
    }));

    QQuickItem *subtitles = item(*window, QStringLiteral("subtitlesButton"));
    EXPECT_EQ(subtitles->property("symbol").toString(), QStringLiteral("subtitles-on"));
    commands.setVisible(false); // the hot key hid the panel
    EXPECT_EQ(subtitles->property("symbol").toString(), QStringLiteral("subtitles"));
    EXPECT_FALSE(subtitles->property("isOn").toBool());
    click(subtitles);
    EXPECT_TRUE(commands.visible);
}

// The pointer over the toolbar's Export button: its tooltip shows. Clicked, the button's menu opens
// under the pointer, and the tooltip goes: it would stand over the menu's first items. Closed, the
// tooltip comes back for the button still under the pointer.
TEST_F(ControlsViewTest, NoTooltipOverTheExportButtonsOpenMenu)
{
    QQuickItem *button = item(*window, QStringLiteral("meetingMenuButton"));
    auto *menu = window->findChild<QObject *>(QStringLiteral("meetingMenu"));
    ASSERT_TRUE(button && menu);
    QObject *tip = attachedToolTip(button);
    ASSERT_TRUE(tip);
    const auto tipAsked = [&] { return tip->property("visible").toBool(); };
    const QPoint middle = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseMove(window.get(), middle);
    // Shown after the tooltip's delay, on Qt's own timer.
    EXPECT_TRUE(waitUntil(tipAsked)) << "the tooltip over the button";

    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_FALSE(tipAsked()) << "a tooltip over the open menu";

    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    EXPECT_TRUE(waitUntil(tipAsked)) << "the tooltip back once the menu is closed";
}

// The session's buttons keep their place whatever the pill says, Live or Paused and any time of
// the same shape: a person who pauses finds stop where it was. The pill keeps its padding and
// height, and the order stays pill, pause or resume, stop.
TEST_F(ControlsViewTest, TheSessionButtonsKeepTheirPlaceWhateverThePillSays)
{
    using namespace std::chrono_literals;
    QQuickItem *pill = item(*window, QStringLiteral("statusPill"));
    QQuickItem *pause = item(*window, QStringLiteral("pauseButton"));
    QQuickItem *stop = item(*window, QStringLiteral("stopButton"));
    QQuickItem *time = item(*window, QStringLiteral("elapsedText"));
    ASSERT_TRUE(pill && pause && stop && time);
    // The rows as they are laid out now: the pill's, then the capsule's.
    const auto left = [&](QQuickItem *control) {
        time->parentItem()->ensurePolished();
        stop->parentItem()->ensurePolished();
        return control->mapToScene(QPointF(0, 0)).x();
    };
    const auto showing = [&](const QString &shown) {
        return waitUntil([&] { return pill->isVisible() && time->property("text").toString() == shown; });
    };

    startListening();
    clock->advance(40s);
    ASSERT_TRUE(showing(QStringLiteral("00:40")));
    ASSERT_TRUE(left(stop) > left(pause) && left(pause) > left(pill));
    const double pauseAt = left(pause);
    const double stopAt = left(stop);
    EXPECT_EQ(pill->height(), 26);

    run(controller->pause());
    ASSERT_EQ(controls->capsule(), TranscriptControls::Capsule::Paused);
    EXPECT_EQ(left(pause), pauseAt);
    EXPECT_EQ(left(stop), stopAt) << "stop moved with the pill's word";

    run(controller->resume());
    clock->advance(9s);
    ASSERT_TRUE(showing(QStringLiteral("00:49")));
    EXPECT_EQ(left(stop), stopAt);
    // The pill's padding: its time ends 12 px in from its trailing edge; the buttons come after it.
    EXPECT_EQ(time->mapToItem(pill, QPointF(time->width(), 0)).x(), pill->width() - 12);
    EXPECT_LT(left(pill) + pill->width(), left(pause));
}

TEST_F(ControlsViewTest, ReturnSendsShiftReturnBreaksTheLineAndNothingGoesWhileComposingOrLoading)
{
    QSignalSpy composed(controller->composer(), &ComposerModel::stateChanged);
    // Blank: nothing.
    type(QStringLiteral("   "));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(composed.count(), 0);
    EXPECT_FALSE(item(*window, QStringLiteral("sendButton"))->isEnabled());

    // Shift+Return breaks the line.
    field()->setProperty("text", QString());
    type(QStringLiteral("See you"));
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ShiftModifier);
    for (QChar c : QStringLiteral("at five"))
        QTest::keyClick(window.get(), c.toLatin1());
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("See you\nat five"));
    EXPECT_EQ(composed.count(), 0);

    // While an input method composes, Return is the input method's.
    QInputMethodEvent preedit(QStringLiteral("か"), {});
    QCoreApplication::sendEvent(field(), &preedit);
    EXPECT_TRUE(field()->property("inputMethodComposing").toBool());
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(composed.count(), 0);
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(field(), &commit);

    // Return sends; the text stays; nothing more goes while the reply is made.
    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(box->card(), ReplyBoxModel::Card::Loading);
    EXPECT_EQ(controller->composer()->state()->text, QStringLiteral("See you\nat five"));
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("See you\nat five"));
    const int sent = composed.count();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    click(item(*window, QStringLiteral("sendButton")));
    EXPECT_EQ(composed.count(), sent);
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    EXPECT_EQ(backend.releaseHeld(), 1);
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));

    // Ctrl+Return sends too.
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(box->card(), ReplyBoxModel::Card::Loading);
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    // The new reply's text comes in (from clear, so it is found once it shows).
    EXPECT_TRUE(waitUntil([&] {
        return texts(items(*window, QStringLiteral("replyText"))) ==
               QStringList{QStringLiteral("Please: See you\nat five")};
    }));
}

// Ctrl+Return is the window's while the box is shown and can send, wherever the focus is; plain
// Return sends only from the field.
TEST_F(ControlsViewTest, CtrlReturnSendsFromAnywhereInTheWindowWhileTheBoxCanSend)
{
    QSignalSpy composed(controller->composer(), &ComposerModel::stateChanged);
    QQuickItem *toolbar = item(*window, QStringLiteral("toolbar"));
    QQuickItem *composer = item(*window, QStringLiteral("composer"));
    const auto focusAway = [&] {
        toolbar->forceActiveFocus();
        ASSERT_FALSE(field()->hasActiveFocus());
    };

    // A blank field: Ctrl+Return is not taken.
    type(QStringLiteral("  "));
    focusAway();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(composed.count(), 0);

    type(QStringLiteral("See you"));
    focusAway();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(composed.count(), 0) << "Return away from the field sends nothing";
    // The box hidden: nothing either.
    composer->setVisible(false);
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(composed.count(), 0);
    composer->setVisible(true);

    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    QTest::keyClick(window.get(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(box->card(), ReplyBoxModel::Card::Loading);
    EXPECT_EQ(controller->composer()->state()->text.trimmed(), QStringLiteral("See you"));
    // While the reply is made: not sent again.
    const int sent = composed.count();
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(composed.count(), sent);
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
}

// The card turns visible with its tone placeholders (or its tones): each lies right of the language
// chip, not over it.
TEST_F(ControlsViewTest, TheTonesAndTheirPlaceholdersFollowTheLanguageChip)
{
    const auto rightOfChip = [&](const QString &name) {
        QQuickItem *chip = item(*window, QStringLiteral("cardLanguageChip"));
        QQuickItem *tones = item(*window, name);
        if (!chip || !tones || tones->width() <= 0)
            return false;
        const QRectF chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
        const QRectF tonesRect = tones->mapRectToScene(QRectF(0, 0, tones->width(), tones->height()));
        return chipRect.right() < tonesRect.left();
    };
    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    controller->composer()->composeReply(QStringLiteral("See you at five"));
    ASSERT_EQ(box->card(), ReplyBoxModel::Card::Loading);
    EXPECT_TRUE(waitUntil([&] { return rightOfChip(QStringLiteral("tonePlaceholders")); }));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    EXPECT_TRUE(waitUntil([&] { return rightOfChip(QStringLiteral("tonePicker")); }));
}

// The card's motion, by its states and where it comes to rest: the box springs open as the card
// fades in from 98 %; a change of case springs the frame to the new content's size; the ready
// reply's parts come in; a change of tone fades the old text out; closing springs the box shut and
// the card keeps its reply as it goes. At rest nothing moves and no loading animation runs.
TEST_F(ControlsViewTest, TheCardsMotionRunsBetweenItsStatesAndComesToRest)
{
    QQuickItem *slot = item(*window, QStringLiteral("cardScroller"));
    ASSERT_TRUE(slot);
    EXPECT_FALSE(slot->isVisible());
    const auto number = [](QObject *object, const char *name) { return object->property(name).toDouble(); };
    QQuickItem *card = nullptr;
    const auto cardAtRest = [&] {
        return number(slot, "cardIn") == 1 && card && card->parentItem()->opacity() == 1 &&
               card->parentItem()->scale() == 1 &&
               number(card, "frameHeight") == number(card, "contentHeight");
    };

    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    controller->composer()->composeReply(QStringLiteral("See you at five"));
    // Coming in: the box starts shut and the card clear.
    EXPECT_LT(number(slot, "cardIn"), 1);
    EXPECT_LT(number(slot, "cardShown"), 1);
    const auto cards = items(*window, QStringLiteral("replyCard"), false);
    ASSERT_EQ(cards.size(), 1);
    card = cards.first();
    EXPECT_TRUE(waitUntil(cardAtRest));
    EXPECT_TRUE(waitUntil([&] { return slot->height() == card->implicitHeight(); }));
    EXPECT_TRUE(StepClock::ticking()) << "the loading animations run while loading";

    // Ready: the frame springs to the new size; the reply's parts (no reading for English) come in and rest
    // in place.
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    const QStringList parts = {QStringLiteral("revealText"), QStringLiteral("revealDivider"),
                               QStringLiteral("revealMeaning"), QStringLiteral("revealActions")};
    ASSERT_TRUE(waitUntil([&] { return items(*window, parts.first()).size() == 1; }));
    EXPECT_LT(item(*window, parts.first())->opacity(), 1) << "the reply comes in";
    EXPECT_TRUE(waitUntil([&] {
        for (const QString &name : parts) {
            QQuickItem *part = item(*window, name);
            if (!part || part->opacity() != 1 || number(part, "risen") != 0)
                return false;
        }
        return cardAtRest();
    }));
    EXPECT_FALSE(items(*window, QStringLiteral("loadingContent")).size()) << "the loading content faded out";
    EXPECT_TRUE(waitUntil([&] { return !card->property("morphing").toBool(); }))
        << "the frame springs only after a change of case";
    EXPECT_FALSE(StepClock::ticking()) << "nothing loading, nothing stepping";

    // A change of tone: the new text fades in and ends in place, the card easing to its size and
    // coming to rest at it.
    box->setToneIndex(int(ReplyTone::casual));
    EXPECT_TRUE(card->property("toneEasing").toBool());
    QQuickItem *text = item(*window, QStringLiteral("replyText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), box->replyText());
    EXPECT_TRUE(waitUntil([&] { return text->opacity() == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return !card->property("toneEasing").toBool() && cardAtRest() &&
               number(card, "readyHeight") ==
                   item(*window, QStringLiteral("revealActions"))->parentItem()->implicitHeight();
    }));

    // Closing: the box springs shut, the card still showing its reply, and is gone at rest.
    box->close();
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("See you at five"))
        << "the casual reply stays";
    EXPECT_GT(number(slot, "cardIn"), 0);
    EXPECT_TRUE(waitUntil([&] { return !slot->isVisible(); }));
    EXPECT_EQ(number(slot, "cardIn"), 0);
}

// The reply box with speech output: the card offers Read Aloud.
class ControlsReadingTest : public ControlsViewTest
{
protected:
    void SetUp() override
    {
        readsAloud = true;
        ControlsViewTest::SetUp();
    }
};

// A ready card that is closed leaves as it was, to its last frame: a Chinese reply with its reading,
// being read aloud and added to the transcript, after the meeting language was changed to
// Japanese (a ready card keeps its reply's language; an empty composer falls back to the
// settings'). Its reading's row, Read Aloud showing "Stop", "Added", its chip, its tone labels, its
// reply's font and so its height stay as they were while the box springs shut.
TEST_F(ControlsReadingTest, AClosedReadyCardLeavesAsItWas)
{
    QQuickItem *slot = item(*window, QStringLiteral("cardScroller"));
    ASSERT_TRUE(slot);
    appSettings->setSourceLanguage(MeetingLanguage::chinese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    run(controller->refreshTranslationPack());
    scriptChineseReply();
    controller->composer()->composeReply(QStringLiteral("Friday works for me"));
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    QQuickItem *card = items(*window, QStringLiteral("replyCard"), false).value(0);
    ASSERT_TRUE(card);
    // At rest, every part in.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *actions = items(*window, QStringLiteral("revealActions")).value(0);
        return actions && actions->opacity() == 1 && actions->property("risen").toDouble() == 0 &&
               slot->property("cardIn").toDouble() == 1 && !card->property("morphing").toBool();
    }));
    box->toggleReadAloud();
    box->add();
    appSettings->setSourceLanguage(MeetingLanguage::japanese);

    const auto face = [&] { return replyCardFace(*window); };
    const std::string before = face();
    for (const char *shown : {"reading row shown: 1\n", "read aloud: Stop stop\n",
                              "add: Added check disabled\n", "chip: 中文\n", "tones: Casual/Polite/Formal\n"})
        EXPECT_NE(before.find(shown), std::string::npos) << shown << "in\n" << before;

    box->close();
    EXPECT_EQ(box->card(), ReplyBoxModel::Card::None);
    EXPECT_EQ(face(), before) << "as the card starts to leave";
    EXPECT_GT(slot->property("cardIn").toDouble(), 0);
    // Every pass of the event loop (each step of the springs) until the box has shut.
    std::string changed;
    EXPECT_TRUE(promptly([&] {
        if (!slot->isVisible())
            return true;
        if (changed.empty() && face() != before)
            changed = face();
        return false;
    }));
    EXPECT_EQ(changed, std::string()) << "while leaving, from\n" << before;
    EXPECT_EQ(slot->property("cardIn").toDouble(), 0);
}

// A failed reply's row lies where the card's header does. As the card turns failed, and as "Try
// Again" makes it load again, the one goes before the other comes: at no step of the motion is the
// failure's line, its triangle, Try Again or its close drawn over the header's chip, tones or close,
// or over the loading content. At rest the triangle, Try Again and the close are centred on the
// message's first line, for a message of one line and for one that wraps.
TEST_F(ControlsViewTest, AFailedReplysRowIsNeverDrawnOverTheCardsOtherContent)
{
    using namespace std::chrono_literals;
    const QString kCompose = QStringLiteral("/v1/compose");
    SteppedAnimations animations;
    QQuickItem *card = nullptr;
    // How opaque an item is drawn: its opacity and its parents'; 0 when hidden or absent.
    const auto drawnOpacity = [&](const char *name) {
        QQuickItem *part = items(*window, QString::fromLatin1(name), false).value(0);
        qreal opacity = part && part->isVisible() ? 1 : 0;
        for (QQuickItem *up = part; up && opacity > 0; up = up->parentItem())
            opacity *= up->opacity();
        return opacity;
    };
    // Where an item is drawn in the window: nothing when it is hidden or wholly clear.
    const auto drawnAt = [&](const char *name) {
        if (drawnOpacity(name) <= 0)
            return QRectF();
        QQuickItem *part = items(*window, QString::fromLatin1(name), false).value(0);
        return part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
    };
    // The failed row's parts drawn over the other content's, at this step.
    const auto overlaps = [&] {
        QStringList found;
        for (const char *failed : {"failedWarning", "failureText", "tryAgain", "failedClose"})
            for (const char *other : {"cardLanguageChip", "tonePlaceholders", "tonePicker", "closeCard",
                                      "loadingContent", "revealText"}) {
                const QRectF a = drawnAt(failed);
                const QRectF b = drawnAt(other);
                if (!a.isNull() && !b.isNull() && a.intersects(b))
                    found.append(QString::fromLatin1(failed) + QStringLiteral(" over ") +
                                 QString::fromLatin1(other));
            }
        return found;
    };
    // Steps the motion until the card rests in `shown`, noting every overlap on the way.
    const auto restIn = [&](ReplyBoxModel::Card shown) {
        QStringList seen;
        const bool rested = animations.stepUntil([&] {
            for (const QString &overlap : overlaps())
                if (!seen.contains(overlap))
                    seen.append(overlap);
            const bool failed = shown == ReplyBoxModel::Card::Failed;
            card = items(*window, QStringLiteral("replyCard"), false).value(0);
            return card && box->card() == shown &&
                   item(*window, QStringLiteral("cardScroller"))->property("cardIn").toDouble() == 1 &&
                   card->property("frameHeight").toDouble() == card->property("contentHeight").toDouble() &&
                   !card->property("morphing").toBool() &&
                   drawnOpacity("failedContent") == (failed ? 1 : 0) &&
                   drawnOpacity("cardLanguageChip") == (failed ? 0 : 1);
        });
        EXPECT_TRUE(rested);
        EXPECT_EQ(seen.join(u'\n').toStdString(), "") << "drawn over each other on the way";
    };
    // Each of the row's parts centred on the message's first line.
    const auto centredOnTheFirstLine = [&](bool wraps) {
        QQuickItem *text = item(*window, QStringLiteral("failureText"));
        const int lines = text->property("lineCount").toInt();
        EXPECT_EQ(lines > 1, wraps) << lines << " lines";
        const QRectF message = drawnAt("failureText");
        const qreal firstLine = message.top() + text->property("contentHeight").toDouble() / lines / 2;
        for (const char *part : {"failedWarning", "tryAgain", "failedClose"})
            EXPECT_NEAR(drawnAt(part).center().y(), firstLine, 1) << part;
        EXPECT_LT(drawnAt("failedWarning").right(), message.left()) << "beside the text";
    };

    // Loading, then failed once its time is up.
    field()->setProperty("text", QStringLiteral("See you at five"));
    backend.script(kCompose, emu::Behaviour::silence());
    click(item(*window, QStringLiteral("sendButton")));
    restIn(ReplyBoxModel::Card::Loading);
    clock->advance(22s);
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Failed; }));
    restIn(ReplyBoxModel::Card::Failed);
    centredOnTheFirstLine(false);

    // Try Again: loading again, failed again.
    backend.script(kCompose, emu::Behaviour::silence());
    click(item(*window, QStringLiteral("tryAgain")));
    ASSERT_EQ(box->card(), ReplyBoxModel::Card::Loading);
    restIn(ReplyBoxModel::Card::Loading);

    // A message long enough to wrap.
    box->close();
    backend.script(kCompose, emu::BackendEmulator::error(
                                 503, QStringLiteral("BUSY"),
                                 QStringLiteral("The assistant is busy right now. ").repeated(12)));
    click(item(*window, QStringLiteral("sendButton")));
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Failed; }));
    restIn(ReplyBoxModel::Card::Failed);
    centredOnTheFirstLine(true);
}

TEST_F(ControlsViewTest, OnlyTheFocusRequestsFocusTheField)
{
    item(*window, QStringLiteral("toolbar"))->forceActiveFocus();
    EXPECT_FALSE(field()->hasActiveFocus());
    // Settings changing, a card coming: no focus.
    appSettings->setSourceLanguage(MeetingLanguage::french);
    controller->composer()->composeReply(QStringLiteral("Bonjour"));
    EXPECT_FALSE(field()->hasActiveFocus());
    controller->composer()->requestFocus();
    EXPECT_TRUE(field()->hasActiveFocus());
}

TEST_F(ControlsViewTest, TheMenusShowTheirShortcutsAndUpdatesOnlyWithAFeed)
{
    // A menu's items join the window's scene while it is open.
    QStringList keys;
    QQuickItem *updates = nullptr;
    for (const char *name : {"fileMenu", "sessionMenu", "helpMenu"}) {
        QObject *menu = window->findChild<QObject *>(QString::fromLatin1(name));
        ASSERT_TRUE(menu) << name;
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        for (QQuickItem *label : items(*window, QStringLiteral("shortcutLabel")))
            if (!label->property("text").toString().isEmpty())
                keys.append(label->property("text").toString());
        if (qstrcmp(name, "helpMenu") == 0) {
            // Absent without a feed; with one, a whole row of its own just before About.
            EXPECT_TRUE(items(*window, QStringLiteral("updatesItem")).isEmpty());
            commands.feed = true;
            Q_EMIT commands.changed();
            updates = item(*window, QStringLiteral("updatesItem"));
            ASSERT_TRUE(updates);
            EXPECT_TRUE(updates->isVisible());
            EXPECT_GT(updates->height(), 0);
            QQuickItem *about = nullptr;
            for (QQuickItem *entry : items(*window, QString()))
                if (entry->property("text").toString() == QStringLiteral("About Tovi?"))
                    about = entry;
            ASSERT_TRUE(about);
            EXPECT_TRUE(waitUntil([&] {
                return about->mapToScene({0, 0}).y() >= updates->mapToScene({0, updates->height()}).y();
            })) << "About lies below the update check, not under it";
            commands.feed = false;
            Q_EMIT commands.changed();
            EXPECT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("updatesItem")).isEmpty(); }));
        }
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
    for (const char *key : {"Ctrl+Alt+T", "Ctrl+Alt+S", "Ctrl+Alt+C", "Ctrl+Y", "Ctrl+,", "Ctrl+Q"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key)))
            << key << " in " << keys.join(u' ').toStdString();
}

// A menu closed from the keyboard while the pointer rests on its title opens again on the next
// click on that title; a click on the title of an open menu still only closes it.
TEST_F(ControlsViewTest, AMenuClosedByEscapeOpensOnTheNextClickOnItsTitle)
{
    QObject *menu = window->findChild<QObject *>(QStringLiteral("sessionMenu"));
    ASSERT_TRUE(menu);
    QQuickItem *title = nullptr;
    for (QQuickItem *entry : items(*window, QString()))
        if (entry->inherits("QQuickMenuBarItem") &&
            entry->property("text").toString() == QStringLiteral("Session"))
            title = entry;
    ASSERT_TRUE(title);
    // On a desktop the titles take hover; the offscreen platform turns hover off by default.
    title->setProperty("hoverEnabled", true);
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    const QPoint at = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
    QTest::mouseMove(window.get(), at);
    ASSERT_TRUE(waitUntil([&] { return title->property("hovered").toBool(); }));
    const auto opened = [&] { return menu->property("opened").toBool(); };
    const auto closed = [&] { return !menu->property("visible").toBool(); };
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(waitUntil(opened)) << "round " << round;
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil(closed)) << "round " << round;
    }
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil(opened));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil(closed));
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(closed()) << "a click that closed the menu opened it again";
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(waitUntil(opened));
}

// The language menu is made by the face's first click: the languages then are the ones it marks,
// also when they changed before it was made.
TEST_F(ControlsViewTest, TheLanguageMenuMadeAtItsFirstOpeningMarksThePairChosenBeforeIt)
{
    EXPECT_FALSE(window->findChild<QObject *>(QStringLiteral("languageMenu")));
    // English → Spanish, then the third language as the one to translate into.
    languages->pickTarget(2);
    click(item(*window, QStringLiteral("languageFace")));
    QObject *menu = window->findChild<QObject *>(QStringLiteral("languageMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    for (const auto &[name, marked] : {std::pair{"source1", true}, {"target2", true}, {"target4", false}}) {
        QQuickItem *row = item(*window, QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->property("marked").toBool(), marked) << name;
    }
    // A second click closes the same menu, a third opens it again: one menu, made once.
    click(item(*window, QStringLiteral("languageFace")));
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    click(item(*window, QStringLiteral("languageFace")));
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(window->findChildren<QObject *>(QStringLiteral("languageMenu")).size(), 1);
}

TEST_F(ControlsViewTest, TheLanguageMenuMarksTheChosenLanguagesAgainAfterEveryPick)
{
    // The face's click makes the menu and opens it.
    click(item(*window, QStringLiteral("languageFace")));
    QObject *menu = window->findChild<QObject *>(QStringLiteral("languageMenu"));
    ASSERT_TRUE(menu);
    const auto open = [&] {
        QMetaObject::invokeMethod(menu, "open");
        return waitUntil([&] { return menu->property("opened").toBool(); });
    };
    ASSERT_TRUE(open());
    const auto marked = [&](const char *prefix) {
        QList<int> rows;
        for (int i = 0; i < 9; ++i) {
            QQuickItem *row = item(*window, QString::fromLatin1(prefix) + QString::number(i));
            if (row && row->property("marked").toBool())
                rows.append(i);
        }
        return rows;
    };
    // English → Spanish.
    EXPECT_EQ(marked("source"), QList<int>{1});
    EXPECT_EQ(marked("target"), QList<int>{4});
    // Spanish as the meeting's language swaps the two; a click never unmarks a row by itself.
    QMetaObject::invokeMethod(item(*window, QStringLiteral("source4")), "triggered");
    ASSERT_TRUE(open());
    EXPECT_EQ(marked("source"), QList<int>{4});
    EXPECT_EQ(marked("target"), QList<int>{1});
    QMetaObject::invokeMethod(item(*window, QStringLiteral("source4")), "triggered");
    ASSERT_TRUE(open());
    EXPECT_EQ(marked("source"), QList<int>{4});
}

TEST_F(ControlsViewTest, EachShortcutRunsItsCommandOnceAlsoFromTheReplyBoxWhereCtrlYIsRedo)
{
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    item(*window, QStringLiteral("toolbar"))->forceActiveFocus();
    commands.visible = false;
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *asked;
    } keys[] = {
        {Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, "toggle"},
        {Qt::Key_Y, Qt::ControlModifier, "open history"},
        {Qt::Key_Comma, Qt::ControlModifier, "open settings"},
        {Qt::Key_Q, Qt::ControlModifier, "quit"},
    };
    for (const auto &k : keys) {
        commands.asked.clear();
        QTest::keyClick(window.get(), k.key, k.modifiers);
        EXPECT_EQ(commands.asked, QStringList{QString::fromLatin1(k.asked)}) << k.asked;
    }
    // Ctrl+Alt+S shows the panel once, and once more hides it.
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(commands.visible);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(commands.visible);

    // From the reply box: the window's commands still answer, but Ctrl+Y is the field's Redo.
    type(QStringLiteral("ab"));
    commands.asked.clear();
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(commands.asked, QStringList{QStringLiteral("toggle")});
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(field()->property("text").toString().isEmpty());
    commands.asked.clear();
    QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(commands.asked.isEmpty());
    EXPECT_EQ(field()->property("text").toString(), QStringLiteral("ab"));
}
