// The first-run setup sheet in the transcript window and the settings window's Account tab, on the
// virtual X server with its window manager, against the local auth service and backend: a first
// sign-in shows the sheet and finishing it saves the profile; the tab shows the plan and the time
// left, and its sheets open and close by Escape; pictures of both in both looks.
#include "KeyboardWalk.h"
#include "Shots.h"
#include "X11Support.h"
#include "backend/ProfileSync.h"
#include "support/LogCapture.h"
#include "ui/AccountPageModel.h"
#include "ui/LongTranslation.h"
#include "ui/SettingsWindowSupport.h"
#include "ui/SetupModel.h"
#include "ui/SetupSheetPresenter.h"
#include "ui/SoundRowsSupport.h"
#include "ui/TranscriptTestSupport.h"

#include <QTest>

#include <algorithm>
#include <array>

using namespace daloro;
using namespace daloro::test;
using Step = SetupModel::Step;
using Look = ThemeColor::Appearance;
using daloro::emu::BackendEmulator;

namespace {

QString lookName(Look look)
{
    return look == Look::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Scrolls the page that holds `target` until it is on screen.
void scrollTo(QQuickItem *target)
{
    for (QQuickItem *flick = target->parentItem(); flick; flick = flick->parentItem()) {
        if (!flick->inherits("QQuickFlickable"))
            continue;
        auto *content = flick->property("contentItem").value<QQuickItem *>();
        const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
        const qreal end = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", std::clamp(top - 40, 0.0, end));
        return;
    }
}

// Clicks the middle of an item as the mouse would, scrolled into view first.
void mouseClick(QQuickItem *target)
{
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->isVisible());
    scrollTo(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(target->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// The transcript window over Ann's settings with the profile sync and capture permissions the
// setup sheet needs; her account has no saved profile and she has not finished the setup.
class SetupSheetWindowTest : public TranscriptSessionTest
{
protected:
    void SetUp() override
    {
        TranscriptSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        appSettings->useAccount(annId);
        appSettings->setCompletedSetup(0);
        auto account = backend.account();
        account.profile.reset();
        backend.setAccount(account);
        ASSERT_TRUE(runTask(model->load()));
        sync = std::make_unique<ProfileSync>(*appSettings, *model, *settingsFile, clock);
        view.reset();
        TranscriptWindowServices services = windowServices();
        services.profileSync = sync.get();
        // Watched from the start, as the program's watch is: the sheet made now follows it.
        setupPermissions.sound = &sound;
        services.permissions = &setupPermissions;
        view = std::make_unique<TranscriptViewModel>(std::move(services));
    }

    void TearDown() override
    {
        window.reset();
        view.reset();
        // Every wait on the fake clock ends, so no upload outlives the test.
        clock->advance(std::chrono::minutes(1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sync.reset();
        TranscriptSessionTest::TearDown();
    }

    SetupSheetPresenter &presenter() { return *view->setupSheet(); }

    // The named item of the step on screen.
    QQuickItem *named(const char *name)
    {
        const auto shown = items(*window, QString::fromLatin1(name));
        EXPECT_FALSE(shown.isEmpty()) << name;
        return shown.isEmpty() ? nullptr : shown.first();
    }

    // Opens the window at 1320 × 720 and takes the sheet through a first run to its sound step; the
    // sheet's model, or none when the sheet did not come.
    SetupModel *openAtTheSoundStep()
    {
        open(1320, 720);
        if (!waitUntil([&] { return presenter().setup() != nullptr; }))
            return nullptr;
        SetupModel *setup = presenter().setup();
        setup->editName(QStringLiteral("山田 花子"));
        // Each step drawn before the next, as a person sees them.
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(window->grabWindow().isNull());
            setup->advance();
        }
        EXPECT_EQ(setup->step(), Step::Audio);
        return setup;
    }

    void shootSteps(const QString &suffix)
    {
        SetupModel *setup = presenter().setup();
        ASSERT_TRUE(setup);
        // A first run again: all five steps (the last advance recorded the setup as done).
        appSettings->setCompletedSetup(0);
        setup->start();
        for (const auto &[step, name] :
             {std::pair{Step::About, "about"}, std::pair{Step::Use, "use"},
              std::pair{Step::Languages, "languages"}, std::pair{Step::Voices, "voices"},
              std::pair{Step::Audio, "audio"}}) {
            ASSERT_EQ(setup->step(), step);
            EXPECT_TRUE(
                drawn(shoot(*window, QStringLiteral("setup-%1-%2").arg(QLatin1String(name), suffix))));
            setup->advance();
        }
    }

    std::unique_ptr<ProfileSync> sync;
    // Outlives the sheet that reads it (TearDown lets the window and its view go).
    FakeSoundServer sound;
    FakePermissions setupPermissions;
    MesaDrawing drawing;
    X11 x;
};

} // namespace

// Ann signs in for the first time: the sheet comes up over the window; she goes through every step
// with the mouse and the keyboard; her profile reaches the backend, the setup is recorded, and the
// sheet and its model go.
TEST_F(SetupSheetWindowTest, AFirstSignInShowsTheSheetAndFinishingItSavesTheProfile)
{
    DALORO_REQUIRE_X11();
    store->signOutLocally();
    open(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    EXPECT_FALSE(presenter().shown());
    EXPECT_EQ(presenter().setup(), nullptr);
    EXPECT_TRUE(items(*window, "setupView").isEmpty());

    await(store->signIn(kAnn, kPassword));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->hasAccount(); }));
    ASSERT_TRUE(presenter().shown());
    const QPointer<SetupModel> setup = presenter().setup();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return !items(*window, "setupView").isEmpty(); }));
    EXPECT_EQ(setup->step(), Step::About);
    EXPECT_EQ(setup->stepCount(), 5);

    // About: the name typed into its field, Return to go on.
    mouseClick(named("nameField"));
    typeText(*window, "Ann Lee");
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("Ann Lee"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return setup->step() == Step::Use; }));

    // Use: a tile, then Continue uploads the profile before moving on.
    const auto tiles = items(*window, "useTile");
    ASSERT_FALSE(tiles.isEmpty());
    mouseClick(tiles.first());
    ASSERT_TRUE(waitUntil([&] { return named("useContinue")->isEnabled(); }));
    mouseClick(named("useContinue"));
    ASSERT_TRUE(waitUntil([&] { return setup->step() == Step::Languages; }));
    ASSERT_EQ(backend.requests("v1/me/profile").size(), 1);
    EXPECT_EQ(backend.requests("v1/me/profile").first().json().value("name").toString(),
              QStringLiteral("Ann Lee"));

    mouseClick(named("languagesContinue"));
    ASSERT_TRUE(waitUntil([&] { return setup->step() == Step::Voices; }));
    mouseClick(named("notNowButton"));
    ASSERT_TRUE(waitUntil([&] { return setup->step() == Step::Audio; }));
    EXPECT_TRUE(appSettings->hasAnsweredVoiceConsent());
    EXPECT_FALSE(appSettings->recognizeVoices());
    mouseClick(named("audioDone"));

    ASSERT_TRUE(waitUntil([&] { return !presenter().shown(); }));
    EXPECT_EQ(appSettings->completedSetup(), 2);
    EXPECT_FALSE(model->needsProfile());
    EXPECT_EQ(presenter().setup(), nullptr);
    EXPECT_TRUE(items(*window, "setupView").isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return setup.isNull();
    })) << "the sheet's model goes with the sheet";
}

