#include "AppModelTestSupport.h"

#include "app/OverlaySubtitles.h"
#include "app/TrayMenu.h"
#include "app/WindowRouter.h"
#include "core/SettingsFileFormat.h"
#include "session/ComposerModel.h"
#include "support/FileSizeLimit.h"
#include "support/SteppedAnimations.h"
#include "ui/Appearance.h"
#include "ui/HistoryModel.h"
#include "ui/OverlayController.h"
#include "ui/ReplyBoxModel.h"
#include "ui/ReplyCardSupport.h"
#include "ui/SavedMeetingPage.h"
#include "ui/SignInFormModel.h"
#include "ui/SubtitleViewModel.h"
#include "ui/TranscriptHistory.h"
#include "ui/TranscriptViewModel.h"
#include "ui/UiEngine.h"
#include "ui/ViewTestSupport.h"
#include "voice/VoiceProfileStore.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QTimer>

namespace daloro::test {
namespace {

// The program's windows over the application model: the sign-in window and the subtitle panel, as
// the router and the panel's adapter show them, under the offscreen platform.
class WindowsTest : public AppModelTest
{
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        daloro::prepareEngine(engine, appearance);
        frames = std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")),
                                             daloro::SettingsFileFormat::format());
    }

    void TearDown() override
    {
        router.reset();
        closeModel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppModelTest::TearDown();
    }

    // A start of the program: the model with the panel's adapter, then the router's launch window.
    void openShell()
    {
        router.reset();
        closeModel();
        AppServices s = services();
        s.makeSubtitles = OverlaySubtitles::factory(engine, *frames, WindowSystem{});
        model = std::make_unique<AppModel>(
            AppConfig(backend.baseUrl(), authService.baseUrl(), authService.publishableKey()), s);
        settle();
        router = std::make_unique<WindowRouter>(*model, engine);
        router->start();
    }

    // A start of the program signed in as Ann (signed in again when a case before signed out).
    void openSignedInShell()
    {
        router.reset();
        openModel();
        if (!model->auth().state().isSignedIn())
            signIn(kAnn);
        openShell();
    }

    // Whether the saved voices' file `file` holds the person `name`, as the next start reads it.
    [[nodiscard]] bool voicesFileHolds(const QString &file, const QString &name) const
    {
        VoiceProfileStore reread(model->voiceProfiles().family(), clock);
        reread.use(file);
        return reread.profile(name).has_value();
    }

    OverlayController &overlay() { return static_cast<OverlaySubtitles &>(model->subtitles()).overlay(); }
    bool panelShown() { return overlay().panel() && overlay().panel()->isVisible(); }
    bool signInShown() { return router->signInWindow() && router->signInWindow()->isVisible(); }
    bool transcriptShown() { return router->transcriptWindow() && router->transcriptWindow()->isVisible(); }
    SignInFormModel *form()
    {
        return router->signInWindow() ? router->signInWindow()->property("form").value<SignInFormModel *>()
                                      : nullptr;
    }

    Appearance appearance{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QSettings> frames;
    std::unique_ptr<WindowRouter> router;
};

// Signed out at start, the sign-in window is the one window; a sign-in through its form closes it
// and opens the transcript window; a sign-out closes that and brings back an empty form.
TEST_F(WindowsTest, TheSignInWindowFollowsTheSignInState)
{
    openShell();
    ASSERT_TRUE(signInShown());
    EXPECT_FALSE(panelShown());

    form()->setEmail(kAnn);
    form()->setPassword(kPassword);
    form()->submit();
    ASSERT_TRUE(waitUntil([&] { return model->auth().state().isSignedIn(); }, std::chrono::seconds(15)));
    EXPECT_FALSE(signInShown());
    EXPECT_TRUE(transcriptShown());
    EXPECT_FALSE(panelShown());
    // The window and its form are let go, not kept hidden.
    QPointer<QObject> closed = router->signInWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed);

    await(model->signOut());
    ASSERT_TRUE(signInShown());
    EXPECT_FALSE(transcriptShown());
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(form()->email(), QString()) << "a new window starts with an empty form";

    // Closed by the user, it comes back on the next request, in front.
    router->signInWindow()->close();
    EXPECT_FALSE(signInShown());
    model->toggleListening();
    EXPECT_TRUE(signInShown());
}

