#include "../ControlsTestSupport.h"
#include "KeyboardWalk.h"
#include "Shots.h"
#include "X11Support.h"
#include "core/AppConfig.h"
#include "core/SettingsFileFormat.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/SessionTestSupport.h"
#include "session/VoiceSessionSupport.h"
#include "support/FileSizeLimit.h"
#include "ui/CorrectionToastModel.h"
#include "ui/OverlayController.h"
#include "ui/SignInFormModel.h"
#include "ui/SubtitleCards.h"
#include "ui/SubtitleViewModel.h"
#include "ui/ViewTestSupport.h"
#include "ui/VoicesPage.h"
#include "voice/ClipOutput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>
#include <cstdlib>
#include <string_view>

using namespace daloro;
using namespace daloro::test;

namespace {

class ScreenshotTest : public SessionTest
{
protected:
    Segment line(const QString &speaker, const QString &original, const QString &translation,
                 bool toUser = false)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.speaker = speaker;
        s.run = transcript.run();
        s.original = original;
        s.refinedTranslation = translation;
        s.toUser = toUser;
        return s;
    }

    // The panel as the program shows it, over this fixture's transcript and session.
    std::unique_ptr<OverlayController> showPanel()
    {
        frames = std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")),
                                             daloro::SettingsFileFormat::format());
        auto overlay = std::make_unique<OverlayController>(views.engine, transcript, *appSettings,
                                                           *controller, model.get(), *frames, WindowSystem{});
        overlay->show();
        return overlay;
    }

    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
    std::unique_ptr<QSettings> frames;
};

} // namespace

TEST_F(ScreenshotTest, SubtitlePanelWithLiveAndFinishedLines)
{
    DALORO_REQUIRE_X11();
    transcript.beginRun();
    const qint64 run = transcript.run();
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), run, QStringLiteral("Yuki Tanaka"),
                              false);
    appSettings->setCaptureMic(true);
    appSettings->setOverlayLineCount(3);
    appSettings->setOverlayEarlierCount(1);
    appSettings->setTranslationFontSize(24);

    transcript.append(line(QStringLiteral("1"),
                           QStringLiteral("おはようございます。今日の議題は三つあります。"),
                           QStringLiteral("Good morning. We have three items on today's agenda.")));
    transcript.append(line(QStringLiteral("2"), QStringLiteral("予算の件は来週に回しましょう。"),
                           QStringLiteral("Let's push the budget item to next week.")));
    Segment asked =
        line(QStringLiteral("1"),
             QStringLiteral("Could you walk us through the migration plan, including the rollback "
                            "steps, the timeline for each region and what we tell customers?"),
             QStringLiteral("移行計画について、ロールバック手順、各地域のスケジュール、お客様への説明を含めて"
                            "説明していただけますか？"),
             true);
    asked.note = QStringLiteral("A polite, formal request.");
    transcript.append(asked);
    transcript.setLiveText(QStringLiteral("那我们下周再讨论这个问题吧"), QStringLiteral("2"),
                           AudioSource::meeting);
    transcript.setLiveTranslation(QStringLiteral("Then let's discuss this next week"), AudioSource::meeting);
    transcript.setLiveText(QStringLiteral("Sounds good to me"), std::nullopt, AudioSource::me);

    const auto overlay = showPanel();
    ASSERT_TRUE(overlay->panel());
    overlay->panel()->resize(960, 520);
    // The panel is dark over either look of the desktop.
    views.appearance.force(ThemeColor::Appearance::light);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-live-and-finished-light-desktop"))));
    views.appearance.force(ThemeColor::Appearance::dark);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-live-and-finished"))));

    // The session banner at the bottom, over the lines.
    controller->setNotice(
        SessionNotice{QStringLiteral("Another computer started listening with this account."),
                      SessionNotice::Kind::otherDevice});
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-banner"))));
    // A long one, with outside text in Japanese, wraps inside the banner above the panel's edge.
    controller->setNotice(SessionNotice{
        QStringLiteral(
            "Couldn't capture audio: "
            "オーディオデバイスが見つかりません。接続を確認してから、もう一度お試しください。 "
            "Check that the meeting app is playing through this computer's speakers and try again."),
        SessionNotice::Kind::problem});
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-banner-long"))));

    // The meeting could not be saved (a full disk, here a file size limit): said here too, before
    // the notice, with its button.
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        controller->saveToArchive();
        archive->waitForWrites();
    }
    ASSERT_TRUE(controller->unsavedReason());
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-banner-unsaved"))));
    ASSERT_TRUE(controller->saveUnsaved());

    // Nothing yet: the placeholder.
    controller->setNotice(std::nullopt);
    transcript.reset();
    overlay->panel()->resize(700, 160);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-empty"))));
    // The listening key is named only while the program holds it.
    overlay->setHotKeys(HeldHotKeys{QStringLiteral("Ctrl+Alt+T"), QString(), QString()});
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-empty-key-held"))));

    // No meeting audio, and no sound settings to open: the banner says so under its text.
    overlay->viewModel()->setSoundSettingsOpener([](AudioSource) -> std::optional<QString> {
        return QStringLiteral("No sound settings app is installed: install pavucontrol to choose the sound "
                              "devices.");
    });
    overlay->panel()->resize(960, 300);
    startListening();
    engine(AudioSource::meeting).sendSilentInput(true);
    overlay->viewModel()->performBannerAction(0);
    ASSERT_FALSE(overlay->viewModel()->bannerNote().isEmpty());
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-banner-sound-settings"))));
    this->run(controller->stop());
}

