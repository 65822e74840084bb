// The setup sheet's view on a bare host window, offscreen: the keys, the name and variants fields,
// the upload against the local backend and the permission rows through fake permissions.
#include "LongTranslation.h"
#include "SetupTestSupport.h"
#include "SoundRowsSupport.h"
#include "ViewTestSupport.h"

#include <array>
#include <optional>
#include <utility>

using namespace daloro;
using namespace daloro::test;
using SetupStep = SetupModel::Step;

namespace {

// The sheet in a window of its own, in a popup that Escape and outside clicks would close if the
// sheet let them.
const QByteArray kHost = R"(
import QtQuick
import QtQuick.Controls.Basic
import Daloro.Ui
import Daloro.Account
Window {
    id: window
    required property SetupModel setup
    property bool popupClosed: false
    width: 560
    height: 720
    Popup {
        objectName: "host"
        visible: true
        modal: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: 30
        y: 10
        padding: 0
        onClosed: window.popupClosed = true
        SetupView { objectName: "sheet"; setup: window.setup; width: 500; height: 700 }
    }
}
)";

class SetupViewTest : public SetupTest
{
protected:
    void showSheet()
    {
        makeSetup();
        window = views.host(kHost, {{QStringLiteral("setup"), QVariant::fromValue(setup.get())}});
        ASSERT_TRUE(window);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        SetupTest::TearDown();
    }

    // The item of that name on the step on screen (every step has its own "backButton").
    QQuickItem *named(const char *name)
    {
        const auto shown = items(*window, QString::fromLatin1(name));
        return shown.isEmpty() ? item(*window, QString::fromLatin1(name)) : shown.first();
    }

    ViewHarness views;
    WindowPtr window;
};

} // namespace

// Escape leaves the sheet up; Return presses the step's forward button when it is enabled, never
// "Back", "Not Now" or the privacy link, whichever of them holds the focus.
TEST_F(SetupViewTest, KeysNeverDismissOrDecline)
{
    showSheet();
    ASSERT_EQ(setup->step(), SetupStep::About);
    pressKey(named("nameField"), Qt::Key_Escape);
    EXPECT_FALSE(window->property("popupClosed").toBool());

    // A name of blanks keeps Continue disabled, and Return with it.
    setup->editName(QStringLiteral("  "));
    pressKey(named("nameField"), Qt::Key_Return);
    EXPECT_EQ(setup->step(), SetupStep::About);
    setup->editName(QStringLiteral("Ann"));
    pressKey(named("nameField"), Qt::Key_Return);
    EXPECT_EQ(setup->step(), SetupStep::Use);

    setup->advance();
    setup->advance();
    ASSERT_EQ(setup->step(), SetupStep::Voices);
    pressKey(named("notNowButton"), Qt::Key_Return);
    EXPECT_EQ(setup->step(), SetupStep::Audio);
    EXPECT_TRUE(appSettings->recognizeVoices()) << "Return pressed Recognise Voices, not Not Now";
    setup->goBack();
    appSettings->setRecognizeVoices(false);
    pressKey(named("privacyLink"), Qt::Key_Return);
    EXPECT_TRUE(appSettings->recognizeVoices());
    pressKey(named("backButton"), Qt::Key_Escape);
    EXPECT_FALSE(window->property("popupClosed").toBool());
}

// What the two name fields write, typed as a person types: the variants follow the name until the
// variants field is edited.
TEST_F(SetupViewTest, VariantsFollowTheTypedNameUntilEdited)
{
    showSheet();
    typeInto(named("nameField"), QStringLiteral("山田 花子"));
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("山田 花子"));
    EXPECT_EQ(appSettings->userNames(), QStringLiteral("山田, 花子"));
    EXPECT_EQ(named("variantsField")->property("text").toString(), QStringLiteral("山田, 花子"));
    EXPECT_EQ(named("variantsField")->property("placeholderText").toString(), QStringLiteral("ミカ, Mika"));

    typeInto(named("variantsField"), QStringLiteral(", ハナコ"));
    typeInto(named("nameField"), QStringLiteral("X"));
    EXPECT_EQ(appSettings->userNames(), QStringLiteral("山田, 花子, ハナコ"));
}