// Restored signed in, the launch opens no sign-in window and no panel; listening brings the panel up
// through the adapter, and the model's hide and show reach the same panel.
TEST_F(WindowsTest, ThePanelFollowsListeningAndTheSubtitlesCommand)
{
    openModel();
    signIn(kAnn);
    openShell();
    EXPECT_FALSE(signInShown());
    // The launch opens the transcript window, not the subtitles.
    ASSERT_FALSE(model->subtitles().isVisible());
    EXPECT_FALSE(panelShown());

    startListening();
    EXPECT_TRUE(model->subtitles().isVisible());
    EXPECT_TRUE(panelShown());
    QQuickWindow *panel = overlay().panel();
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    model->toggleSubtitles();
    EXPECT_FALSE(model->subtitles().isVisible());
    EXPECT_FALSE(panelShown());
    model->toggleSubtitles();
    EXPECT_EQ(overlay().panel(), panel) << "hiding keeps the panel for the next show";
    EXPECT_TRUE(panelShown());

    // The panel's "open the transcript" is the model's request.
    const qint64 requests = model->transcriptRequests();
    overlay().viewModel()->openTranscript();
    EXPECT_EQ(model->transcriptRequests(), requests + 1);
    stopListening();
}

// Signed in at start, the transcript window opens; asking for it again (the panel, the tray, a
// second start) brings the same window forward; once closed it is let go, and the next request
// makes a fresh one with its view state at its start.
TEST_F(WindowsTest, TheTranscriptWindowIsOneWindowMadeWhenOpened)
{
    openModel();
    signIn(kAnn);
    // The subtitles were put out of their first place: the window is made at its own size (on this
    // small screen it would otherwise be fitted above them).
    frames->setValue(QLatin1String(OverlayController::kFrameKey), QStringLiteral("10 10 500 200"));
    openShell();
    ASSERT_TRUE(transcriptShown());
    EXPECT_FALSE(signInShown());
    QPointer<QQuickWindow> first = router->transcriptWindow();
    EXPECT_EQ(first->title(), QStringLiteral("Tovi?"));
    EXPECT_EQ(first->size(), QSize(1320, 720));
    auto *view = first->property("view").value<TranscriptViewModel *>();
    ASSERT_TRUE(view);
    view->setQuery(QStringLiteral("budget"));

    model->requestTranscript();
    EXPECT_EQ(router->transcriptWindow(), first.data());
    EXPECT_EQ(view->query(), QStringLiteral("budget"));

    QPointer<TranscriptViewModel> closedView = view;
    first->close();
    EXPECT_FALSE(transcriptShown());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first) << "a closed window is let go";
    EXPECT_FALSE(closedView) << "and its view model after it";

    model->requestTranscript();
    ASSERT_TRUE(transcriptShown());
    EXPECT_EQ(router->transcriptWindow()->property("view").value<TranscriptViewModel *>()->query(),
              QString());
}

// The reply card's reading goes with the card: closing the transcript window stops it.
TEST_F(WindowsTest, ClosingTheTranscriptWindowStopsTheReplyBeingReadAloud)
{
    speechPlayers = [] { return std::make_unique<EndlessSpeech>(); };
    openModel();
    signIn(kAnn);
    openShell();
    ASSERT_TRUE(transcriptShown());
    ComposerModel &composer = model->composer();
    composer.composeReply(QStringLiteral("See you tomorrow"));
    ASSERT_TRUE(
        waitUntil([&] { return composer.state() && composer.state()->kind == ComposerState::Kind::ready; }));
    // The card's Read Aloud, as the box reads its reply.
    model->readAloud()->speak(composer.state()->reply.polite.text, MeetingLanguage::english);
    ASSERT_TRUE(model->readAloud()->speaking());

    router->transcriptWindow()->close();
    EXPECT_TRUE(waitUntil([&] { return !model->readAloud()->speaking(); }));
    EXPECT_TRUE(composer.state()) << "the card's reply stays for the next window";
}