// The cards over the panel: a catch-up with Latin and CJK points and a remark for the user, then the
// asked-you card of a Japanese question with its suggested replies (romanised, with meanings) and of
// an English one whose replies are long enough to wrap.
TEST_F(ScreenshotTest, SubtitlePanelWithCards)
{
    DALORO_REQUIRE_X11();
    transcript.beginRun();
    const qint64 run = transcript.run();
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), run, QStringLiteral("Yuki Tanaka"),
                              false);
    appSettings->setTranslationFontSize(24);
    auto stamped = [&](Segment s) {
        s.timestamp = QDateTime::currentDateTimeUtc();
        return s;
    };
    transcript.append(stamped(line(QStringLiteral("2"), QStringLiteral("予算の件は来週に回しましょう。"),
                                   QStringLiteral("Let's push the budget item to next week."))));
    Segment question =
        stamped(line(QStringLiteral("1"), QStringLiteral("来週の金曜日までに資料を送っていただけますか？"),
                     QStringLiteral("Could you send the materials by next Friday?"), true));
    question.note = QStringLiteral("Polite request; a clear yes or no is expected.");
    transcript.append(question);
    transcript.setLiveText(QStringLiteral("那我们下周再讨论这个问题吧"), QStringLiteral("2"),
                           AudioSource::meeting);
    transcript.setLiveTranslation(QStringLiteral("Then let's discuss this next week"), AudioSource::meeting);

    const auto overlay = showPanel();
    ASSERT_TRUE(overlay->panel());
    overlay->panel()->resize(960, 380);
    // The lines with the mascot button at the bottom of the controls.
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-controls"))));

    auto point = [](const char *speaker, const char *text) {
        return QJsonObject{{QStringLiteral("speaker"), QString::fromUtf8(speaker)},
                           {QStringLiteral("text"), QString::fromUtf8(text)}};
    };
    backend.script(QStringLiteral("/v1/catch-up"),
                   emu::BackendEmulator::data(QJsonObject{
                       {QStringLiteral("points"),
                        QJsonArray{point("Speaker 2", "Suggested moving the budget review to next week."),
                                   point("Yuki Tanaka", "资料需要在下周五之前准备好，包括迁移计划和时间表。"),
                                   point("", "The team agreed to keep the launch date.")}},
                       {QStringLiteral("bullets"), QJsonArray()},
                       {QStringLiteral("forYou"), QStringLiteral("Send the materials by next Friday.")},
                       {QStringLiteral("forYouFrom"), QStringLiteral("Yuki Tanaka")}}));
    controller->catchUp()->start(5);
    ASSERT_TRUE(waitUntil([&] { return overlay->cards()->catchUpPhase() == SubtitleCards::Phase::Ready; }));
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-catch-up"))));

    auto reply = [](const char *text, const char *romanization, const char *meaning) {
        QJsonObject object{{QStringLiteral("text"), QString::fromUtf8(text)},
                           {QStringLiteral("meaning"), QString::fromUtf8(meaning)}};
        if (*romanization)
            object.insert(QStringLiteral("romanization"), QString::fromUtf8(romanization));
        return object;
    };
    backend.script(
        QStringLiteral("/v1/replies"),
        emu::BackendEmulator::data(QJsonObject{
            {QStringLiteral("replies"),
             QJsonArray{reply("はい、金曜日までにお送りします。", "Hai, kin'yōbi made ni ookuri shimasu.",
                              "Yes, I'll send them by Friday."),
                        reply("確認してからご連絡します。", "Kakunin shite kara gorenraku shimasu.",
                              "I'll check and get back to you."),
                        reply("少し遅れるかもしれません。", "", "It might be a little late.")}}}));
    overlay->cards()->answer();
    ASSERT_TRUE(waitUntil([&] { return overlay->cards()->repliesPhase() == SubtitleCards::Phase::Ready; }));
    overlay->cards()->copyReply(1);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-asked-you-cjk"))));

    Segment english =
        stamped(line(QStringLiteral("3"), QStringLiteral("¿Puedes presentar el plan de migración?"),
                     QStringLiteral("Can you walk us through the migration plan, including the "
                                    "rollback steps and what we tell customers?"),
                     true));
    transcript.append(english);
    backend.script(
        QStringLiteral("/v1/replies"),
        emu::BackendEmulator::data(QJsonObject{
            {QStringLiteral("replies"),
             QJsonArray{reply("Sí, claro. Empiezo por los pasos de reversión y después hablamos del "
                              "calendario por región y de la comunicación con los clientes.",
                              "",
                              "Yes, of course. I'll start with the rollback steps, then the "
                              "timeline per region and what we tell customers."),
                        reply("¿Te parece si lo vemos mañana?", "", "Shall we look at it tomorrow?")}}}));
    controller->askedYou()->suggestReplies(english.id);
    ASSERT_TRUE(waitUntil([&] { return overlay->cards()->repliesPhase() == SubtitleCards::Phase::Ready; }));
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-asked-you-latin"))));
}

