// Who is speaking, in the windows the program shows: the transcript window's naming popover,
// correction toast and speaker markers on real rows, and the settings window's Voices tab, driven
// by mouse and keyboard on the virtual X server, with pictures in both looks.

#include "Shots.h"
#include "X11Support.h"
#include "backend/ProfileSync.h"
#include "session/VoiceSessionSupport.h"
#include "ui/CorrectionToastModel.h"
#include "ui/SettingsWindowModel.h"
#include "ui/TranscriptTestSupport.h"
#include "ui/VoicesPage.h"

#include <QPointer>
#include <QTest>

using namespace daloro;
using namespace daloro::test;
using Outcome = SpeakerCorrection::Outcome;

namespace {

const QString kLongName = QStringLiteral("Zoë Müller-Lüdenscheidt von Hohenzollern-Sigmaringen");
const QString kJapaneseName = QStringLiteral("田中 太郎");

// A listening session with its voice side, the transcript window over it (as the window router
// builds it, saved voices included) and the settings window when a case opens it.
class SpeakerWindowsTest : public TranscriptWindowFixture<VoiceSessionTest>
{
protected:
    void SetUp() override
    {
        TranscriptWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        appSettings->setRecognizeVoices(true);
        startListening();
    }

    void TearDown() override
    {
        window.reset();
        settingsModel.reset();
        if (sync) {
            // Every wait on the fake clock ends, so no upload outlives the test.
            clock->advance(std::chrono::minutes(1));
            QCoreApplication::processEvents();
            sync.reset();
        }
        TranscriptWindowFixture::TearDown();
    }

    QQuickWindow &openTranscript(int width = 1320, int height = 720)
    {
        open(width, height);
        window->requestActivate();
        EXPECT_TRUE(waitUntil([&] { return window->isExposed() && window->isActive(); }));
        return *window;
    }

    QQuickWindow &openSettings()
    {
        sync = std::make_unique<ProfileSync>(*appSettings, *model, *settingsFile, clock);
        settingsModel = std::make_unique<SettingsWindowModel>(SettingsWindowModel::Models{
            .settings = *appSettings,
            .session = *controller,
            .account = *model,
            .profileSync = *sync,
            .voiceProfiles = voiceProfiles.get(),
            // Nothing plays.
            .clipOutput = nullptr,
            .clock = clock,
            .regions = {},
        });
        window = views.window(QStringLiteral("Daloro.Settings"), QStringLiteral("SettingsWindow"),
                              {{QStringLiteral("model"), QVariant::fromValue(settingsModel.get())}});
        EXPECT_TRUE(window);
        window->show();
        window->requestActivate();
        EXPECT_TRUE(waitUntil([&] { return window->isExposed() && window->isActive(); }));
        return *window;
    }