// A Chinese reply card read aloud and added leaves as it was over the program's own wiring, where
// the reading stops from the application model's connection to the composer, made before the reply
// box's and so heard first: closed, the card keeps its reply, its reading, its meaning, "Stop",
// "Added", its chip, its tones and its height at every step until the box has shut; replaced by a new
// send, its ready content keeps what it showed at every step of its fading out.
TEST_F(WindowsTest, AReplyCardReadAloudLeavesAsItWasOverTheProgramsWiring)
{
    speechPlayers = [] { return std::make_unique<EndlessSpeech>(); };
    openModel();
    signIn(kAnn);
    openShell();
    ASSERT_TRUE(transcriptShown());
    QQuickWindow &window = *router->transcriptWindow();
    ReplyBoxModel &box = *window.property("view").value<TranscriptViewModel *>()->replyBox();
    model->settings().setSourceLanguage(MeetingLanguage::chinese);
    model->settings().setTargetLanguage(MeetingLanguage::english);
    await(session().refreshTranslationPack());
    SteppedAnimations animations;
    QQuickItem *slot = nullptr;
    // A ready reply at rest, every part in, read aloud and added.
    const auto readAloud = [&] {
        backend.script(QStringLiteral("/v1/compose"), emu::BackendEmulator::data(chineseComposedReply()));
        model->composer().composeReply(QStringLiteral("Friday works for me"));
        ASSERT_TRUE(waitUntil([&] { return box.card() == ReplyBoxModel::Card::Ready; }));
        slot = items(window, QStringLiteral("cardScroller"), false).value(0);
        ASSERT_TRUE(slot);
        ASSERT_TRUE(animations.stepUntil([&] {
            QQuickItem *actions = items(window, QStringLiteral("revealActions")).value(0);
            QQuickItem *card = items(window, QStringLiteral("replyCard")).value(0);
            return actions && card && actions->opacity() == 1 && actions->property("risen").toDouble() == 0 &&
                   slot->property("cardIn").toDouble() == 1 && !card->property("morphing").toBool();
        }));
        box.toggleReadAloud();
        box.add();
        ASSERT_TRUE(model->readAloud()->speaking());
    };

    readAloud();
    const std::string before = replyCardFace(window);
    for (const char *shown :
         {"reply: 周五对我来说可以。\n", "reading: Zhōuwǔ duì wǒ lái shuō kěyǐ.\n", "reading row shown: 1\n",
          "read aloud: Stop stop\n", "add: Added check disabled\n", "chip: 中文\n"})
        EXPECT_NE(before.find(shown), std::string::npos) << shown << "in\n" << before;
    EXPECT_NE(before.find("Friday works for me."), std::string::npos) << "the meaning in\n" << before;
    box.close();
    EXPECT_FALSE(model->readAloud()->speaking());
    // Every step of the motion until the box has shut.
    std::string changed;
    EXPECT_TRUE(animations.stepUntil([&] {
        if (!slot->isVisible())
            return true;
        if (changed.empty() && replyCardFace(window) != before)
            changed = replyCardFace(window);
        return false;
    }));
    EXPECT_EQ(changed, std::string()) << "while leaving, from\n" << before;

    // A new send while the reply is read aloud: the ready content fades out as it was, whatever the
    // card's frame does meanwhile.
    readAloud();
    const std::string ready = replyCardFace(window, false);
    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    model->composer().composeReply(QStringLiteral("Saturday too"));
    ASSERT_EQ(box.card(), ReplyBoxModel::Card::Loading);
    EXPECT_FALSE(model->readAloud()->speaking());
    changed.clear();
    EXPECT_TRUE(animations.stepUntil([&] {
        const std::string now = replyCardFace(window, false);
        if (changed.empty() && !now.empty() && now != ready)
            changed = now;
        return now.empty();
    })) << "the ready content goes once faded out";
    EXPECT_EQ(changed, std::string()) << "while fading out, from\n" << ready;
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
}