// Chinese lines beside their Japanese translations, each in its own glyph forms (直, 骨, 关 / 関); a
// line too long for the panel, under the grab handle; the smallest panel with a long banner.
TEST_F(ScreenshotTest, SubtitlePanelLanguagesAndSizes)
{
    DALORO_REQUIRE_X11();
    transcript.beginRun();
    appSettings->setSourceLanguage(MeetingLanguage::chinese);
    appSettings->setTargetLanguage(MeetingLanguage::japanese);
    appSettings->setOverlayLineCount(2);
    appSettings->setOverlayEarlierCount(0);
    appSettings->setTranslationFontSize(32);
    transcript.append(line(QStringLiteral("1"), QStringLiteral("这根骨头很直，请直接联系相关人员。"),
                           QStringLiteral("この骨はまっすぐです。関係者に直接連絡してください。")));
    transcript.append(line(QStringLiteral("2"), QStringLiteral("直接关闭这个骨架项目吧。"),
                           QStringLiteral("この骨組みのプロジェクトは直接閉じましょう。")));

    const auto overlay = showPanel();
    ASSERT_TRUE(overlay->panel());
    overlay->panel()->resize(960, 340);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-chinese-beside-japanese"))));

    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    appSettings->setOverlayLineCount(1);
    QString words;
    while (words.size() < 350)
        words += QStringLiteral("We went through the quarterly numbers region by region and agreed on %1 "
                                "follow-ups. ")
                     .arg(words.size() / 80 + 2);
    transcript.append(
        line(QStringLiteral("1"), QStringLiteral("四半期の数字を地域ごとに確認しました。"), words.trimmed()));
    overlay->panel()->resize(1103, 341);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-long-line"))));

    appSettings->setTranslationFontSize(24);
    transcript.append(line(QStringLiteral("2"), QStringLiteral("少し休憩しましょう。"),
                           QStringLiteral("Let's take a short break.")));
    overlay->panel()->resize(460, 120);
    controller->setNotice(SessionNotice{
        QStringLiteral("Couldn't capture audio: the device went away. Check that the meeting app is "
                       "playing through this computer's speakers and try again."),
        SessionNotice::Kind::problem});
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-minimum-size-banner"))));
}

// Whether the legal footer, the window's last item, lies wholly inside the window as the window
// manager sized it.
testing::AssertionResult footerShown(QQuickWindow &window)
{
    const auto *footer = window.findChild<QQuickItem *>(QStringLiteral("legalText"));
    if (!footer)
        return testing::AssertionFailure() << "no footer";
    const QRectF inWindow = footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height()));
    if (footer->height() <= 0 || inWindow.bottom() > window.height())
        return testing::AssertionFailure()
               << "the footer ends at " << inWindow.bottom() << " in a window " << window.height() << " high";
    return testing::AssertionSuccess();
}

// The sign-in window in one look: the form, a failed sign-in and the code page.
void shootSignIn(ViewHarness &views, AuthStore &auth, ThemeColor::Appearance look)
{
    const QString suffix =
        look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    views.appearance.force(look);
    SignInFormModel form(auth);
    auto window = views.window(QStringLiteral("Daloro.SignIn"), QStringLiteral("SignInWindow"),
                               {{QStringLiteral("form"), QVariant::fromValue(&form)}});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->color(), Appearance::color(Appearance::Semantic::windowBackground, look));
    window->show();
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-") + suffix)));
    EXPECT_TRUE(footerShown(*window));
    // The window manager offers closing, minimising and moving, not maximising a window whose size
    // is fixed.
    X11 x;
    const auto allowed = [&] { return x.values(xcb_window_t(window->winId()), "_NET_WM_ALLOWED_ACTIONS"); };
    EXPECT_TRUE(waitUntil([&] { return allowed().contains(x.atom("_NET_WM_ACTION_CLOSE")); }));
    for (const char *action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MOVE"})
        EXPECT_TRUE(allowed().contains(x.atom(action))) << action;
    for (const char *action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(allowed().contains(x.atom(action))) << action;

    form.setEmail(QStringLiteral("ann@example.com"));
    form.setPassword(QStringLiteral("wrong"));
    auth.setError(QStringLiteral("Wrong email or password."));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-error-") + suffix)));
    // A long error wraps and the window grows to show all of it and the footer.
    auth.setError(QStringLiteral("The sign-in service did not answer: 接続がタイムアウトしました。 Check "
                                 "the connection of this computer and try again in a few minutes."));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-long-error-") + suffix)));
    EXPECT_TRUE(footerShown(*window));

    auth.setError(std::nullopt);
    EXPECT_TRUE(runTask(auth.sendPasswordReset(QStringLiteral("ann@example.com"))));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-code-") + suffix)));
    EXPECT_TRUE(footerShown(*window));
    // Part of a code typed: in the middle of the field.
    typeInto(item(*window, QStringLiteral("codeField")), QStringLiteral("837"));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-code-partly-typed-") + suffix)));
    auth.cancelEmailFlow();

    // After a deletion the user asked for, a notice; after the account was deleted elsewhere (a
    // forced sign-out), the error row.
    auth.signOutLocally(QStringLiteral("Your account was deleted."), AuthStore::MessageKind::notice);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-deleted-notice-") + suffix)));
    auth.signOutLocally(QStringLiteral("Your account was deleted."));
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("signin-deleted-elsewhere-") + suffix)));
    auth.setError(std::nullopt);
}

TEST_F(ScreenshotTest, SignInWindowLight)
{
    DALORO_REQUIRE_X11();
    auto auth = makeStore(false);
    shootSignIn(views, *auth, ThemeColor::Appearance::light);
}