// The sheet comes back, with a fresh model, for the next account that lacks the setup; Escape and a
// click beside it leave it up.
TEST_F(SetupSheetWindowTest, NothingDismissesTheSheetAndItComesBackFresh)
{
    DALORO_REQUIRE_X11();
    open(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return !items(*window, "setupView").isEmpty(); }));
    const QPointer<SetupModel> first = presenter().setup();
    ASSERT_TRUE(first);
    first->editName(QStringLiteral("Ann"));
    first->advance();
    ASSERT_EQ(first->step(), Step::Use);

    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(8, window->height() - 8));
    EXPECT_TRUE(presenter().shown());
    EXPECT_EQ(first->step(), Step::Use);

    store->signOutLocally();
    ASSERT_TRUE(waitUntil([&] { return !presenter().shown(); }));
    await(store->signIn(kBob, kPassword));
    ASSERT_TRUE(waitUntil([&] { return presenter().shown(); }));
    SetupModel *second = presenter().setup();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(second->step(), Step::About) << "a new run starts at its first step";
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
}

// The sheet from the keyboard in the smallest window, where it scrolls: the name field has the
// keyboard as the sheet opens, so a name is typed at once; Tab goes through each step's fields,
// choices and buttons, each showing its ring, the sheet scrolled to it, and Return goes on.
TEST_F(SetupSheetWindowTest, TheSheetIsWalkedWithTheKeyboardInTheSmallestWindow)
{
    DALORO_REQUIRE_X11();
    open(640, 400);
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive() && !items(*window, "setupView").isEmpty(); }));
    SetupModel &setup = *presenter().setup();
    ASSERT_EQ(setup.step(), Step::About);
    EXPECT_TRUE(waitUntil([&] { return stopName(window->activeFocusItem()) == QLatin1String("nameField"); }))
        << "the first field has the keyboard";
    typeText(*window, "Ann Lee");
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("Ann Lee"));
    expectWalk(*window, "variantsField, roleField, aboutContinue, nameField");
    expectWalk(*window, "nameField, aboutContinue, roleField, variantsField", false);

    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return setup.step() == Step::Use; }));
    ASSERT_TRUE(tabTo(*window, QStringLiteral("useTile")));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("focus-setup-use-tile"))));
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_FALSE(setup.useCase().isEmpty());
    expectWalk(*window, "useTile, useTile, regionMenu, referralMenu, backButton, useContinue, useTile");
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return setup.step() == Step::Languages; }));
    expectWalk(*window, "sourceLanguageMenu, targetLanguageMenu, backButton, languagesContinue");
    ASSERT_TRUE(tabTo(*window, QStringLiteral("languagesContinue")));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return setup.step() == Step::Voices; }));
    expectWalk(*window, "backButton, privacyLink, notNowButton, recogniseVoices");
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return setup.step() == Step::Audio; }));
    expectWalk(*window, "allowMeetingAudio, allowMicrophone, backButton, audioDone");
}