// The history window is one window, raised by a second request. Closing it hides it for the next
// opening and ends its view state: its view, a dialog the view opened and its model are let go, and
// the next opening shows a new view over a new model in the same window, on no meeting at the top of
// its list, as any opening: not on the meeting chosen, the place scrolled to or the dialog open
// before. None is reported open while it is closed.
TEST_F(WindowsTest, TheHistoryWindowOpensAgainFromNoSelection)
{
    openModel();
    signIn(kAnn);
    openShell();
    // More meetings than the list shows at once, so that it scrolls.
    constexpr int kMeetings = 30;
    QList<QUuid> ids;
    for (int hoursAgo = 1; hoursAgo <= kMeetings; ++hoursAgo)
        ids.append(saveMeeting(QStringLiteral("Budget %1").arg(hoursAgo), hoursAgo));
    // The oldest meeting, last in the list.
    const QString id = ids.constLast().toString(QUuid::WithoutBraces);
    const auto historyOf = [](QQuickWindow *window) {
        return window->property("history").value<HistoryModel *>();
    };
    const auto viewOf = [](QQuickWindow *window) { return window->property("view").value<QQuickItem *>(); };

    EXPECT_FALSE(router->historyWindow());
    router->openWindow(QStringLiteral("history"));
    QPointer<QQuickWindow> window = router->historyWindow();
    ASSERT_TRUE(window && window->isVisible());
    QPointer<HistoryModel> first = historyOf(window);
    QPointer<QQuickItem> view = viewOf(window);
    ASSERT_TRUE(first && view);
    QPointer<QQuickItem> list = view->findChild<QQuickItem *>(QStringLiteral("meetingList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), kMeetings);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    first->setSelection(id);
    ASSERT_TRUE(
        waitUntil([&] { return list->property("contentY").toReal() > list->property("originY").toReal(); }));
    QMetaObject::invokeMethod(view, "openDeleteAll");
    QPointer<QObject> dialog = view->findChild<QObject *>(QStringLiteral("deleteAllDialog"));
    ASSERT_TRUE(dialog && waitUntil([&] { return dialog->property("opened").toBool(); }));

    router->openWindow(QStringLiteral("history"));
    EXPECT_EQ(router->historyWindow(), window.data()) << "a second request raises the same window";
    EXPECT_EQ(historyOf(window), first.data());
    EXPECT_EQ(viewOf(window), view.data());
    EXPECT_EQ(first->selection(), id);

    window->close();
    EXPECT_FALSE(router->historyWindow());
    ASSERT_TRUE(window) << "a closed window is kept";
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->handle()) << "with its platform window";
    EXPECT_FALSE(viewOf(window)) << "but not its view";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view) << "its view is let go";
    EXPECT_FALSE(list);
    EXPECT_FALSE(dialog) << "with the dialog it opened";
    EXPECT_FALSE(first) << "and its model after it";

    router->openWindow(QStringLiteral("history"));
    QQuickWindow *again = router->historyWindow();
    EXPECT_EQ(again, window.data());
    ASSERT_TRUE(again && again->isVisible());
    HistoryModel *second = historyOf(again);
    QQuickItem *viewAgain = viewOf(again);
    ASSERT_TRUE(second && viewAgain);
    EXPECT_NE(second->selection(), id);
    EXPECT_FALSE(viewAgain->findChild<QObject *>(QStringLiteral("deleteAllDialog")));
    EXPECT_TRUE(viewAgain->hasActiveFocus()) << "the keys go to the new view";
    auto *listAgain = viewAgain->findChild<QQuickItem *>(QStringLiteral("meetingList"));
    ASSERT_TRUE(listAgain);
    EXPECT_EQ(listAgain->property("count").toInt(), kMeetings);
    EXPECT_TRUE(second->selection().isEmpty());
    EXPECT_EQ(second->selectedRow(), -1);
    EXPECT_EQ(listAgain->property("contentY").toReal(), listAgain->property("originY").toReal());
    again->close();
}