TEST_F(ScreenshotTest, SignInWindowDark)
{
    DALORO_REQUIRE_X11();
    auto auth = makeStore(false);
    shootSignIn(views, *auth, ThemeColor::Appearance::dark);
}

// The sign-in window from the keyboard: Google, the mode picker, the two fields, "Forgot
// password?" and the footer's two links, each showing where the keyboard is; a link opens its page
// on Space or Return, the picker's arrow keys choose the mode, and once the fields are filled the
// primary button is on the way and Return on it signs in.
TEST_F(ScreenshotTest, TheSignInWindowIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    auto auth = makeStore(false);
    SignInFormModel form(*auth);
    auto window = views.window(QStringLiteral("Daloro.SignIn"), QStringLiteral("SignInWindow"),
                               {{QStringLiteral("form"), QVariant::fromValue(&form)}});
    ASSERT_TRUE(window);
    window->show();
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    const auto press = [&](Qt::Key key) { QTest::keyClick(window.get(), key); };

    ASSERT_TRUE(tabTo(*window, QStringLiteral("forgotButton")));
    expectWalk(*window,
               "termsLink, privacyLink, googleButton, modePicker, emailField, passwordField, forgotButton");

    // The footer's links: each stop stands over its link, and Space or Return opens its page.
    QList<QUrl> opened;
    form.setLinkOpener([&](const QUrl &url) { opened.append(url); });
    QQuickItem *legal = window->findChild<QQuickItem *>(QStringLiteral("legalText"));
    ASSERT_TRUE(legal);
    for (const auto &[name, pressing, url] :
         {std::tuple{"termsLink", Qt::Key_Space, AppConfig::termsUrl()},
          std::tuple{"privacyLink", Qt::Key_Return, AppConfig::privacyUrl()}}) {
        ASSERT_TRUE(tabTo(*window, QString::fromLatin1(name)));
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("focus-signin-") + QLatin1String(name))));
        QQuickItem *stop = stopOf(window->activeFocusItem());
        const QPointF centre = stop->mapToItem(legal, QPointF(stop->width() / 2, stop->height() / 2));
        QString under;
        QMetaObject::invokeMethod(legal, "linkAt", Q_RETURN_ARG(QString, under), Q_ARG(qreal, centre.x()),
                                  Q_ARG(qreal, centre.y()));
        EXPECT_EQ(under, url.toString()) << name;
        press(pressing);
        EXPECT_EQ(opened.value(opened.size() - 1), url) << name;
    }
    EXPECT_EQ(opened.size(), 2);

    ASSERT_TRUE(tabTo(*window, QStringLiteral("modePicker")));
    press(Qt::Key_Right);
    EXPECT_TRUE(form.creatingAccount());
    press(Qt::Key_Left);
    EXPECT_FALSE(form.creatingAccount());

    ASSERT_TRUE(tabTo(*window, QStringLiteral("emailField")));
    for (const char c : std::string_view("ann@example.com"))
        QTest::keyClick(window.get(), c);
    press(Qt::Key_Tab);
    for (const char c : std::string_view("not-her-password"))
        QTest::keyClick(window.get(), c);
    press(Qt::Key_Tab);
    EXPECT_EQ(stopName(window->activeFocusItem()), QStringLiteral("primaryButton"));
    EXPECT_TRUE(focusShows(window->activeFocusItem()));
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return form.signingIn() || !form.errorText().isEmpty(); })) << "it signs in";
    EXPECT_TRUE(waitUntil([&] { return !form.signingIn(); }, std::chrono::seconds(15)));
}

namespace {

class SilentClips final : public ClipOutput
{
public:
    std::unique_ptr<ClipPlayback> play(VoiceClip) override { return nullptr; }
};

// The speaker views in bare host windows, over a meeting whose speakers have Latin, accented and
// Japanese names and saved voices that sound like them.
class VoiceShotsTest : public VoiceSessionTest
{
protected:
    WindowPtr host(const QString &body, const QVariantMap &properties, int width, int height)
    {
        QQmlComponent component(&views.engine);
        component.setData(
            QStringLiteral("import QtQuick\nimport QtQuick.Controls.Basic\nimport Daloro.Ui\n"
                           "import Daloro.Kit\nimport Daloro.Voices\nWindow {\n id: window\n"
                           " width: %1\n height: %2\n color: Theme.windowBackground\n"
                           " property var store\n property var voices\n property var profiles\n"
                           " property var settings\n property var toastModel\n property var page\n"
                           "%3\n}\n")
                .arg(width)
                .arg(height)
                .arg(body)
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/daloro/test/VoiceShots.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        auto *window = qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties));
        EXPECT_TRUE(window);
        window->show();
        return WindowPtr(window);
    }

    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
};

} // namespace

// ---- the transcript window's controls ----------------------------------------------------------

namespace {

class ControlsShotTest : public ControlsWindowTest
{
protected:
    void shootBoth(const QString &name, bool settles = true)
    {
        for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
            views.appearance.force(look);
            const QString suffix =
                look == ThemeColor::Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
            if (settles) {
                EXPECT_TRUE(drawn(shoot(*window, name + suffix))) << name.toStdString();
                continue;
            }
            // An animation never settles: take the picture once a few frames of the new look are out.
            EXPECT_TRUE(drawn(shootMoving(*window, name + suffix)));
        }
    }
    void resizeTo(int width, int height)
    {
        window->resize(width, height);
        ASSERT_TRUE(waitUntil([&] { return window->contentItem()->width() == width; }));
    }