// The use step uploads the profile to the local backend before it moves on; the dots follow.
TEST_F(SetupViewTest, TheUseStepSavesAgainstTheBackend)
{
    showSheet();
    EXPECT_EQ(items(*window, "progressDots").first()->opacity(), 1.0);
    setup->editName(QStringLiteral("Ann Lee"));
    click(named("aboutContinue"));
    ASSERT_EQ(setup->step(), SetupStep::Use);
    EXPECT_FALSE(named("useContinue")->isEnabled());
    const auto tiles = items(*window, "useTile");
    ASSERT_EQ(tiles.size(), 3);
    click(tiles[2]);
    EXPECT_EQ(appSettings->useCase(), QStringLiteral("work"));
    EXPECT_FALSE(named("useContinue")->isEnabled()) << "work needs a field";
    setup->setWorkField(QStringLiteral("engineering"));
    ASSERT_TRUE(named("useContinue")->isEnabled());
    click(named("useContinue"));
    ASSERT_TRUE(waitUntil([&] { return setup->step() == SetupStep::Languages; }));
    ASSERT_EQ(backend.requests("v1/me/profile").size(), 1);
    EXPECT_EQ(backend.requests("v1/me/profile").first().json().value("name").toString(),
              QStringLiteral("Ann Lee"));
}

// A voices-only run shows no dots and no Back, which still take their places.
TEST_F(SetupViewTest, OneStepHidesDotsAndBack)
{
    appSettings->setCompletedSetup(2);
    serverProfile(true);
    showSheet();
    ASSERT_EQ(setup->step(), SetupStep::Voices);
    EXPECT_EQ(items(*window, "progressDots").first()->opacity(), 0.0);
    QQuickItem *back = named("backButton");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->opacity(), 0.0);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_GT(back->width(), 0.0);
}

// The voices step's four controls stay inside the sheet's padding: in one row in English, and one
// under another in a language twice as long, where one row would run past the sheet's edge.
TEST_F(SetupViewTest, VoicesControlsStayInsideTheSheetInALongerLanguage)
{
    const char *const controls[] = {"backButton", "privacyLink", "notNowButton", "recogniseVoices"};
    for (const bool longer : {false, true}) {
        SCOPED_TRACE(longer ? "twice as long" : "English");
        std::optional<LongTranslation> language;
        if (longer)
            language.emplace();
        showSheet();
        for (int i = 0; i < 3; ++i)
            setup->advance();
        ASSERT_EQ(setup->step(), SetupStep::Voices);
        QQuickItem *sheet = item(*window, QStringLiteral("sheet"));
        const auto place = [&](const char *name) {
            QQuickItem *control = named(name);
            return control ? control->mapRectToItem(sheet, control->boundingRect()) : QRectF();
        };
        // Drawn until the layouts settle (a layout's change can ask for another pass).
        QList<QRectF> placed;
        for (int pass = 0; pass < 5; ++pass) {
            window->grabWindow();
            QList<QRectF> now;
            for (const char *name : controls)
                now.append(place(name));
            if (now == placed)
                break;
            placed = now;
        }
        for (const char *name : controls) {
            const QRectF rect = place(name);
            EXPECT_TRUE(named(name)->isVisible()) << name;
            EXPECT_GT(rect.width(), 0) << name;
            // Within the sheet's padding of 28 on either side.
            EXPECT_GE(rect.left(), 28 - 0.5) << name;
            EXPECT_LE(rect.right(), sheet->width() - 28 + 0.5) << name;
        }
        const bool oneRow = place("backButton").center().y() == place("recogniseVoices").center().y();
        EXPECT_EQ(oneRow, !longer);
        window.reset();
    }
}