// Every step in both looks at a large size, with a Japanese name; the first two steps in the
// smallest window (the sheet scrolls), with a long name and a long upload error.
TEST_F(SetupSheetWindowTest, EveryStepInBothLooksAndTheSmallestWindow)
{
    DALORO_REQUIRE_X11();
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    open(1320, 720);
    ASSERT_TRUE(waitUntil([&] { return presenter().setup() != nullptr; }));
    SetupModel &setup = *presenter().setup();
    setup.editName(QStringLiteral("山田 花子"));
    setup.setUseCase(QStringLiteral("work"));
    setup.setWorkField(QStringLiteral("engineering"));
    for (const Look look : {Look::light, Look::dark}) {
        views.appearance.force(look);
        shootSteps(lookName(look));
    }

    views.appearance.force(Look::light);
    window->resize(640, 400);
    appSettings->setCompletedSetup(0);
    setup.start();
    setup.editName(QStringLiteral("Maximiliane Alexandra Konstantinopoulou-Wittelsbach von Hohenberg"));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-about-smallest"))));
    backend.script("v1/me/profile",
                   BackendEmulator::error(500, "SERVER_ERROR",
                                          "The service could not store the profile because the database "
                                          "was being moved to another region; try again in a few minutes."));
    setup.advance();
    setup.saveAndAdvance();
    ASSERT_TRUE(waitUntil([&] { return !setup.saveError().isEmpty(); }));
    EXPECT_EQ(setup.step(), Step::Use);
    // The sheet scrolled down to the error under the menus.
    QQuickItem *error = named("saveError");
    ASSERT_TRUE(error);
    scrollTo(error);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-use-error-smallest"))));
    views.appearance.force(Look::dark);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-use-error-smallest-dark"))));
}