    MesaDrawing drawing;
};

} // namespace

TEST_F(VoiceShotsTest, NamingPopoverToastAndMarkersInLightAndDark)
{
    DALORO_REQUIRE_X11();
    startListening();
    const auto p = print(0);
    savePeople({{QStringLiteral("Zoë Müller-Lüdenscheidt"), {near(p, 0.3, 2)}},
                {QStringLiteral("田中 太郎"), {near(p, 0.45, 3)}},
                {QStringLiteral("Bob"), {print(4)}}});
    const Segment line = say(QStringLiteral("1"), p);
    transcript.rejectName(key(QStringLiteral("1")));
    say(QStringLiteral("2"));
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), std::nullopt,
                              QStringLiteral("佐藤さん"), false);
    say(QStringLiteral("3"));

    const QVariantMap objects{
        {QStringLiteral("store"), QVariant::fromValue<QObject *>(&transcript)},
        {QStringLiteral("voices"), QVariant::fromValue<QObject *>(voices)},
        {QStringLiteral("profiles"), QVariant::fromValue<QObject *>(voiceProfiles.get())},
        {QStringLiteral("settings"), QVariant::fromValue<QObject *>(appSettings.get())}};
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix = look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QString();
        auto window =
            host(QStringLiteral("SpeakerNamingPopover { objectName: \"speakerNamingPopover\"; x: 20; y: 20;"
                                " store: window.store; voices: window.voices; profiles: window.profiles;"
                                " settings: window.settings }"),
                 objects, 380, 620);
        ASSERT_TRUE(window);
        auto *popover = window->findChild<QObject *>(QStringLiteral("speakerNamingPopover"));
        popover->setProperty("lineId", line.id.toString());
        QMetaObject::invokeMethod(popover, "open");
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("naming-popover") + suffix)));
        // Typed text that matches nothing: no list, Save names the speaker.
        auto *field = items(*window, QStringLiteral("nameField")).first();
        field->setProperty("text", QStringLiteral("Ø"));
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("naming-popover-no-choices") + suffix)));
        QMetaObject::invokeMethod(popover, "close");
    }
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix = look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QString();
        CorrectionToastModel toastModel(voices, clock);
        auto window =
            host(QStringLiteral(
                     "Column { x: 20; y: 20; spacing: 14; width: 500\n"
                     " Row { spacing: 8; NameSpeakerPill {} AutoRecognizedBadge { tint: Theme.accent } }\n"
                     " RecognitionHint { width: 460; name: \"Zoë Müller-Lüdenscheidt\" }\n"
                     " CorrectionToast { width: 460; model: window.toastModel } }"),
                 {{QStringLiteral("toastModel"), QVariant::fromValue<QObject *>(&toastModel)}}, 540, 260);
        ASSERT_TRUE(window);
        voices->correctSpeaker(line,
                               SpeakerCorrection::Outcome::named(
                                   QStringLiteral("<b>田中 太郎</b> & **Zoë Müller-Lüdenscheidt**")),
                               false);
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("toast-and-markers") + suffix)));
        voices->undoLastCorrection();
    }
}

TEST_F(VoiceShotsTest, VoicesPageFullEmptyAndItsPopups)
{
    DALORO_REQUIRE_X11();
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {p, p, p, p, p}},
                {QStringLiteral("Annie"), {near(p, 0.1, 2)}},
                {QStringLiteral("田中 太郎"), {print(3), print(3), print(3)}},
                {QStringLiteral("Zoë Müller-Lüdenscheidt von Hohenzollern-Sigmaringen"), {}},
                {QStringLiteral("Guest 10"), {print(4), print(4)}}});
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix = look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QString();
        VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentClips>(), clock);
        // The banner comes once the search of the pairs has ended.
        ASSERT_TRUE(waitUntil([&] { return page.bannerShown(); }));
        const QVariantMap objects{{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}};
        for (const QSize size : {QSize(560, 520), QSize(900, 760)}) {
            auto window = host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                               objects, size.width(), size.height());
            ASSERT_TRUE(window);
            EXPECT_TRUE(
                drawn(shoot(*window, QStringLiteral("voices-page-%1%2").arg(size.width()).arg(suffix))));
        }
        // A row's More menu opened under the pointer, with no tooltip over it: the first row's, and
        // where the whole list is in sight, the last row's too (its menu near the window's end).
        for (const QSize size : {QSize(560, 520), QSize(900, 760)}) {
            auto menuWindow =
                host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"), objects,
                     size.width(), size.height());
            ASSERT_TRUE(menuWindow);
            settleDrawing(*menuWindow, QStringLiteral("voices-more-menu"));
            const auto buttons = items(*menuWindow, QStringLiteral("moreButton"));
            ASSERT_FALSE(buttons.isEmpty());
            std::vector<qsizetype> shown{0};
            if (size.height() >= 760)
                shown.push_back(buttons.size() - 1);
            for (const qsizetype i : shown) {
                QQuickItem *more = buttons[i];
                const QPoint middle =
                    more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint();
                QTest::mouseMove(menuWindow.get(), middle);
                click(more);
                EXPECT_TRUE(drawn(
                    shoot(*menuWindow, QStringLiteral("voices-more-menu-%1-%2%3")
                                           .arg(size.width())
                                           .arg(i == 0 ? QStringLiteral("first") : QStringLiteral("last"))
                                           .arg(suffix))));
                QTest::keyClick(menuWindow.get(), Qt::Key_Escape);
            }
        }
        auto window = host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                           objects, 700, 620);
        click(items(*window, QStringLiteral("addPersonButton")).first());
        auto *field = items(*window, QStringLiteral("nameField")).first();
        field->setProperty("text", QStringLiteral("  anna "));
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("voices-add-person") + suffix)));
        window.reset();
        window = host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"), objects,
                      700, 620);
        click(items(*window, QStringLiteral("forgetAllButton")).first());
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("voices-forget-all") + suffix)));
    }
    voiceProfiles->replaceAll({});
    VoicesPage empty(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentClips>(), clock);
    auto window = host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&empty)}}, 640, 560);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("voices-page-empty"))));
}

