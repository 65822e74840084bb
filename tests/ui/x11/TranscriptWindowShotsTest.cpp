#include "Shots.h"
#include "X11Support.h"
#include "ui/ControlsTestSupport.h"
#include "ui/ReadinessModel.h"
#include "ui/SessionBannerModel.h"
#include "ui/SetupSheetPresenter.h"
#include "ui/TranscriptTestSupport.h"

#include <QCursor>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QTest>

using namespace daloro;
using namespace daloro::test;

namespace {

// The transcript window as the program shows it, over this fixture's transcript and session, on
// the X server with its window manager and Mesa's GL.
class TranscriptWindowShots : public TranscriptSessionTest
{
protected:
    Segment line(const QString &speaker, int second, const QString &original, const QString &translation,
                 AudioSource source = AudioSource::meeting)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = source;
        if (!speaker.isEmpty())
            s.speaker = speaker;
        s.run = transcript.run();
        s.original = original;
        if (!translation.isEmpty())
            s.refinedTranslation = translation;
        s.status = SegmentStatus::refined();
        s.timestamp = QDateTime(QDate(2026, 3, 2), QTime(15, 4, 5)).addSecs(second);
        return s;
    }

    // A meeting with every kind of row: a named, a guessed, an unnamed and an uncertain speaker, a
    // line without label from the microphone, short lines on one row, long Japanese, Chinese and
    // mixed lines, a note, a question to the user, a mention, an awaited and a failed enhanced
    // translation, bookmarks with and without header, and live text of both sources.
    void fillMeeting()
    {
        transcript.beginRun();
        const qint64 run = transcript.run();
        transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), run,
                                  QStringLiteral("Yuki Tanaka"), true);
        transcript.setSuggestion(SpeakerKey{AudioSource::meeting, QStringLiteral("2"), run},
                                 QStringLiteral("Ben"));
        transcript.append(line(QStringLiteral("1"), 0, QStringLiteral("おはようございます。"),
                               QStringLiteral("Good morning.")));
        Segment agenda =
            line(QStringLiteral("1"), 20,
                 QStringLiteral("今日の議題は三つあります。まず予算、次に移行計画、最後に採用についてです。"),
                 QStringLiteral("We have three items today: the budget first, then the migration plan, "
                                "and finally hiring."));
        agenda.bookmarked = true;
        transcript.append(agenda);
        Segment guess = line(QStringLiteral("2"), 140, QStringLiteral("预算的事情我们下周再讨论吧。"),
                             QStringLiteral("Let's discuss the budget next week."));
        guess.note = QStringLiteral("Said lightly: a suggestion, not a decision.");
        transcript.append(guess);
        Segment asked =
            line(QStringLiteral("3"), 200,
                 QStringLiteral("Alex, could you walk us through the migration plan, including the "
                                "rollback steps and the timeline for each region?"),
                 QStringLiteral("アレックスさん、ロールバック手順と各地域のスケジュールを含めて、移行計画を"
                                "説明していただけますか？"));
        asked.toUser = true;
        asked.mentionsUser = true;
        transcript.append(asked);
        Segment mention =
            line(QStringLiteral("1"), 260, QStringLiteral("Alex の資料はとても分かりやすかったです。"),
                 QStringLiteral("Alex's slides were very clear."));
        mention.mentionsUser = true;
        mention.speakerUncertain = true;
        transcript.append(mention);
        Segment pending =
            line(QString(), 300, QStringLiteral("Sure, one moment."), QString(), AudioSource::me);
        pending.draftTranslation = QStringLiteral("Claro, un momento.");
        pending.status = SegmentStatus::refining();
        transcript.append(pending);
        Segment failed =
            line(QString(), 305, QStringLiteral("Let me share my screen."), QString(), AudioSource::me);
        failed.draftTranslation = QStringLiteral("Déjame compartir mi pantalla.");
        failed.status = SegmentStatus::failed(QStringLiteral("The request timed out."));
        failed.bookmarked = true;
        transcript.append(failed);
        transcript.setLiveText(QStringLiteral("那我们下周再讨论这个问题吧"), QStringLiteral("2"),
                               AudioSource::meeting);
        transcript.setLiveText(QStringLiteral("Sounds good"), std::nullopt, AudioSource::me);
        transcript.setLiveTranslation(QStringLiteral("Me parece bien"), AudioSource::me);
    }

    // Outlives the controller and the views that read it (TearDown lets them go).
    FakeSoundServer sound;
    MesaDrawing drawing;
    X11 x;
};

} // namespace