    // A real click in the middle of `target`.
    void clickOn(QQuickItem *target)
    {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // The visible item named `name` inside the row that shows `line`.
    QQuickItem *inRowOf(const Segment &line, const QString &name)
    {
        for (QQuickItem *found : items(*window, name)) {
            QQuickItem *row = found;
            while (row && row->objectName() != QLatin1String("segmentRow"))
                row = row->parentItem();
            const auto *data = row ? row->property("line").value<QObject *>() : nullptr;
            if (data && QUuid(data->property("lineId").toString()) == line.id)
                return found;
        }
        return nullptr;
    }

    QObject *popover() const { return window->findChild<QObject *>(QStringLiteral("namingPopover")); }

    // Both looks, the light one last (the state the case goes on in).
    void shootBoth(const QString &name)
    {
        for (const auto look : {ThemeColor::Appearance::dark, ThemeColor::Appearance::light}) {
            views.appearance.force(look);
            const QString suffix =
                look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            EXPECT_TRUE(drawn(shoot(*window, name + suffix))) << name.toStdString();
        }
    }

    MesaDrawing drawing;
    X11 x;
    std::unique_ptr<ProfileSync> sync;
    std::unique_ptr<SettingsWindowModel> settingsModel;
};

} // namespace

// Clicking a speaker's name opens the naming popover on that line; a typed name and Return make one
// correction, the toast confirms it at the bottom of the list, and its Undo puts the speaker back
// unnamed while the leaving toast keeps its text.
TEST_F(SpeakerWindowsTest, ClickingASpeakerNamesItAndTheToastsUndoPutsItBack)
{
    DALORO_REQUIRE_X11();
    const auto voice = print(0);
    savePeople({{kLongName, {near(voice, 0.3, 2)}}, {kJapaneseName, {print(4)}}});
    const Segment first = say(QStringLiteral("1"), voice);
    transcript.rejectName(key(QStringLiteral("1")));
    say(QStringLiteral("2"));
    say(QStringLiteral("1"), voice);
    QQuickWindow &w = openTranscript();

    QQuickItem *name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = inRowOf(first, QStringLiteral("speakerName"))) != nullptr; }));
    clickOn(name);
    ASSERT_TRUE(popover());
    ASSERT_TRUE(waitUntil([&] { return popover()->property("opened").toBool(); }));
    EXPECT_EQ(QUuid(popover()->property("lineId").toString()), first.id);
    // The popover lies beside the name, inside the window.
    auto *box = qobject_cast<QQuickItem *>(popover()->property("contentItem").value<QObject *>());
    ASSERT_TRUE(box);
    const QRectF inWindow = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    EXPECT_GE(inWindow.left(), name->mapToScene(QPointF(name->width(), 0)).x());
    EXPECT_LE(inWindow.bottom(), w.height());
    shootBoth(QStringLiteral("window-naming-popover"));

    // With choices the field waits for a click; then Return saves once.
    QQuickItem *field = item(w, QStringLiteral("nameField"));
    EXPECT_FALSE(field->hasActiveFocus());
    clickOn(field);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    typeText(w, "Anna");
    QTest::keyClick(&w, Qt::Key_Return);
    ASSERT_TRUE(voices->lastCorrection());
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::named(QStringLiteral("Anna")));
    EXPECT_TRUE(waitUntil([&] { return !popover()->property("visible").toBool(); }));
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("1"))), QStringLiteral("Anna"));

    // The toast, at the bottom edge of the list, says it.
    QQuickItem *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = items(w, QStringLiteral("correctionToast")).value(0);
        return toast && toast->opacity() == 1;
    }));
    const QQuickItem *list = item(w, QStringLiteral("transcriptList"));
    const QRectF toastRect = toast->mapRectToScene(QRectF(0, 0, toast->width(), toast->height()));
    const QRectF listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    EXPECT_NEAR(toastRect.bottom(), listRect.bottom() - 14, 1);
    EXPECT_NEAR(toastRect.center().x(), listRect.center().x(), 1);
    const QString message = item(w, QStringLiteral("toastMessage"))->property("text").toString();
    EXPECT_TRUE(message.contains(QStringLiteral("Anna"))) << message.toStdString();
    shootBoth(QStringLiteral("window-correction-toast"));

    clickOn(item(w, QStringLiteral("undoButton")));
    EXPECT_FALSE(voices->lastCorrection());
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("1"))));
    EXPECT_EQ(item(w, QStringLiteral("toastMessage"))->property("text").toString(), message)
        << "the leaving toast keeps what it said";
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("correctionToast")).isEmpty(); }));
}