// The saved voices could not be written (a full disk, here a file size limit): the page's line
// under its title, and the alert of a forget that removed the clip but not the prints, in both
// looks. The pictures are taken once the limit is gone (the states stay until a save works).
TEST_F(VoiceShotsTest, VoicesPageThatCannotBeSavedInBothLooks)
{
    DALORO_REQUIRE_X11();
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {p, p, p}}, {QStringLiteral("田中 太郎"), {print(3), print(3)}}});
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix = look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QString();
        VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentClips>(), clock);
        {
            FileSizeLimit full(64);
            ASSERT_TRUE(full.active());
            ASSERT_TRUE(page.add(suffix.isEmpty() ? QStringLiteral("Guest 10") : QStringLiteral("Guest 11")));
        }
        ASSERT_FALSE(page.unsavedNote().isEmpty());
        const QVariantMap objects{{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}};
        auto window = host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                           objects, 640, 560);
        ASSERT_TRUE(window);
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("voices-unsaved") + suffix)));
        {
            FileSizeLimit full(64);
            EXPECT_FALSE(
                page.forget(VoiceProfile::idText(voiceProfiles->profile(QStringLiteral("田中 太郎"))->id)));
        }
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("voices-forget-kept-prints") + suffix)));
        page.clearForgetError();
        // Saved again: the line goes.
        ASSERT_TRUE(voiceProfiles->save());
        EXPECT_TRUE(page.unsavedNote().isEmpty());
    }
}

// The Voices page from the keyboard: Tab goes from "Add person" through the consent switch, the
// sound-alike banner, the search and the order to each person's buttons and "Forget all voices…",
// each showing where the keyboard is, the list scrolled to it; a person's menu opens on Space and gives the
// keyboard back to its button on Escape, and Space on an order sorts by it.
TEST_F(VoiceShotsTest, TheVoicesPageIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {p, p, p}},
                {QStringLiteral("Annie"), {near(p, 0.1, 2)}},
                {QStringLiteral("田中 太郎"), {print(3)}}});
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentClips>(), clock);
    ASSERT_TRUE(waitUntil([&] { return page.bannerShown(); }));
    // As in the settings window, a menu closed gives the keyboard back to its button, and the
    // control the keyboard comes to scrolls into sight: the window shows a part of the list.
    auto window = host(QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }\n"
                                      "FocusReturn { target: window }\n"
                                      "FocusInSight { target: window }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 600, 540);
    ASSERT_TRUE(window);
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));

    ASSERT_TRUE(tabTo(*window, QStringLiteral("forgetAllButton")));
    expectWalk(*window,
               "addPersonButton, settingsSwitch, mergeButton, keepBothButton, searchField, orderPicker, "
               "orderPicker, orderPicker, renameButton, moreButton, renameButton, moreButton, renameButton, "
               "moreButton, forgetAllButton");

    ASSERT_TRUE(tabTo(*window, QStringLiteral("moreButton")));
    QQuickItem *more = window->activeFocusItem();
    QTest::keyClick(window.get(), Qt::Key_Space);
    // The menu has the keyboard (the row's menus are made as they open, outside the window's
    // objects: found from the focus).
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem()) {
            if (at->parent() && at->parent()->objectName() == QLatin1String("moreMenu"))
                return true;
        }
        return false;
    }));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return window->activeFocusItem() == more; }));
    EXPECT_TRUE(focusShows(window->activeFocusItem()));

    ASSERT_NE(page.order(), VoicesPage::Order::Alphabetical);
    ASSERT_TRUE(tabTo(*window, QStringLiteral("orderPicker")));
    QTest::keyClick(window.get(), Qt::Key_Tab);
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(page.order(), VoicesPage::Order::Alphabetical);
}