// The history window offers "Delete" by the program's rule: the live meeting's copy, while it is
// being recorded, is not offered on its row or its page, and "Delete All" does not count it; once
// listening stops, both offer it.
TEST_F(WindowsTest, TheHistoryWindowKeepsTheMeetingBeingRecorded)
{
    openModel();
    signIn(kAnn);
    openShell();
    saveMeeting(QStringLiteral("Budget"), 2);
    startListening();
    sayLine(QStringLiteral("Live."));
    const QUuid live = model->store().meetingId();
    model->renameMeeting(live, QStringLiteral("Live one")); // saved into the archive
    model->archive().waitForWrites();
    ASSERT_TRUE(model->archive().header(live));

    router->openWindow(QStringLiteral("history"));
    QQuickWindow *window = router->historyWindow();
    ASSERT_TRUE(window);
    auto *history = window->property("history").value<HistoryModel *>();
    ASSERT_TRUE(history);
    const QString liveId = live.toString(QUuid::WithoutBraces);
    const auto rowCanDelete = [&] {
        const HistoryMeetingList &rows = *history->meetings();
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.index(row).data(HistoryMeetingList::MeetingIdRole).toString() == liveId)
                return rows.index(row).data(HistoryMeetingList::CanDeleteRole).toBool();
        ADD_FAILURE() << "the live meeting is not listed";
        return true;
    };
    history->setSelection(liveId);
    QCoreApplication::processEvents();
    QQuickItem *deleteButton = nullptr;
    for (QQuickItem *candidate : items(*window, QStringLiteral("deleteButton")))
        deleteButton = candidate;
    ASSERT_TRUE(deleteButton);
    EXPECT_FALSE(deleteButton->isEnabled());
    EXPECT_FALSE(rowCanDelete());
    EXPECT_EQ(history->deletableCount(), 1);

    stopListening();
    EXPECT_TRUE(waitUntil([&] { return deleteButton->isEnabled(); }));
    EXPECT_TRUE(rowCanDelete());
    EXPECT_EQ(history->deletableCount(), 2);
    window->close();
}

// Quitting is never held back by the history window, shown or kept hidden after a close.
TEST_F(WindowsTest, TheHistoryWindowNeverHoldsTheQuitBack)
{
    openModel();
    signIn(kAnn);
    openShell();
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "kept hidden");
        router->openWindow(QStringLiteral("history"));
        QPointer<QQuickWindow> window = router->historyWindow();
        ASSERT_TRUE(window);
        if (!shown)
            window->close();
        ASSERT_EQ(window->isVisible(), shown);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        // An upper bound only: a quit held back never ends the loop by itself.
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        bound.start(std::chrono::seconds(20));
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit went through";
        if (router->historyWindow())
            router->historyWindow()->close();
    }
}

// The window's meeting history follows the model's selection: a saved meeting's page in place of
// the live meeting, a new page for another meeting, and the live meeting again from the page's
// footer or a new meeting.
TEST_F(WindowsTest, TheTranscriptWindowShowsTheSelectedMeeting)
{
    // An account set up before: no first-run sheet holds the window's content.
    saveProfile();
    openModel();
    signIn(kAnn);
    model->settings().setCompletedSetup(2);
    model->settings().setRecognizeVoices(false);
    openShell();
    ASSERT_TRUE(transcriptShown());
    QQuickWindow *window = router->transcriptWindow();
    auto *view = window->property("view").value<TranscriptViewModel *>();
    ASSERT_TRUE(view && view->history());
    TranscriptHistory *history = view->history();
    auto *slot = window->findChild<QObject *>(QStringLiteral("savedMeetingSlot"));
    ASSERT_TRUE(slot);
    const auto pageShown = [slot] { return slot->property("item").value<QObject *>() != nullptr; };
    EXPECT_FALSE(pageShown());

    QList<QUuid> ids;
    for (const QString &title : {QStringLiteral("Budget"), QStringLiteral("予算")}) {
        SavedMeeting m;
        m.id = QUuid::createUuid();
        m.title = title;
        m.start = QDateTime::currentDateTimeUtc().addSecs(-3600);
        m.end = m.start.addSecs(1800);
        m.lines.append({m.start, AudioSource::meeting, QStringLiteral("Ana"), QStringLiteral("hola"),
                        QStringLiteral("hello"), std::nullopt, false, false, std::nullopt});
        model->archive().save(m);
        ids.append(m.id);
    }

    model->selectMeeting(ids[0]);
    ASSERT_TRUE(history->savedPage());
    EXPECT_EQ(history->savedPage()->title(), QStringLiteral("Budget"));
    EXPECT_TRUE(pageShown());

    // A search being typed in the page when its Summary tab comes: the rest of the typing does not
    // reach the hidden field.
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    // The page's own search field, beside the sidebar's.
    auto *pageItem = slot->property("item").value<QQuickItem *>();
    QQuickItem *search = nullptr;
    for (QQuickItem *candidate : items(*window, QStringLiteral("searchField"), false))
        if (pageItem->isAncestorOf(candidate))
            search = candidate;
    ASSERT_TRUE(search);
    ASSERT_TRUE(waitUntil([&] { return search->isVisible() && search->isEnabled(); }))
        << "the page's transcript";
    search->forceActiveFocus();
    ASSERT_TRUE(search->hasActiveFocus());
    const auto type = [&](const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window, *c);
    };
    type("ho");
    ASSERT_EQ(history->savedPage()->query(), QStringLiteral("ho"));
    history->savedPage()->setTab(TranscriptViewModel::MeetingTab::Summary);
    EXPECT_FALSE(search->hasActiveFocus());
    type("la");
    EXPECT_EQ(history->savedPage()->query(), QStringLiteral("ho")) << "nothing typed under the Summary tab";
    history->savedPage()->setTab(TranscriptViewModel::MeetingTab::Transcript);

    history->savedPage()->setQuery(QStringLiteral("hola"));
    model->selectMeeting(ids[1]);
    ASSERT_TRUE(history->savedPage());
    EXPECT_EQ(history->savedPage()->title(), QStringLiteral("予算"));
    EXPECT_TRUE(history->savedPage()->query().isEmpty());

    history->savedPage()->backToLive();
    EXPECT_EQ(model->selectedMeeting(), std::nullopt);
    EXPECT_EQ(history->savedPage(), nullptr);
    EXPECT_FALSE(pageShown());

    model->selectMeeting(ids[0]);
    EXPECT_TRUE(pageShown());
    view->startNewMeeting();
    EXPECT_EQ(history->savedPage(), nullptr);
    EXPECT_FALSE(pageShown());
}