// The rows place the markers: "Click to name" beside an unnamed speaker opens the popover, "auto"
// beside a recognised one, and the hint under its first line whose "Not …" takes the name away and
// whose close button hides it for good.
TEST_F(SpeakerWindowsTest, RowsShowTheMarkersAndTheirButtonsAct)
{
    DALORO_REQUIRE_X11();
    const Segment unnamed = say(QStringLiteral("1"));
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, kJapaneseName, true);
    const Segment recognised = say(QStringLiteral("2"));
    say(QStringLiteral("2"));
    say(QStringLiteral("1"));
    const Segment later = say(QStringLiteral("2"));
    QQuickWindow &w = openTranscript();

    ASSERT_TRUE(waitUntil([&] { return inRowOf(recognised, QStringLiteral("recognitionHint")) != nullptr; }));
    EXPECT_TRUE(inRowOf(unnamed, QStringLiteral("namePill")));
    EXPECT_FALSE(inRowOf(recognised, QStringLiteral("namePill")));
    EXPECT_TRUE(inRowOf(recognised, QStringLiteral("autoBadge")));
    EXPECT_TRUE(inRowOf(later, QStringLiteral("autoBadge"))) << "every header of the speaker";
    EXPECT_FALSE(inRowOf(later, QStringLiteral("recognitionHint"))) << "only under the first line";
    EXPECT_EQ(items(w, QStringLiteral("recognitionHint")).size(), 1);
    shootBoth(QStringLiteral("window-speaker-markers"));

    clickOn(inRowOf(unnamed, QStringLiteral("namePill")));
    ASSERT_TRUE(waitUntil([&] { return popover()->property("opened").toBool(); }));
    EXPECT_EQ(QUuid(popover()->property("lineId").toString()), unnamed.id);
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popover()->property("visible").toBool(); }));
    EXPECT_FALSE(voices->lastCorrection()) << "closing applies nothing";

    // "Not 田中 太郎": the speaker loses that name (the "auto" badge and the hint go), undoable.
    QQuickItem *reject = inRowOf(recognised, QStringLiteral("rejectButton"));
    ASSERT_TRUE(reject);
    EXPECT_EQ(reject->property("text").toString(), QStringLiteral("Not ") + kJapaneseName);
    clickOn(reject);
    ASSERT_TRUE(voices->lastCorrection());
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::notThem(kJapaneseName));
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("2"))));
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("recognitionHint")).isEmpty(); }));
    EXPECT_TRUE(inRowOf(recognised, QStringLiteral("namePill")));
    voices->undoLastCorrection();
    EXPECT_EQ(transcript.speakerNames().value(key(QStringLiteral("2"))), kJapaneseName);

    QQuickItem *hint = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (hint = inRowOf(recognised, QStringLiteral("hideHintButton"))) != nullptr; }));
    clickOn(hint);
    EXPECT_TRUE(transcript.reviewedSpeakers().contains(key(QStringLiteral("2"))));
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("recognitionHint")).isEmpty(); }));
    EXPECT_TRUE(inRowOf(recognised, QStringLiteral("autoBadge"))) << "the badge stays";
}

// Long, accented and Japanese names in the rows and the popover, at the smallest window and a large
// one: pictures only.
TEST_F(SpeakerWindowsTest, LongAndJapaneseNamesAtTheSmallestAndALargeSize)
{
    DALORO_REQUIRE_X11();
    const auto voice = print(0);
    savePeople({{kLongName, {near(voice, 0.3, 2)}}, {kJapaneseName, {near(voice, 0.45, 3)}}});
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, kLongName, true);
    const Segment first = say(QStringLiteral("1"), voice);
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt, kJapaneseName, true);
    say(QStringLiteral("2"));
    say(QStringLiteral("3"), voice);
    for (const QSize size : {QSize(640, 400), QSize(1600, 1000)}) {
        QQuickWindow &w = openTranscript(size.width(), size.height());
        const QString suffix = QStringLiteral("-%1").arg(size.width());
        QQuickItem *name = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (name = inRowOf(first, QStringLiteral("speakerName"))) != nullptr; }));
        shootBoth(QStringLiteral("window-speaker-names") + suffix);
        clickOn(name);
        ASSERT_TRUE(waitUntil([&] { return popover()->property("opened").toBool(); }));
        auto *box = qobject_cast<QQuickItem *>(popover()->property("contentItem").value<QObject *>());
        const QRectF inWindow = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        EXPECT_GE(inWindow.left(), 0);
        EXPECT_LE(inWindow.right(), w.width());
        EXPECT_GE(inWindow.top(), 0);
        EXPECT_LE(inWindow.bottom(), w.height());
        shootBoth(QStringLiteral("window-naming-popover-long") + suffix);
        QTest::keyClick(&w, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !popover()->property("visible").toBool(); }));
        voices->correctSpeaker(first, Outcome::named(kLongName + QStringLiteral(" ") + kJapaneseName), false);
        shootBoth(QStringLiteral("window-correction-toast-long") + suffix);
        voices->undoLastCorrection();
        window.reset();
    }
}