TEST_F(ControlsShotTest, ToolbarStatusBarAndReplyBoxInEachState)
{
    DALORO_REQUIRE_X11();
    resizeTo(1320, 720);
    appSettings->setMeetingNotes(QStringLiteral("Quarterly planning with the Osaka team\nagenda"));
    shootBoth(QStringLiteral("controls-idle"));

    // Compact at the narrowest detail column.
    window->setProperty("compact", true);
    resizeTo(640, 400);
    QTest::mouseMove(window.get(), QPoint(320, 200));
    shootBoth(QStringLiteral("controls-compact-smallest"));
    window->setProperty("compact", false);
    resizeTo(1320, 720);

    // Listening, with an error in the status bar and the reply being made.
    startListening(true, true);
    // An hour in: the wall clock alone moves, so that no session timer (silence, autosave) runs.
    clock->setWallTime(clock->wallTime().addSecs(3725));
    controller->setLastError(QStringLiteral("The microphone stopped sending sound. Check that it is plugged "
                                            "in and not muted by another program."));
    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    controller->composer()->composeReply(
        QStringLiteral("I'll send the figures after the meeting, before Friday if the review allows it."));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    // The loading card animates for as long as it shows: the picture is taken while it moves.
    shootBoth(QStringLiteral("controls-listening-loading"), false);
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    controller->setLastError(std::nullopt);
    shootBoth(QStringLiteral("controls-listening-ready"));

    // A Japanese meeting: CJK reply and chips, paused.
    run(controller->pause());
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    run(controller->refreshTranslationPack());
    controller->composer()->composeReply(QStringLiteral("金曜日までに資料を送ります。"));
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    shootBoth(QStringLiteral("controls-paused-japanese"));
}

// The reply card as it comes in, loading, failed and ready with a long reply, at the smallest
// and a large size, and a card button held down.
TEST_F(ControlsShotTest, ReplyCardComingInFailedAndPressed)
{
    DALORO_REQUIRE_X11();
    for (const QSize size : {QSize(640, 400), QSize(1320, 720)}) {
        resizeTo(size.width(), size.height());
        const QString at = QStringLiteral("-%1").arg(size.width());
        // Coming in: taken a few frames into the box's spring.
        backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
        controller->composer()->composeReply(QStringLiteral("Could we move the review to Thursday?"));
        EXPECT_TRUE(drawn(shootMoving(*window, QStringLiteral("controls-card-entering") + at)));
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        backend.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
        box->close();

        backend.script(
            QStringLiteral("/v1/compose"),
            emu::BackendEmulator::error(503, QStringLiteral("BUSY"),
                                        QStringLiteral("The assistant is busy right now; try again in "
                                                       "a minute or two.")));
        controller->composer()->composeReply(QStringLiteral("Could we move the review to Thursday?"));
        ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Failed; }));
        shootBoth(QStringLiteral("controls-card-failed") + at);
        box->close();
    }

    // A long Japanese reply, its Copy button held down.
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
    controller->composer()->composeReply(
        QStringLiteral("金曜日までに修正した資料をお送りします。レビューの日程が許せば、木曜日の午後に一度確"
                       "認させてください。"));
    ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    QQuickItem *copy = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (copy = items(*window, QStringLiteral("copyButton")).value(0)) != nullptr; }));
    // Pressed where it rests: the actions come in rising, and the card springs to its size.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *actions = items(*window, QStringLiteral("revealActions")).value(0);
        QQuickItem *card = items(*window, QStringLiteral("replyCard")).value(0);
        return actions && card && actions->opacity() == 1 && actions->property("risen").toDouble() == 0 &&
               card->property("frameHeight").toDouble() == card->property("contentHeight").toDouble();
    }));
    const QPoint middle = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_TRUE(waitUntil([&] { return copy->scale() < 0.975; }));
    shootBoth(QStringLiteral("controls-card-pressed-japanese"));
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, middle);
}

// A failed reply's row at rest, its triangle, Try Again and close centred on the message's line,
// then its "Try Again" taken at two moments: the row fading out with nothing else drawn, and the
// loading card coming in once it has gone; in both looks.
TEST_F(ControlsShotTest, ReplyCardFailedRowAndItsTryAgain)
{
    DALORO_REQUIRE_X11();
    resizeTo(1320, 720);
    field()->setProperty("text", QStringLiteral("Could we move the review to Thursday?"));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        backend.script(
            QStringLiteral("/v1/compose"),
            emu::BackendEmulator::error(503, QStringLiteral("BUSY"),
                                        QStringLiteral("The assistant is busy right now; try again "
                                                       "in a minute or two.")));
        click(item(*window, QStringLiteral("sendButton")));
        ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Failed; }));
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("controls-card-failed-row") + suffix)));
        {
            SteppedAnimations clock;
            QQuickItem *failed = item(*window, QStringLiteral("failedContent"));
            QQuickItem *others = item(*window, QStringLiteral("caseContent"));
            backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
            click(item(*window, QStringLiteral("tryAgain")));
            ASSERT_TRUE(clock.stepUntil([&] { return failed->opacity() <= 0.5; }));
            EXPECT_EQ(others->opacity(), 0);
            EXPECT_TRUE(drawn(shootNow(*window, QStringLiteral("controls-card-try-again-leaving") + suffix)));
            ASSERT_TRUE(clock.stepUntil([&] { return others->opacity() >= 0.5; }));
            EXPECT_EQ(failed->opacity(), 0);
            EXPECT_TRUE(drawn(shootNow(*window, QStringLiteral("controls-card-try-again-coming") + suffix)));
        }
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        box->close();
        backend.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return !item(*window, QStringLiteral("cardScroller"))->isVisible(); }));
    }
}

// With speech output: the card offers Read Aloud.
class ReadingShotTest : public ControlsShotTest
{
protected:
    void SetUp() override
    {
        readsAloud = true;
        ControlsShotTest::SetUp();
    }
};