TEST_F(TranscriptWindowShots, EveryRowKindInBothLooks)
{
    DALORO_REQUIRE_X11();
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    fillMeeting();
    QQuickWindow &w = open();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-rows-") + suffix)));
        view->setQuery(QStringLiteral("budget"));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-search-") + suffix)));
        view->setQuery(QStringLiteral("予算"));
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-search-cjk-") + suffix)));
        view->setQuery(QString());
    }
    // The smallest window, in the light look.
    views.appearance.force(ThemeColor::Appearance::light);
    w.resize(640, 400);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-narrow"))));
}

// A line's actions under the pointer, in both looks: the bar casts a faint shadow (the pixels just
// under it are darker than those a little further down).
TEST_F(TranscriptWindowShots, TheLineActionsBarAndItsShadowInBothLooks)
{
    DALORO_REQUIRE_X11();
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    fillMeeting();
    QQuickWindow &w = open();
    ASSERT_TRUE(
        waitUntil([&] { return w.isExposed() && !items(w, QStringLiteral("segmentRow")).isEmpty(); }));
    // A row on screen whose texts are short, so that nothing but the row lies under its bar.
    QQuickItem *list = item(w, QStringLiteral("transcriptList"));
    ASSERT_TRUE(list);
    const QRectF shownList = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *candidate : items(w, QStringLiteral("segmentRow"))) {
            const QRectF at =
                candidate->mapRectToScene(QRectF(0, 0, candidate->width(), candidate->height()));
            QList<QQuickItem *> texts;
            collect(candidate, QStringLiteral("translationText"), texts);
            if (shownList.contains(at) && !texts.isEmpty() &&
                texts.first()->implicitWidth() < candidate->width() / 2)
                row = candidate;
        }
        return row != nullptr;
    }));
    // The pointer over the row: the X server's own, so that it does not end the hover, and Qt's.
    // The X server's is put back where it was for the tests after this one.
    const QPoint pointerWas = QCursor::pos();
    const auto putBack = qScopeGuard([&] { QCursor::setPos(pointerWas); });
    const QPoint over = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QCursor::setPos(w.mapToGlobal(over));
    QTest::mouseMove(&w, over);
    QQuickItem *face = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        face = items(w, QStringLiteral("lineActionsFace")).value(0);
        return face && face->parentItem()->opacity() == 1;
    }));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString name = look == ThemeColor::Appearance::dark
                                 ? QStringLiteral("transcript-line-actions-dark")
                                 : QStringLiteral("transcript-line-actions-light");
        SCOPED_TRACE(name.toStdString());
        const QImage image = shoot(w, name);
        EXPECT_TRUE(drawn(image));
        const QRectF bar = face->mapRectToScene(QRectF(0, 0, face->width(), face->height()));
        const auto lightness = [&](qreal below) {
            const QColor c = image.pixelColor(
                (QPointF(bar.center().x(), bar.bottom() + below) * image.devicePixelRatio()).toPoint());
            return c.red() + c.green() + c.blue();
        };
        EXPECT_LT(lightness(0.5), lightness(8)) << "no shadow under the bar";
    }
    views.appearance.force(ThemeColor::Appearance::light);
}

// Qt's tooltips over the transcript window (the toolbar's Export and, while listening, its pause
// button) are drawn in the window's look, before and after a change of look, not in the
// platform's light one.
TEST_F(TranscriptWindowShots, TheToolbarsTooltipsInBothLooks)
{
    DALORO_REQUIRE_X11();
    // The window with its controls.
    FakeCommands commands;
    // A long one, part Japanese: the tooltip wraps it and draws both scripts in the look.
    commands.listenHelp = QStringLiteral(
        "聞き取りを一時停止します。会議の時間は止まり、ここまでの文字起こしは残ります。 Pause listening: "
        "the meeting time stops, and the transcript keeps what was said so far.");
    TranscriptWindowServices services = windowServices();
    services.commands = &commands;
    view = std::make_unique<TranscriptViewModel>(std::move(services));
    QQuickWindow &w = open();
    startListening();
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("pauseButton")).isEmpty(); }));
    for (const auto look : {ThemeColor::Appearance::dark, ThemeColor::Appearance::light}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QString &name : {QStringLiteral("meetingMenuButton"), QStringLiteral("pauseButton")}) {
            SCOPED_TRACE(name.toStdString());
            shootToolTip(w, item(w, name), look,
                         QStringLiteral("transcript-tooltip-%1-%2").arg(name, suffix));
        }
    }
}