// A banner coming above the list, or going, moves the list and not what is open over it: the
// naming popover stays where it opened (a click aimed at its field lands in it and names nobody),
// so does a line's menu, and the toast's Undo stays where it is and takes the correction back.
TEST_F(SpeakerWindowsTest, ABannerComingOrGoingLeavesThePopoverTheMenuAndTheToastWhereTheyAre)
{
    DALORO_REQUIRE_X11();
    say(QStringLiteral("1"));
    const Segment line = say(QStringLiteral("2"));
    say(QStringLiteral("1"));
    QQuickWindow &w = openTranscript();
    const QQuickItem *list = item(w, QStringLiteral("transcriptList"));
    ASSERT_TRUE(list);
    const auto sceneRect = [](const QQuickItem *i) {
        return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    };
    // The same place, to a fraction of a pixel.
    const auto same = [](const QRectF &a, const QRectF &b) {
        return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5 &&
               std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
    };
    const qreal listTop = sceneRect(list).top();
    const auto banner = [&](bool shown) {
        // "No meeting audio yet" while the meeting audio is silent.
        engine(AudioSource::meeting).sendSilentInput(shown);
        // The list has moved under what is open.
        return waitUntil(
            [&] { return shown ? sceneRect(list).top() > listTop + 20 : sceneRect(list).top() == listTop; });
    };

    // The naming popover, over a banner coming and going.
    QQuickItem *name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = inRowOf(line, QStringLiteral("speakerName"))) != nullptr; }));
    clickOn(name);
    ASSERT_TRUE(waitUntil([&] { return popover() && popover()->property("opened").toBool(); }));
    auto *box = qobject_cast<QQuickItem *>(popover()->property("contentItem").value<QObject *>());
    ASSERT_TRUE(box);
    const QRectF opened = sceneRect(box);
    ASSERT_TRUE(banner(true));
    EXPECT_TRUE(same(sceneRect(box), opened)) << "the popover moved with the list";
    QQuickItem *field = item(w, QStringLiteral("nameField"));
    clickOn(field);
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "the click missed the field";
    EXPECT_FALSE(voices->lastCorrection());
    ASSERT_TRUE(banner(false));
    EXPECT_TRUE(same(sceneRect(box), opened)) << "the popover moved with the list";
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popover()->property("visible").toBool(); }));

    // A line's menu.
    QQuickItem *row = inRowOf(line, QStringLiteral("speakerName"));
    ASSERT_TRUE(row);
    QTest::mouseClick(&w, Qt::RightButton, Qt::NoModifier, sceneRect(row).center().toPoint());
    QObject *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = w.findChild<QObject *>(QStringLiteral("lineMenu"));
        return menu && menu->property("opened").toBool();
    }));
    auto *face = menu->property("background").value<QQuickItem *>();
    const QRectF menuAt = sceneRect(face);
    ASSERT_TRUE(banner(true));
    EXPECT_TRUE(same(sceneRect(face), menuAt)) << "the menu moved with the list";
    shootBoth(QStringLiteral("window-line-menu-banner"));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    ASSERT_TRUE(banner(false));

    // The toast.
    voices->correctSpeaker(line, Outcome::named(QStringLiteral("Anna")), false);
    QQuickItem *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = items(w, QStringLiteral("correctionToast")).value(0);
        return toast && toast->opacity() == 1;
    }));
    QQuickItem *undo = item(w, QStringLiteral("undoButton"));
    const QRectF undoAt = sceneRect(undo);
    ASSERT_TRUE(banner(true));
    EXPECT_TRUE(same(sceneRect(undo), undoAt)) << "Undo moved";
    ASSERT_TRUE(banner(false));
    EXPECT_TRUE(same(sceneRect(undo), undoAt)) << "Undo moved";
    ASSERT_TRUE(banner(true));
    clickOn(undo);
    EXPECT_FALSE(voices->lastCorrection()) << "Undo was not reached";
    EXPECT_FALSE(transcript.speakerNames().contains(key(QStringLiteral("2"))));
}