// The audio step says that no sound server answers (and shows both sources as unavailable
// meanwhile, beside their text, never as allowed), then that the sound settings could not open;
// both looks, the smallest window and a large one.
TEST_F(SetupSheetWindowTest, TheAudioStepSaysWhatKeepsTheSoundFromWorking)
{
    DALORO_REQUIRE_X11();
    setupPermissions.sound = &sound;
    sound.setProblem(
        QStringLiteral("No sound server answers (connect to sound server failed: Connection refused "
                       "(error 6)). Start PulseAudio or PipeWire."));
    SetupModel *sheet = openAtTheSoundStep();
    ASSERT_TRUE(sheet);
    SetupModel &setup = *sheet;
    // The step came without a server: the rows were first laid out with "Unavailable".
    window->grabWindow();
    expectSoundRowsCentred(*window, "meetingAudioUnavailable", "microphoneUnavailable");
    for (const Look look : {Look::light, Look::dark}) {
        views.appearance.force(look);
        EXPECT_TRUE(
            drawn(shoot(*window, QStringLiteral("setup-audio-no-sound-server-%1").arg(lookName(look)))));
    }
    EXPECT_TRUE(items(*window, QStringLiteral("microphoneAllowed")).isEmpty());
    EXPECT_EQ(items(*window, QStringLiteral("microphoneUnavailable")).size(), 1);
    window->resize(640, 400);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-audio-no-sound-server-smallest-dark"))));

    sound.setProblem(std::nullopt);
    setupPermissions.openFailure = QStringLiteral(
        "No sound settings app is installed: install pavucontrol to choose the sound devices.");
    setup.allowSystemAudio();
    ASSERT_TRUE(waitUntil([&] { return setup.askedForSystemAudio(); }));
    setup.openSoundSettings();
    views.appearance.force(Look::light);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-audio-no-settings-smallest"))));
    window->resize(1320, 720);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-audio-no-settings-light"))));
}

// The tooltip of "Open Sound Settings" (once the meeting audio is allowed) is drawn in the window's
// look, in both looks.
TEST_F(SetupSheetWindowTest, TheSoundSettingsTooltipInBothLooks)
{
    DALORO_REQUIRE_X11();
    SetupModel *setup = openAtTheSoundStep();
    ASSERT_TRUE(setup);
    setup->allowSystemAudio();
    ASSERT_TRUE(waitUntil([&] { return setup->askedForSystemAudio(); }));
    QQuickItem *button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        button = items(*window, QStringLiteral("openSoundSettings")).value(0);
        return button && button->isVisible();
    }));
    for (const Look look : {Look::dark, Look::light}) {
        views.appearance.force(look);
        shootToolTip(*window, button, look, QStringLiteral("setup-audio-tooltip-%1").arg(lookName(look)));
    }
}

// The sound step's rows, read from the items where the window draws them: each row's symbol and its
// control ("Allow…", "Open Sound Settings", "Allowed" or "Unavailable") are centred on the row's two
// lines of text, inside the row, and the rows and the note under them do not touch; before and after
// "Allow…", with a sound server and without, in a large window and the smallest. Pictures of the
// step in the smallest window in each of those four states, in both looks.
TEST_F(SetupSheetWindowTest, TheSoundStepsSymbolsAndControlsAreCentredOnTheirRows)
{
    DALORO_REQUIRE_X11();
    const QString noServer = SoundServerStatus::noServerText(QStringLiteral("Connection refused (error 6)"));
    SetupModel *sheet = openAtTheSoundStep();
    ASSERT_TRUE(sheet);
    SetupModel &setup = *sheet;

    // The controls the two rows show in a state, by name.
    using Controls = std::array<const char *, 2>;
    const Controls beforeAllow{"allowMeetingAudio", "allowMicrophone"};
    const Controls afterAllow{"openSoundSettings", "microphoneAllowed"};
    const Controls unavailable{"meetingAudioUnavailable", "microphoneUnavailable"};
    const auto checkRows = [&](const QString &state, const Controls &expected) {
        SCOPED_TRACE(state.toStdString());
        // Drawn first: what is checked is what the window shows.
        window->grabWindow();
        expectSoundRowsCentred(*window, expected[0], expected[1]);
    };
    const auto inBothSizes = [&](const QString &state, const Controls &expected) {
        for (const QSize size : {QSize(1320, 720), QSize(640, 400)}) {
            window->resize(size);
            ASSERT_TRUE(waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
            checkRows(QStringLiteral("%1, %2 px wide").arg(state).arg(size.width()), expected);
        }
    };

    // The step in the smallest window, in both looks, ending in the light one.
    const auto shootBothLooks = [&](const QString &name) {
        for (const Look look : {Look::dark, Look::light}) {
            views.appearance.force(look);
            EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("%1-%2").arg(name, lookName(look)))));
        }
    };

    // Before "Allow…": first as the step comes on screen, then resized.
    checkRows(QStringLiteral("as it came"), beforeAllow);
    inBothSizes(QStringLiteral("before Allow"), beforeAllow);
    shootBothLooks(QStringLiteral("setup-audio-before-allow-smallest"));
    sound.setProblem(noServer);
    inBothSizes(QStringLiteral("no sound server, before Allow"), unavailable);
    shootBothLooks(QStringLiteral("setup-audio-before-allow-no-sound-server-smallest"));

    sound.setProblem(std::nullopt);
    mouseClick(named("allowMeetingAudio"));
    ASSERT_TRUE(waitUntil([&] { return setup.askedForSystemAudio() && !setup.asking(); }));
    mouseClick(named("allowMicrophone"));
    ASSERT_TRUE(waitUntil([&] { return setup.microphone() == SetupModel::Permission::Granted; }));
    inBothSizes(QStringLiteral("after Allow"), afterAllow);
    shootBothLooks(QStringLiteral("setup-audio-after-allow-smallest"));
    sound.setProblem(noServer);
    inBothSizes(QStringLiteral("no sound server, after Allow"), unavailable);
    shootBothLooks(QStringLiteral("setup-audio-after-allow-no-sound-server-smallest"));
}