TEST_F(TranscriptWindowShots, ChecklistAndBanner)
{
    DALORO_REQUIRE_X11();
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    QQuickWindow &w = open();
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-checklist-") + suffix)));
        controller->setNotice(SessionNotice{
            QStringLiteral(
                "Couldn't capture audio: オーディオデバイスが見つかりません。接続を確認してから、"
                "もう一度お試しください。 Check that the meeting app is playing through this computer."),
            SessionNotice::Kind::problem});
        EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-banner-") + suffix)));
        controller->setNotice(std::nullopt);
    }
    appSettings->setCaptureMeeting(false);
    appSettings->setCaptureMic(false);
    views.appearance.force(ThemeColor::Appearance::light);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-checklist-missing"))));
    controller->prepareTranslationDownload();
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-install-offer"))));
    views.appearance.force(ThemeColor::Appearance::dark);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-install-offer-dark"))));
}

// The reconnecting banner, its spinner turning, in both looks.
TEST_F(TranscriptWindowShots, TheReconnectingBannerInBothLooks)
{
    DALORO_REQUIRE_X11();
    fillMeeting();
    QQuickWindow &w = open(1000, 600);
    startListening();
    engine(AudioSource::meeting).sendReconnecting(true);
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("bannerSpinner")).isEmpty(); }));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        EXPECT_TRUE(drawn(shootMoving(w, look == ThemeColor::Appearance::dark
                                             ? QStringLiteral("transcript-reconnecting-dark")
                                             : QStringLiteral("transcript-reconnecting-light"))));
    }
    views.appearance.force(ThemeColor::Appearance::light);
    run(controller->stop());
}

// With the setup sheet up, the window's content takes no click and no key; the menu bar does.
TEST_F(TranscriptWindowShots, TheSetupSheetBlocksAllButTheMenuBar)
{
    DALORO_REQUIRE_X11();
    appSettings->setCompletedSetup(0);
    QQuickWindow &w = open(900, 600);
    QQmlComponent menus(&views.engine);
    menus.setData(
        "import QtQuick.Controls.Basic\nMenuBar { Menu { objectName: \"sessionMenu\"; title: \"Session\"; "
        "MenuItem { text: \"Quit\" } } }\n",
        QUrl(QStringLiteral("qrc:/test/Menus.qml")));
    QObject *bar = menus.create();
    ASSERT_TRUE(bar) << menus.errorString().toStdString();
    bar->setParent(&w);
    w.setProperty("menuBar", QVariant::fromValue(bar));
    ASSERT_TRUE(waitUntil([&] { return w.isExposed(); }));
    ASSERT_TRUE(view->setupSheet()->shown());
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-setup-sheet"))));

    QQuickItem *search = item(w, QStringLiteral("searchField"));
    ASSERT_TRUE(search);
    const QPointF inSearch = search->mapToScene(QPointF(search->width() / 2, search->height() / 2));
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, inSearch.toPoint());
    typeText(w, "abc");
    QTest::keyClick(&w, Qt::Key_Tab);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_FALSE(search->hasActiveFocus());
    EXPECT_EQ(view->query(), QString());
    EXPECT_EQ(toggles, 0);

    auto *barItem = qobject_cast<QQuickItem *>(bar);
    ASSERT_TRUE(barItem);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier,
                      barItem->mapToScene(QPointF(20, barItem->height() / 2)).toPoint());
    QObject *menu = bar->findChild<QObject *>(QStringLiteral("sessionMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(waitUntil([&] { return menu->property("visible").toBool(); }))
        << "the menu bar still opens its menus";

    // Once the setup is done the sheet goes and the content takes input again.
    QTest::keyClick(&w, Qt::Key_Escape);
    appSettings->setCompletedSetup(2);
    EXPECT_FALSE(view->setupSheet()->shown());
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, inSearch.toPoint());
    typeText(w, "abc");
    EXPECT_EQ(view->query(), QStringLiteral("abc"));
}