// Settings → Voices is the Voices page over the saved people: a click on the tab lists them, newest
// first, and the search narrows the list.
TEST_F(SpeakerWindowsTest, TheVoicesTabListsTheSavedPeople)
{
    DALORO_REQUIRE_X11();
    savePeople({{kLongName, {print(0), print(1), print(2)}},
                {kJapaneseName, {print(3)}},
                {QStringLiteral("Bob"), {}}});
    QQuickWindow &w = openSettings();
    ASSERT_TRUE(settingsModel->voices());
    clickOn(item(w, QStringLiteral("tabVoices")));
    EXPECT_EQ(settingsModel->tab(), SettingsWindowModel::Tab::Voices);
    ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("personName")).size() == 3; }));
    QStringList names = texts(items(w, QStringLiteral("personName")));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Bob"), kLongName, kJapaneseName}));
    shootBoth(QStringLiteral("settings-voices-people"));

    settingsModel->voices()->setQuery(QStringLiteral("田中"));
    EXPECT_TRUE(waitUntil(
        [&] { return texts(items(w, QStringLiteral("personName"))) == QStringList{kJapaneseName}; }));

    // Another tab hides the page; with everybody forgotten it shows its empty state.
    clickOn(item(w, QStringLiteral("tabGeneral")));
    EXPECT_EQ(settingsModel->tab(), SettingsWindowModel::Tab::General);
    EXPECT_TRUE(items(w, QStringLiteral("personName")).isEmpty());
    settingsModel->voices()->setQuery(QString());
    voiceProfiles->replaceAll({});
    clickOn(item(w, QStringLiteral("tabVoices")));
    EXPECT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("emptyState")).isEmpty(); }));
    shootBoth(QStringLiteral("settings-voices-empty"));
}

// A saved person's More menu on the Voices page, whose button is at the window's right edge: the
// menu lies inside the window and "Merge into" opens at its left, in both looks with long and
// Japanese names.
TEST_F(SpeakerWindowsTest, TheVoicesMoreMenuAndMergeIntoOpenInsideTheWindowInBothLooks)
{
    DALORO_REQUIRE_X11();
    savePeople({{kLongName, {print(0), print(1), print(2)}},
                {kJapaneseName, {print(3)}},
                {QStringLiteral("Bob"), {}}});
    QQuickWindow &w = openSettings();
    clickOn(item(w, QStringLiteral("tabVoices")));
    ASSERT_TRUE(waitUntil([&] { return items(w, QStringLiteral("moreButton")).size() == 3; }));
    QQuickItem *more = items(w, QStringLiteral("moreButton")).first();
    clickOn(more);
    QPointer<QObject> menu;
    for (QQuickItem *up = more; up && !menu; up = up->parentItem())
        menu = up->findChild<QObject *>(QStringLiteral("moreMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    QQuickItem *mergeItem = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, mergeItem), Q_ARG(int, 1));
    ASSERT_TRUE(mergeItem);
    EXPECT_EQ(mergeItem->property("text").toString(), QStringLiteral("Merge into"));
    clickOn(mergeItem);
    QObject *merge = mergeItem->property("subMenu").value<QObject *>();
    ASSERT_TRUE(merge);
    ASSERT_TRUE(waitUntil([&] { return merge->property("opened").toBool(); }));
    EXPECT_TRUE(insideWindow(w, menu));
    EXPECT_TRUE(insideWindow(w, merge));
    EXPECT_LE(popupRect(merge).right(), popupRect(menu).left() + 2) << "Merge into covers its menu";
    shootBoth(QStringLiteral("settings-voices-more-menu"));
    QMetaObject::invokeMethod(menu, "dismiss");
    EXPECT_TRUE(waitUntil([&] { return !menu; }));
}

// The window tests show what the program shows: its English translation, with the singular and
// plural of every count, is installed here as the program installs it at start.
TEST(WindowTestTexts, CountsReadInTheSingularAndThePlural)
{
    EXPECT_EQ(VoicesPage::tr("%n samples", nullptr, 1), QStringLiteral("1 sample"));
    EXPECT_EQ(VoicesPage::tr("%n samples", nullptr, 3), QStringLiteral("3 samples"));
}