// The settings window: one at most, made on the first request and opened on Account; a later
// request raises the same window with the tab it shows; the subtitles' "Upgrade" turns it to
// Account; closed, it is let go, the program runs on, and the next request makes a new one.
TEST_F(WindowsTest, TheSettingsWindowOpensOnceAndUpgradeShowsTheAccount)
{
    openModel();
    signIn(kAnn);
    openShell();
    EXPECT_FALSE(router->settingsWindow());

    router->openWindow(QStringLiteral("settings"));
    QQuickWindow *settings = router->settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(router->settingsModel()->tab(), SettingsWindowModel::Tab::Account);
    EXPECT_EQ(settings->minimumSize(), QSize(600, 640));
    EXPECT_EQ(settings->maximumSize(), QSize(600, 640));

    router->settingsModel()->setTab(SettingsWindowModel::Tab::Subtitles);
    router->openWindow(QStringLiteral("settings"));
    EXPECT_EQ(router->settingsWindow(), settings) << "a second request raises the same window";
    EXPECT_EQ(router->settingsModel()->tab(), SettingsWindowModel::Tab::Subtitles);

    Q_EMIT overlay().viewModel()->settingsRequested();
    EXPECT_EQ(router->settingsWindow(), settings);
    EXPECT_EQ(router->settingsModel()->tab(), SettingsWindowModel::Tab::Account);

    // "Download" on the General page asks for the transcript window, whose offer asks the user.
    router->transcriptWindow()->close();
    ASSERT_FALSE(transcriptShown());
    Q_EMIT router->settingsModel()->windowRequested(QStringLiteral("transcript"));
    EXPECT_TRUE(transcriptShown());

    QPointer<QObject> closed = settings;
    QPointer<QObject> closedModel = router->settingsModel();
    settings->close();
    EXPECT_FALSE(router->settingsWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed) << "nothing of a closed window is kept";
    EXPECT_FALSE(closedModel);
    EXPECT_TRUE(model->auth().state().isSignedIn());

    // Opened by "Upgrade" while closed, it comes up on Account too.
    Q_EMIT overlay().viewModel()->settingsRequested();
    ASSERT_TRUE(router->settingsWindow());
    EXPECT_EQ(router->settingsModel()->tab(), SettingsWindowModel::Tab::Account);
}