// The whole window with its controls (toolbar, reply box, status bar): the checklist and the status
// bar name the new pair after a language change; the checklist says when no sound server answers;
// the banner says when the sound settings cannot open; the user's own lines read "Me" beside the
// meeting's "Speaker 1". Light and dark, the smallest and a large window.
TEST_F(TranscriptWindowShots, AfterALanguageChangeWithoutSoundAndTheUsersOwnLines)
{
    DALORO_REQUIRE_X11();
    permissions.sound = &sound;
    view.reset();
    controller.reset();
    makeController();
    FakeCommands commands;
    TranscriptWindowServices services = windowServices();
    services.commands = &commands;
    services.saveDialogs = std::make_shared<PathDialogs>();
    view = std::make_unique<TranscriptViewModel>(std::move(services));
    translation->status = TranslationPackStatus::supported;
    appSettings->setCaptureMeeting(true);
    run(controller->refreshTranslationPack());
    QQuickWindow &w = open(1320, 720);
    const auto shootBoth = [&](const QString &name) {
        for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
            views.appearance.force(look);
            EXPECT_TRUE(
                drawn(shoot(w, name + (look == ThemeColor::Appearance::dark ? QStringLiteral("-dark")
                                                                            : QStringLiteral("-light")))));
        }
    };

    const int checks = translation->checks;
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::german);
    ASSERT_TRUE(waitUntil([&] { return translation->checks >= checks + 2 && !controller->isBusy(); }));
    ASSERT_TRUE(
        waitUntil([&] { return controller->languagePairLabel() == QStringLiteral("Japanese → German"); }));
    shootBoth(QStringLiteral("transcript-language-change"));
    w.resize(640, 400);
    views.appearance.force(ThemeColor::Appearance::light);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-language-change-smallest"))));
    w.resize(1320, 720);

    sound.setProblem(
        QStringLiteral("No sound server answers (connect to sound server failed: Connection refused "
                       "(error 6)). Start PulseAudio or PipeWire."));
    shootBoth(QStringLiteral("transcript-no-sound-server"));
    // A newcomer's first window (about 1000 × 560 on a 1920 × 1080 screen): the checklist goes on
    // under the reply area, and a scroll bar in sight says so; where it all fits there is none.
    const auto checklistScrolls = [&] {
        QQuickItem *list = item(w, QStringLiteral("transcriptList"));
        for (QQuickItem *child : list ? list->childItems() : QList<QQuickItem *>())
            if (child->inherits("QQuickScrollBar"))
                return child->isVisible();
        ADD_FAILURE() << "the transcript list has no scroll bar";
        return false;
    };
    w.resize(1000, 560);
    shootBoth(QStringLiteral("transcript-no-sound-server-first-size"));
    EXPECT_TRUE(checklistScrolls());
    // A start tried anyway (by the hot key) fails at once saying why and what to do, and offers no
    // "Start Again".
    run(controller->start());
    ASSERT_TRUE(view->banner()->shown());
    EXPECT_TRUE(view->banner()->actions().isEmpty());
    shootBoth(QStringLiteral("transcript-no-sound-server-start-failed"));
    // In a large window the checklist shows whole: its audio row names the source, the banner and
    // the status bar say why.
    w.resize(1600, 1000);
    shootBoth(QStringLiteral("transcript-no-sound-server-start-failed-large"));
    view->banner()->dismiss();
    w.resize(640, 400);
    views.appearance.force(ThemeColor::Appearance::dark);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-no-sound-server-smallest-dark"))));
    EXPECT_TRUE(checklistScrolls());
    w.resize(1600, 1000);
    EXPECT_TRUE(waitUntil([&] { return !checklistScrolls(); }));
    sound.setProblem(std::nullopt);

    // Listening to both: the meeting's first voice and the user, then no meeting audio and no
    // sound settings to open.
    appSettings->setCaptureMic(true);
    startListening(true, true);
    // The start offered the missing pack: not now.
    controller->declineTranslationDownload();
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("それでは始めましょう。"), QStringLiteral("1"), std::nullopt,
                                  false});
    engine(AudioSource::me)
        .sendFinal(FinalUtterance{QStringLiteral("Ja, gern."), QStringLiteral("1"), std::nullopt, false});
    engine(AudioSource::meeting).sendSilentInput(true);
    permissions.openFailure = QStringLiteral(
        "No sound settings app is installed: install pavucontrol to choose the sound devices.");
    view->banner()->perform(0);
    ASSERT_FALSE(view->banner()->note().isEmpty());
    shootBoth(QStringLiteral("transcript-me-and-sound-settings"));
    w.resize(640, 400);
    views.appearance.force(ThemeColor::Appearance::light);
    EXPECT_TRUE(drawn(shoot(w, QStringLiteral("transcript-me-and-sound-settings-smallest"))));

    run(controller->stop());
}
