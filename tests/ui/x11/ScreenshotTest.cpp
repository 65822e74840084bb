#include "Shots.h"
#include "X11Support.h"
#include "session/AskedYouModel.h"
#include "session/CatchUpModel.h"
#include "session/SessionTestSupport.h"
#include "ui/OverlayController.h"
#include "ui/SignInFormModel.h"
#include "ui/SubtitleCards.h"
#include "ui/SubtitleViewModel.h"
#include "ui/ViewTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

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
        frames =
            std::make_unique<QSettings>(home.filePath(QStringLiteral("frames.ini")), QSettings::IniFormat);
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

    // Nothing yet: the placeholder.
    controller->setNotice(std::nullopt);
    transcript.reset();
    overlay->panel()->resize(700, 160);
    EXPECT_TRUE(drawn(shoot(*overlay->panel(), QStringLiteral("subtitles-empty"))));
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
    auth.cancelEmailFlow();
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