// A sign-out while saved voices could not be written (a full disk) would drop them with the
// account's data. Before anything changes (the person stays signed in, listening goes on, the voices
// stay in memory) a question window of its own says so, wherever the sign-out was asked for: "Try
// Again" writes them and signs out once that works, "Sign Out Anyway" lets them go, "Cancel" keeps
// the account. When the sign-in store signs out by itself (an expired session), the account's data
// stays shown until the person answers the same question, which then has no Cancel.
TEST_F(WindowsTest, ASignOutWithUnsavedVoicesAsksBeforeDroppingThem)
{
    using Answer = SignOutQuestion::Answer;
    enum class From { tray, accountPage, sessionExpired };
    const struct
    {
        const char *name;
        From from;
        bool listening;
        Answer answer;
    } cases[] = {
        {"tray, tried again once there is room", From::tray, false, Answer::TryAgain},
        {"account page while listening, signed out anyway", From::accountPage, true, Answer::SignOutAnyway},
        {"tray while listening, cancelled", From::tray, true, Answer::Cancel},
        {"session expired while listening, tried again once there is room", From::sessionExpired, true,
         Answer::TryAgain},
        {"session expired, gone on anyway", From::sessionExpired, false, Answer::SignOutAnyway},
    };
    int person = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openSignedInShell());
        ASSERT_TRUE(model->auth().state().isSignedIn());
        const std::optional<QString> account = model->accountId();
        ASSERT_TRUE(account);
        VoiceProfileStore &voices = model->voiceProfiles();
        const QString voicesFile = *voices.filePath();
        const QString name = QStringLiteral("Person %1").arg(++person);
        const bool expired = c.from == From::sessionExpired;
        if (c.listening)
            startListening();
        TrayMenu tray(*model);
        std::optional<FileSizeLimit> full(std::in_place, 64);
        ASSERT_TRUE(full->active());
        voices.remember(name, VoicePrint::Print(16, 0.25f));
        ASSERT_TRUE(voices.unsaved());
        switch (c.from) {
        case From::tray:
            tray.trigger(TrayMenu::Action::signOut);
            break;
        case From::accountPage:
            router->openSettings();
            ASSERT_TRUE(router->settingsModel());
            router->settingsModel()->accountPage()->signOut();
            break;
        case From::sessionExpired:
            model->auth().signOutLocally(QStringLiteral("Your session has expired. Sign in again."));
            break;
        }
        settle();

        // Told before anything changed (signed out by the store, the account's data is still shown;
        // listening stopped, as at every switch).
        ASSERT_TRUE(waitUntil([&] { return router->signOutQuestion() != nullptr; }));
        QQuickWindow *window = router->signOutQuestionWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->property("heading").toString(),
                  expired ? QStringLiteral("Go on without saving your voices?")
                          : QStringLiteral("Sign out without saving your voices?"));
        EXPECT_EQ(window->property("message").toString(),
                  expired
                      ? QStringLiteral("You were signed out, and Tovi? couldn't save your voices: File too "
                                       "large. If you go on, the voices it couldn't save are lost.")
                      : QStringLiteral("Tovi? couldn't save your voices: File too large. If you sign out "
                                       "now, the voices it couldn't save are lost."));
        EXPECT_EQ(router->signOutQuestion()->canStay(), !expired);
        EXPECT_EQ(model->auth().state().isSignedIn(), !expired);
        EXPECT_EQ(model->accountId(), account);
        EXPECT_TRUE(voices.profile(name));
        EXPECT_EQ(session().state(),
                  c.listening && !expired ? SessionState::listening() : SessionState::idle());

        SignOutQuestion &question = *router->signOutQuestion();
        // While the old account's data is shown, nothing starts on it.
        EXPECT_EQ(model->canToggleListening(), !expired);
        if (expired) {
            // No account to stay in: Escape, or the window's close, leaves the question up.
            question.answer(Answer::Cancel);
            window->close();
            settle();
            ASSERT_EQ(router->signOutQuestionWindow(), window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(model->accountId(), account);
            EXPECT_TRUE(voices.profile(name));
        }
        if (c.answer == Answer::TryAgain) {
            // Still full: tried, and still asked.
            question.answer(Answer::TryAgain);
            settle();
            EXPECT_TRUE(router->signOutQuestion());
            EXPECT_EQ(model->auth().state().isSignedIn(), !expired);
            EXPECT_EQ(model->accountId(), account);
            full.reset();
        }
        question.answer(c.answer);
        const bool signsOut = c.answer != Answer::Cancel;
        if (signsOut) {
            ASSERT_TRUE(waitUntil([&] { return !model->accountId(); }));
        }
        settle();
        full.reset();
        EXPECT_FALSE(router->signOutQuestion());
        EXPECT_FALSE(router->signOutQuestionWindow());
        EXPECT_EQ(model->auth().state().isSignedIn(), !signsOut);
        EXPECT_EQ(voicesFileHolds(voicesFile, name), c.answer == Answer::TryAgain);
        if (!signsOut) {
            EXPECT_TRUE(voices.profile(name)) << "kept in memory, for a later save";
            EXPECT_EQ(session().state(), c.listening ? SessionState::listening() : SessionState::idle());
        }
    }
}