// In a language twice as long as English, in the smallest window and a large one, in both looks:
// the voices step's controls stay inside the sheet (one under another where one row would not
// fit), and the scrolled content passes under the band of the progress dots, never under the dots.
TEST_F(SetupSheetWindowTest, ALongerLanguageInTheSmallestAndALargeWindow)
{
    DALORO_REQUIRE_X11();
    LongTranslation longer;
    open(640, 400);
    ASSERT_TRUE(waitUntil([&] { return presenter().setup() != nullptr; }));
    SetupModel &setup = *presenter().setup();
    setup.editName(QStringLiteral("Ann Lee"));
    for (const QSize size : {QSize(640, 400), QSize(1320, 720)}) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->contentItem()->size() == QSizeF(size); }));
        for (const Look look : {Look::light, Look::dark}) {
            views.appearance.force(look);
            const QString suffix = QStringLiteral("%1-%2").arg(size.width()).arg(lookName(look));
            SCOPED_TRACE(suffix.toStdString());
            appSettings->setCompletedSetup(0);
            setup.start();
            // The about step scrolled to its end in the short window.
            scrollTo(named("aboutContinue"));
            EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-longer-about-") + suffix)));
            QQuickItem *dots = named("progressDots");
            QQuickItem *scroller = named("setupScroller");
            ASSERT_TRUE(dots && scroller);
            EXPECT_GE(scroller->mapToScene(QPointF(0, 0)).y(),
                      dots->mapToScene(QPointF(0, dots->height())).y());

            for (int i = 0; i < 3; ++i)
                setup.advance();
            ASSERT_EQ(setup.step(), Step::Voices);
            // Drawn once, so that the step is laid out before it is scrolled to its end.
            window->grabWindow();
            scrollTo(named("recogniseVoices"));
            EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("setup-longer-voices-") + suffix)));
            QQuickItem *sheet = named("setupSheet");
            ASSERT_TRUE(sheet);
            const QRectF bounds = sheet->mapRectToScene(sheet->boundingRect());
            for (const char *name : {"backButton", "privacyLink", "notNowButton", "recogniseVoices"}) {
                QQuickItem *control = named(name);
                ASSERT_TRUE(control);
                const QRectF rect = control->mapRectToScene(control->boundingRect());
                EXPECT_GE(rect.left(), bounds.left()) << name;
                EXPECT_LE(rect.right(), bounds.right()) << name;
            }
        }
    }
}