// In a sheet shorter than its step the content scrolls below the band the progress dots sit in,
// never beneath the dots.
TEST_F(SetupViewTest, ScrolledContentStaysClearOfTheDots)
{
    showSheet();
    QQuickItem *sheet = item(*window, QStringLiteral("sheet"));
    sheet->setHeight(260);
    QQuickItem *scroller = named("setupScroller");
    ASSERT_TRUE(scroller);
    ASSERT_TRUE(
        waitUntil([&] { return scroller->property("contentHeight").toReal() > scroller->height() + 100; }));
    scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
    QQuickItem *dots = named("progressDots");
    const QRectF dotsRect = dots->mapRectToItem(sheet, dots->boundingRect());
    const QRectF shown = scroller->mapRectToItem(sheet, scroller->boundingRect());
    EXPECT_TRUE(scroller->clip());
    EXPECT_GE(shown.top(), dotsRect.bottom());
    EXPECT_EQ(dots->opacity(), 1.0);
}

// The audio step's rows through fake permissions: "Allowed" for an allowed microphone, settings for
// a refused one, and meeting audio's "Allow…" then "Open Sound Settings".
TEST_F(SetupViewTest, PermissionRowsShowTheDesktopsAnswers)
{
    permissions.microphone = Permissions::Status::granted;
    showSheet();
    for (int i = 0; i < 4; ++i)
        setup->advance();
    ASSERT_EQ(setup->step(), SetupStep::Audio);
    const auto shown = [&](const char *name) { return named(name)->isVisible(); };
    EXPECT_TRUE(shown("microphoneAllowed"));
    EXPECT_FALSE(shown("allowMicrophone"));
    EXPECT_TRUE(shown("allowMeetingAudio"));
    EXPECT_FALSE(shown("openSoundSettings"));
    click(named("allowMeetingAudio"));
    ASSERT_TRUE(waitUntil([&] { return shown("openSoundSettings"); }));
    EXPECT_EQ(toolTip(named("openSoundSettings")),
              QStringLiteral("Check that the meeting plays on the default output"));
    EXPECT_FALSE(shown("audioNote"));
    // Where the desktop has no sound settings to open, the step says so; the button stays.
    permissions.openFailure = QStringLiteral("No sound settings app is installed: install pavucontrol.");
    click(named("openSoundSettings"));
    EXPECT_EQ(permissions.opened, QList<AudioSource>{AudioSource::meeting});
    ASSERT_TRUE(waitUntil([&] { return shown("audioNote"); }));
    EXPECT_EQ(named("audioNoteText")->property("text").toString(), *permissions.openFailure);
    EXPECT_TRUE(shown("openSoundSettings"));
    permissions.openFailure.reset();

    window.reset();
    permissions.microphone = Permissions::Status::denied;
    showSheet();
    for (int i = 0; i < 4; ++i)
        setup->advance();
    EXPECT_TRUE(shown("openMicrophoneSettings"));
    EXPECT_FALSE(shown("microphoneAllowed"));
    EXPECT_TRUE(shown("openSoundSettings")) << "asked before: remembered";
}