// A sign-out, or the sign-in store's own switch, that waits for saved voices the disk could not
// take goes on by itself once the store's own retry (a minute later, on the model's clock) has
// written them: its question closes and the account goes, as "Try Again" would have done then.
TEST_F(WindowsTest, AHeldSignOutGoesOnOnceTheVoicesAreWrittenMeanwhile)
{
    enum class From { tray, sessionExpired };
    const struct
    {
        const char *name;
        From from;
        bool listening;
    } cases[] = {
        {"tray", From::tray, false},
        {"tray while listening", From::tray, true},
        {"session expired", From::sessionExpired, false},
    };
    int person = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openSignedInShell());
        VoiceProfileStore &voices = model->voiceProfiles();
        const QString voicesFile = *voices.filePath();
        const QString name = QStringLiteral("Person %1").arg(++person);
        if (c.listening)
            startListening();
        TrayMenu tray(*model);
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            voices.remember(name, VoicePrint::Print(16, 0.25f));
            ASSERT_TRUE(voices.unsaved());
            if (c.from == From::tray)
                tray.trigger(TrayMenu::Action::signOut);
            else
                model->auth().signOutLocally(QStringLiteral("Your session has expired. Sign in again."));
            settle();
            ASSERT_TRUE(router->signOutQuestionWindow());
            ASSERT_TRUE(model->accountId());
        }
        // Room again: nothing happens before the store's next try.
        clock->advance(VoiceProfileStore::kUnsavedRetryInterval - std::chrono::seconds(1));
        settle();
        EXPECT_TRUE(router->signOutQuestion());
        EXPECT_TRUE(model->accountId());

        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(waitUntil([&] { return !model->accountId(); }));
        settle();
        EXPECT_FALSE(router->signOutQuestion());
        EXPECT_FALSE(router->signOutQuestionWindow());
        EXPECT_FALSE(model->auth().state().isSignedIn());
        EXPECT_FALSE(model->isSwitchingAccount());
        EXPECT_EQ(session().state(), SessionState::idle());
        EXPECT_TRUE(voicesFileHolds(voicesFile, name)) << "written before the account went";
    }
}

// Sign Out asked for again while its question waits (from the tray, the question minimised
// meanwhile) brings the question back to the front, as quitting does with its own.
TEST_F(WindowsTest, SigningOutAgainBringsTheWaitingQuestionForward)
{
    ASSERT_NO_FATAL_FAILURE(openSignedInShell());
    VoiceProfileStore &voices = model->voiceProfiles();
    TrayMenu tray(*model);
    FileSizeLimit full(64);
    ASSERT_TRUE(full.active());
    voices.remember(QStringLiteral("Anna"), VoicePrint::Print(16, 0.25f));
    ASSERT_TRUE(voices.unsaved());
    tray.trigger(TrayMenu::Action::signOut);
    settle();
    QQuickWindow *window = router->signOutQuestionWindow();
    ASSERT_TRUE(window);
    window->showMinimized();
    settle();
    ASSERT_TRUE(window->windowStates().testFlag(Qt::WindowMinimized));

    tray.trigger(TrayMenu::Action::signOut);
    settle();
    EXPECT_EQ(router->signOutQuestionWindow(), window) << "the same question, not a second one";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowMinimized));
    EXPECT_TRUE(model->auth().state().isSignedIn());
}

} // namespace
} // namespace daloro::test