// A ready Chinese card with its reading, being read aloud and added, taken half-way out as it is
// closed, in both looks: it leaves as it was, "Stop" and "Added" and its reading included.
TEST_F(ReadingShotTest, ReplyCardHalfWayOut)
{
    DALORO_REQUIRE_X11();
    resizeTo(1320, 720);
    appSettings->setSourceLanguage(MeetingLanguage::chinese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    run(controller->refreshTranslationPack());
    QQuickItem *slot = item(*window, QStringLiteral("cardScroller"));
    ASSERT_TRUE(slot);
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const QString name = look == ThemeColor::Appearance::light
                                 ? QStringLiteral("controls-card-leaving-light")
                                 : QStringLiteral("controls-card-leaving-dark");
        scriptChineseReply();
        controller->composer()->composeReply(QStringLiteral("Friday works for me"));
        ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *actions = items(*window, QStringLiteral("revealActions")).value(0);
            QQuickItem *card = items(*window, QStringLiteral("replyCard")).value(0);
            return actions && card && actions->opacity() == 1 && actions->property("risen").toDouble() == 0 &&
                   slot->property("cardIn").toDouble() == 1 && !card->property("morphing").toBool();
        }));
        box->toggleReadAloud();
        box->add();
        EXPECT_TRUE(drawn(shoot(*window, name + QStringLiteral("-before"))));
        {
            SteppedAnimations clock;
            box->close();
            ASSERT_TRUE(clock.stepUntil([&] { return slot->property("cardShown").toDouble() <= 0.6; }));
            EXPECT_GT(slot->property("cardShown").toDouble(), 0.2);
            EXPECT_TRUE(drawn(shootNow(*window, name)));
        }
        ASSERT_TRUE(waitUntil([&] { return !slot->isVisible(); }));
    }
}

// The send button is plain (a grey fill, no blue) while there is nothing to send, and the reply
// blue once there is, in both looks: a faded blue read as a live button on the dark background.
TEST_F(ControlsShotTest, SendButtonIsPlainUntilThereIsSomethingToSend)
{
    DALORO_REQUIRE_X11();
    resizeTo(1320, 720);
    QQuickItem *button = item(*window, QStringLiteral("sendButton"));
    ASSERT_TRUE(button);
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        for (const bool typed : {false, true}) {
            const QString name = QStringLiteral("controls-send-%1-%2")
                                     .arg(typed ? QStringLiteral("typed") : QStringLiteral("empty"),
                                          look == ThemeColor::Appearance::dark ? QStringLiteral("dark")
                                                                               : QStringLiteral("light"));
            SCOPED_TRACE(name.toStdString());
            field()->setProperty("text", typed ? QStringLiteral("See you at five") : QString());
            EXPECT_EQ(button->isEnabled(), typed);
            const QImage image = shoot(*window, name);
            // The fill beside the label, clear of the rounded corners.
            const QPointF inside =
                button->mapToScene(QPointF(6, button->height() / 2)) * image.devicePixelRatio();
            const QColor fill = image.pixelColor(inside.toPoint());
            const int chroma = std::max({fill.red(), fill.green(), fill.blue()}) -
                               std::min({fill.red(), fill.green(), fill.blue()});
            if (typed) {
                const QColor blue = views.appearance.replyBlue();
                EXPECT_LE(std::abs(fill.red() - blue.red()) + std::abs(fill.green() - blue.green()) +
                              std::abs(fill.blue() - blue.blue()),
                          12)
                    << qPrintable(fill.name());
            } else {
                EXPECT_LT(chroma, 20) << "a tint of blue: " << qPrintable(fill.name());
            }
        }
    }
}

TEST_F(ControlsShotTest, MenusOpen)
{
    DALORO_REQUIRE_X11();
    resizeTo(1320, 720);
    for (const char *name : {"sessionMenu", "helpMenu", "meetingMenu", "languageMenu"}) {
        // The language menu is made by its face's first click, which also opens it.
        if (qstrcmp(name, "languageMenu") == 0)
            click(item(*window, QStringLiteral("languageFace")));
        QObject *menu = window->findChild<QObject *>(QString::fromLatin1(name));
        ASSERT_TRUE(menu) << name;
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        shootBoth(QStringLiteral("controls-menu-") + QString::fromLatin1(name));
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
    // Opened by a click on the Export button, whose tooltip showed: the tooltip goes with the click
    // and stands over none of the menu's items.
    QQuickItem *button = item(*window, QStringLiteral("meetingMenuButton"));
    QObject *meetingMenu = window->findChild<QObject *>(QStringLiteral("meetingMenu"));
    ASSERT_TRUE(button && meetingMenu);
    QObject *tip = attachedToolTip(button);
    ASSERT_TRUE(tip);
    const QPoint middle = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseMove(window.get(), middle);
    ASSERT_TRUE(waitUntil([&] { return tip->property("visible").toBool(); }));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, middle);
    ASSERT_TRUE(waitUntil([&] { return meetingMenu->property("opened").toBool(); }));
    shootBoth(QStringLiteral("controls-menu-meetingMenu-clicked"));
    EXPECT_FALSE(tip->property("visible").toBool());
    QMetaObject::invokeMethod(meetingMenu, "close");
    ASSERT_TRUE(waitUntil([&] { return !meetingMenu->property("visible").toBool(); }));

    // The language menu at the smallest height scrolls.
    resizeTo(640, 400);
    QObject *menu = window->findChild<QObject *>(QStringLiteral("languageMenu"));
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_LE(menu->property("height").toReal(), 400);
    shootBoth(QStringLiteral("controls-menu-languages-smallest"));
}