namespace {

// The settings window on its Account tab over Ann's account at the local backend, with the
// program's actions recorded.
class AccountTabTest : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        windowModel = std::make_unique<SettingsWindowModel>(SettingsWindowModel::Models{
            .settings = *appSettings,
            .session = *controller,
            .account = *model,
            .profileSync = *sync,
            .regions = UserProfile::regionChoices(QLocale(QLocale::English)),
            .accountActions = {.signOut = [this] { ++signOuts; },
                               .deleteAccount = {},
                               .requestSignIn = [this] { ++signInRequests; },
                               .dialogs = {}},
        });
        setAccount([](BackendEmulator::Account &) {});
    }

    // Changes the account at the backend and loads it before any window draws (the page loads it
    // again as it shows; under load that second answer may come late, the first is what it shows).
    void setAccount(const std::function<void(BackendEmulator::Account &)> &change)
    {
        auto account = backend.account();
        change(account);
        backend.setAccount(account);
        ASSERT_TRUE(runTask(model->load()));
        ASSERT_TRUE(model->hasAccount());
    }

    void open(Look look)
    {
        views.appearance.force(look);
        build();
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    }

    AccountPageModel &page() { return *windowModel->accountPage(); }

    // The page's plan card once the load it started on showing has ended.
    void waitForPlan()
    {
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && page().hasSnapshot(); }));
        ASSERT_TRUE(waitUntil([&] { return !items(*window, "planCard").isEmpty(); }));
    }

    QString shownText(const char *name)
    {
        QQuickItem *found = item(*window, QString::fromLatin1(name));
        return found ? found->property("text").toString() : QString();
    }

    int signOuts = 0;
    int signInRequests = 0;
    MesaDrawing drawing;
    X11 x;
};

} // namespace

// The tab loads the account as it shows and puts its plan and time left on screen; "Sign Out" and,
// once signed out, "Sign In…" reach the program.
TEST_F(AccountTabTest, ShowsThePlanAndTheTimeLeft)
{
    DALORO_REQUIRE_X11();
    setAccount([](BackendEmulator::Account &a) {
        a.planName = QStringLiteral("pro");
        a.planSeconds = 20 * 3600;
        a.usedSeconds = 5 * 3600 + 25 * 60;
    });
    const qsizetype loadsBefore = backend.requests("v1/me").size();
    open(Look::light);
    waitForPlan();
    EXPECT_GT(backend.requests("v1/me").size(), loadsBefore) << "showing the tab loads the account";
    EXPECT_EQ(shownText("planName"), QStringLiteral("Pro"));
    EXPECT_EQ(shownText("timeLeft"), page().timeLeft());
    EXPECT_TRUE(shownText("timeLeft").startsWith(QStringLiteral("14 hr, 35 min")))
        << shownText("timeLeft").toStdString();
    EXPECT_EQ(shownText("emailText"), kAnn);
    EXPECT_TRUE(item(*window, "manageBillingButton")->isVisible());

    mouseClick(item(*window, "signOutButton"));
    EXPECT_EQ(signOuts, 1);
    store->signOutLocally();
    ASSERT_TRUE(waitUntil([&] { return !items(*window, "signedOutPrompt").isEmpty(); }));
    mouseClick(item(*window, "signInButton"));
    EXPECT_EQ(signInRequests, 1);
}

// Each of the tab's sheets opens from its button and closes by Escape; the change sheets' models
// (and what was typed into them) go with them.
TEST_F(AccountTabTest, EachSheetOpensAndEscapeClosesIt)
{
    DALORO_REQUIRE_X11();
    open(Look::light);
    waitForPlan();
    struct Case
    {
        const char *button;
        std::function<bool()> open;
        std::function<QObject *()> sheet;
    };
    const Case cases[] = {
        {"changePasswordButton", [&] { return page().changingPassword(); },
         [&]() -> QObject * { return page().passwordSheet(); }},
        {"changeEmailButton", [&] { return page().changingEmail(); },
         [&]() -> QObject * { return page().emailSheet(); }},
        {"deleteButton", [&] { return page().confirmingDelete(); }, []() -> QObject * { return nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        mouseClick(item(*window, QString::fromLatin1(c.button)));
        ASSERT_TRUE(waitUntil([&] { return c.open(); }));
        const QPointer<QObject> sheet = c.sheet();
        if (sheet) {
            ASSERT_TRUE(waitUntil([&] {
                QQuickItem *focused = window->activeFocusItem();
                return focused && focused->objectName().endsWith(QLatin1String("Field"));
            })) << "the sheet's first field takes the focus as it opens";
            QQuickItem *field = window->activeFocusItem();
            EXPECT_NEAR(field->mapToScene(QPointF(field->width() / 2, 0)).x(), window->width() / 2.0, 2)
                << "the sheet is centred on the window";
            typeText(*window, "typed");
            EXPECT_TRUE(sheet->property("password").toString() == QStringLiteral("typed") ||
                        sheet->property("newEmail").toString() == QStringLiteral("typed"))
                << "typed into the sheet's first field";
        }
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-sheet-") + QLatin1String(c.button))));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !c.open(); }));
        EXPECT_TRUE(window->isVisible()) << "Escape closed the sheet, not the window";
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return sheet.isNull();
        }));
    }
}