// While no sound server answers, neither row offers a control, whether the meeting audio was asked
// for before or not: each says "Unavailable" beside its text, and the note under the rows says what
// to do. Once a server answers, the rows offer what they offered before.
TEST_F(SetupViewTest, WithoutASoundServerTheRowsOfferNothing)
{
    const char *const controls[] = {"allowMeetingAudio", "openSoundSettings", "allowMicrophone",
                                    "openMicrophoneSettings", "microphoneAllowed"};
    FakeSoundServer sound;
    permissions.sound = &sound;
    const QString noServer = SoundServerStatus::noServerText(QStringLiteral("Connection refused (error 6)"));
    for (const bool askedBefore : {false, true}) {
        SCOPED_TRACE(askedBefore ? "meeting audio asked for before" : "never asked");
        permissions.asked = askedBefore;
        sound.setProblem(noServer);
        showSheet();
        for (int i = 0; i < 4; ++i)
            setup->advance();
        ASSERT_EQ(setup->step(), SetupStep::Audio);
        const auto shown = [&](const char *name) {
            QQuickItem *found = item(*window, QString::fromLatin1(name));
            return found && found->isVisible();
        };
        for (const char *name : controls)
            EXPECT_FALSE(shown(name)) << name;
        EXPECT_TRUE(shown("meetingAudioUnavailable"));
        EXPECT_TRUE(shown("microphoneUnavailable"));
        EXPECT_EQ(named("audioNoteText")->property("text").toString(), noServer);

        sound.setProblem(std::nullopt);
        EXPECT_FALSE(shown("meetingAudioUnavailable"));
        EXPECT_FALSE(shown("microphoneUnavailable"));
        EXPECT_EQ(shown("allowMeetingAudio"), !askedBefore);
        EXPECT_EQ(shown("openSoundSettings"), askedBefore);
        EXPECT_TRUE(shown("allowMicrophone"));
        window.reset();
    }
    EXPECT_EQ(permissions.systemAudioRequests, 0);
    permissions.sound = nullptr;
}

// The sound step's rows as the sheet draws them, each step drawn before the next as a person goes
// through them (the rows are first laid out while the step comes in): each row's symbol and its one
// control sit on the middle of the row's two lines of text, never below them between two rows or on
// the note under them. A table of the rows' states, with a sound server and without, before
// "Allow…" and after, for a sheet that came while a server answered and one that came without.
TEST_F(SetupViewTest, TheSoundRowsSymbolsAndControlsSitOnTheirText)
{
    FakeSoundServer sound;
    permissions.sound = &sound;
    const QString noServer = SoundServerStatus::noServerText(QStringLiteral("Connection refused (error 6)"));
    struct Case
    {
        const char *state;
        bool allowFirst;
        std::optional<QString> soundProblem;
        const char *meetingControl;
        const char *microphoneControl;
    };
    for (const bool serverAtFirst : {true, false}) {
        SCOPED_TRACE(serverAtFirst ? "the sheet came while a server answered"
                                   : "the sheet came without a server");
        permissions.asked = false;
        permissions.microphone = Permissions::Status::notAsked;
        std::array cases{
            Case{"before Allow", false, std::nullopt, "allowMeetingAudio", "allowMicrophone"},
            Case{"before Allow, no sound server", false, noServer, "meetingAudioUnavailable",
                 "microphoneUnavailable"},
            Case{"after Allow", true, std::nullopt, "openSoundSettings", "microphoneAllowed"},
            Case{"after Allow, no sound server", false, noServer, "meetingAudioUnavailable",
                 "microphoneUnavailable"},
        };
        // The first state is the one the step comes in.
        if (!serverAtFirst)
            std::swap(cases[0], cases[1]);
        sound.setProblem(cases[0].soundProblem);
        showSheet();
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(window->grabWindow().isNull());
            setup->advance();
        }
        ASSERT_EQ(setup->step(), SetupStep::Audio);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.state);
            sound.setProblem(c.soundProblem);
            if (c.allowFirst) {
                setup->allowSystemAudio();
                ASSERT_TRUE(waitUntil([&] { return setup->askedForSystemAudio() && !setup->asking(); }));
                setup->allowMicrophone();
                ASSERT_TRUE(
                    waitUntil([&] { return setup->microphone() == SetupModel::Permission::Granted; }));
            }
            EXPECT_FALSE(window->grabWindow().isNull());
            expectSoundRowsCentred(*window, c.meetingControl, c.microphoneControl);
        }
        window.reset();
    }
    permissions.sound = nullptr;
}