// The Account tab from the keyboard: its buttons are Tab stops with their ring; Return opens a
// sheet with the keyboard in its first field, Tab goes round the sheet's fields and buttons without
// leaving it, and Escape closes it, giving the keyboard back to the button that opened it.
TEST_F(AccountTabTest, TheTabAndItsSheetsAreWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    open(Look::light);
    waitForPlan();
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    const Walk onTab = walk(*window);
    for (const char *stop : {"buyButton", "changeEmailButton", "changePasswordButton", "signOutButton",
                             "exportButton", "deleteButton"})
        EXPECT_TRUE(onTab.stops.contains(QLatin1String(stop))) << stop << " in " << names(onTab.stops);
    EXPECT_EQ(names(onTab.unseen), "") << "stops that show no focus";
    EXPECT_EQ(names(onTab.outOfSight), "") << "stops out of sight";

    ASSERT_TRUE(tabTo(*window, QStringLiteral("changePasswordButton")));
    QQuickItem *opener = window->activeFocusItem();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page().changingPassword(); }));
    ASSERT_TRUE(
        waitUntil([&] { return stopName(window->activeFocusItem()) == QLatin1String("newPasswordField"); }));
    // The sheet keeps the keyboard (its primary button waits for a password).
    expectWalk(*window, "confirmPasswordField, cancelButton, newPasswordField");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !page().changingPassword(); }));
    EXPECT_TRUE(waitUntil([&] { return window->activeFocusItem() == opener; }));
    EXPECT_TRUE(focusShows(window->activeFocusItem()));
}

// The change-e-mail sheet through both codes in each look, to a long address: the code step, then
// the done step with the new address and "Done" alone; once Done (clicked, or Return) has closed
// it, the first Escape closes the window. The window logs no script error on the way.
TEST_F(AccountTabTest, TheEmailSheetsStepsInBothLooks)
{
    DALORO_REQUIRE_X11();
    const LogCapture log;
    QString current = kAnn;
    for (const Look look : {Look::light, Look::dark}) {
        const QString suffix = lookName(look);
        const QString next =
            QStringLiteral("annabelle.konstantinopoulou-%1@research-department.example.co.jp").arg(suffix);
        open(look);
        waitForPlan();
        mouseClick(item(*window, "changeEmailButton"));
        ASSERT_TRUE(waitUntil([&] { return page().emailSheet() && !page().emailSheet()->working(); }));
        ChangeEmailModel &sheet = *page().emailSheet();
        sheet.setNewEmail(next);
        mouseClick(item(*window, "sendCodeButton"));
        ASSERT_TRUE(waitUntil([&] { return sheet.step() == ChangeEmailModel::Step::Confirmation; }));
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-email-code-") + suffix)));
        for (const auto &[to, kind] :
             {std::pair{current, "email_change_current"}, std::pair{next, "email_change_new"}}) {
            const auto mail = emulator.lastEmailTo(to, QLatin1String(kind));
            ASSERT_TRUE(mail.has_value()) << kind;
            sheet.setCode(mail->code);
            mouseClick(item(*window, "confirmButton"));
            ASSERT_TRUE(waitUntil([&] { return !sheet.working(); }));
            EXPECT_EQ(sheet.shownError(), QString()) << kind;
        }
        ASSERT_TRUE(waitUntil([&] { return sheet.step() == ChangeEmailModel::Step::Done; }));
        EXPECT_TRUE(item(*window, "doneButton")->isVisible());
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-email-done-") + suffix)));
        // Done by a click, then by Return.
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
        if (look == Look::light)
            mouseClick(item(*window, "doneButton"));
        else
            QTest::keyClick(window.get(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !page().changingEmail(); }));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); })) << "the first Escape closes the window";
        current = next;
        window.reset();
    }
    for (const char *fault : {"TypeError", "not placed in the graphics scene"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(fault)))
            << fault << " in " << log.lines().join(u'\n').toStdString();
}

// The window closes from the keyboard as desktop settings windows do: Escape, once no sheet of it
// takes the key first, and Ctrl+W.
TEST_F(AccountTabTest, EscapeAndCtrlWCloseTheWindow)
{
    DALORO_REQUIRE_X11();
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Ctrl+W");
        open(Look::light);
        waitForPlan();
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
        if (byEscape) {
            mouseClick(item(*window, "changePasswordButton"));
            ASSERT_TRUE(waitUntil([&] { return page().changingPassword(); }));
            QTest::keyClick(window.get(), Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return !page().changingPassword(); }));
            ASSERT_TRUE(window->isVisible()) << "the first Escape is the sheet's";
            // Once the sheet has left the screen.
            ASSERT_TRUE(waitUntil([&] { return items(*window, "newPasswordField").isEmpty(); }));
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
        }
        EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    }
}

// The tab in both looks for a long address: a free plan with its offers (scrolled to its end too),
// a paid plan out of time with its subscription line, a long Japanese error, and signed out.
TEST_F(AccountTabTest, StatesInBothLooks)
{
    DALORO_REQUIRE_X11();
    // A long address, as the "Signed in as" row must hold it.
    const QString longAddress =
        QStringLiteral("maximiliane.konstantinopoulou@research-department.example.co.jp");
    emulator.addUser(longAddress, kPassword);
    store->signOutLocally();
    await(store->signIn(longAddress, kPassword));
    const QDateTime end = QDateTime::currentDateTimeUtc().addDays(12);
    for (const Look look : {Look::light, Look::dark}) {
        const QString suffix = lookName(look);
        setAccount([&](BackendEmulator::Account &a) {
            a.planName = QStringLiteral("free");
            a.planSeconds = 3600;
            a.usedSeconds = 50 * 60;
            a.periodEnd = end;
            a.subscription.reset();
            a.offers = offers({{"pro_monthly", 1499, "usd"},
                               {"pro_annual", 14900, "usd"},
                               {"max_monthly", 2999, "usd"},
                               {"max_annual", 29900, "usd"},
                               {"topup_5h", 500, "usd"}});
        });
        open(look);
        waitForPlan();
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-free-") + suffix)));
        for (QQuickItem *flick : items(*window, "settingsPageFlick"))
            flick->setProperty("contentY",
                               std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-free-end-") + suffix)));
        window.reset();

        setAccount([&](BackendEmulator::Account &a) {
            a.planName = QStringLiteral("max");
            a.planSeconds = 50 * 3600;
            a.usedSeconds = 50 * 3600 + 60;
            a.subscription = QJsonObject{{QStringLiteral("plan"), QStringLiteral("max")},
                                         {QStringLiteral("status"), QStringLiteral("past_due")},
                                         {QStringLiteral("current_period_end"), end.toString(Qt::ISODate)},
                                         {QStringLiteral("cancel_at_period_end"), false}};
        });
        open(look);
        waitForPlan();
        EXPECT_EQ(shownText("planName"), QStringLiteral("Max"));
        EXPECT_FALSE(shownText("subscriptionLine").isEmpty());
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-paid-out-of-time-") + suffix)));
        window.reset();
    }

    // A failed load's long error (in Japanese, as a backend may word it) under the cards.
    backend.script("v1/me",
                   BackendEmulator::error(500, "SERVER_ERROR",
                                          "アカウント情報を読み込めませんでした。データベースの移行中です。"
                                          "数分後にもう一度お試しください。The service is being moved."));
    open(Look::light);
    ASSERT_TRUE(waitUntil([&] { return !page().error().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !items(*window, "errorPanel").isEmpty(); }));
    scrollTo(item(*window, "errorPanel"));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-error-light"))));
    window.reset();

    store->signOutLocally();
    open(Look::dark);
    ASSERT_TRUE(waitUntil([&] { return !items(*window, "signedOutPrompt").isEmpty(); }));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("account-signed-out-dark"))));
}
