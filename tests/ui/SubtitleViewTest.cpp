#include "ViewTestSupport.h"
#include "session/SessionTestSupport.h"
#include "ui/SubtitleViewModel.h"

using namespace daloro;
using namespace daloro::test;

namespace {

class SubtitleViewTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        viewModel = std::make_unique<SubtitleViewModel>(transcript, *appSettings, *controller, model.get());
        panel = views.window(QStringLiteral("Daloro.Subtitles"), QStringLiteral("SubtitlePanel"),
                             {{QStringLiteral("model"), QVariant::fromValue(viewModel.get())}});
        ASSERT_TRUE(panel);
        panel->resize(900, 300);
        panel->show();
    }
    void TearDown() override
    {
        panel.reset();
        viewModel.reset();
        SessionTest::TearDown();
    }

    Segment finished(const QString &original, const QString &translation)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.original = original;
        s.draftTranslation = translation;
        s.run = transcript.run();
        return s;
    }

    ViewHarness views;
    std::unique_ptr<SubtitleViewModel> viewModel;
    WindowPtr panel;
};

} // namespace

TEST_F(SubtitleViewTest, ShowsThePlaceholderThenTheNewestLines)
{
    EXPECT_EQ(texts(items(*panel, "subtitlePlaceholder")),
              QStringList{"Not listening. Press Ctrl+Alt+T to start."});

    appSettings->setOverlayLineCount(2);
    appSettings->setOverlayEarlierCount(1);
    for (int i = 1; i <= 4; ++i)
        transcript.append(finished(QStringLiteral("line %1").arg(i), QStringLiteral("<b>t%1</b>").arg(i)));
    EXPECT_TRUE(items(*panel, "subtitlePlaceholder").isEmpty());
    // The oldest shown line is an earlier row; data is shown as plain text.
    EXPECT_EQ(texts(items(*panel, "earlierRow")), QStringList{"&lt;b&gt;t2&lt;/b&gt;"});
    EXPECT_EQ(texts(items(*panel, "translationText")), (QStringList{"<b>t3</b>", "<b>t4</b>"}));
    EXPECT_EQ(texts(items(*panel, "originalText")), (QStringList{"line 3", "line 4"}));

    // Live text takes the newest place; with no translation yet it shows an ellipsis.
    transcript.setLiveText(QStringLiteral("still talking"), std::nullopt, AudioSource::meeting);
    EXPECT_EQ(texts(items(*panel, "translationText")), (QStringList{"<b>t4</b>", "…"}));
    EXPECT_EQ(texts(items(*panel, "originalText")), (QStringList{"line 4", "still talking…"}));

    appSettings->setShowOriginal(false);
    EXPECT_TRUE(items(*panel, "originalText").isEmpty());
}

TEST_F(SubtitleViewTest, TheBannerShowsTheNoticeAndItsButtons)
{
    EXPECT_FALSE(item(*panel, "sessionBanner")->isVisible());
    controller->setNotice(SessionNotice{QStringLiteral("The stream <ended>."), SessionNotice::Kind::problem});
    controller->setLastError(QStringLiteral("The stream ended."));
    ASSERT_TRUE(item(*panel, "sessionBanner")->isVisible());
    EXPECT_EQ(texts(items(*panel, "bannerText")), QStringList{"The stream <ended>."});
    EXPECT_EQ(texts(items(*panel, "bannerAction")), QStringList{"Start Again"});
    EXPECT_EQ(texts(items(*panel, "subtitlePlaceholder")), QStringList{"Not listening."});

    click(item(*panel, "bannerDismiss"));
    // It slides out, then is gone.
    EXPECT_TRUE(waitUntil([&] { return !item(*panel, "sessionBanner")->isVisible(); }));
    EXPECT_FALSE(controller->notice().has_value());
    EXPECT_FALSE(controller->lastError().has_value());
}

TEST_F(SubtitleViewTest, ControlsStepTheTextSizeWithinItsBoundsAndFlipThePin)
{
    struct Case
    {
        double size;
        const char *button;
        double after;
    };
    // A size set elsewhere outside the bounds is pulled in by the next step.
    for (const Case &c : std::vector<Case>{{15, "smallerButton", 14},
                                           {47, "largerButton", 48},
                                           {12, "largerButton", 14},
                                           {50, "smallerButton", 48},
                                           {30, "largerButton", 32}}) {
        SCOPED_TRACE(c.size);
        appSettings->setTranslationFontSize(c.size);
        click(item(*panel, c.button));
        EXPECT_EQ(appSettings->translationFontSize(), c.after);
    }
    appSettings->setTranslationFontSize(14);
    EXPECT_FALSE(item(*panel, "smallerButton")->isEnabled());
    EXPECT_TRUE(item(*panel, "largerButton")->isEnabled());

    appSettings->setKeepSubtitlesOnTop(true);
    QQuickItem *pin = item(*panel, "pinButton");
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pinned"));
    click(pin);
    EXPECT_FALSE(appSettings->keepSubtitlesOnTop());
    EXPECT_EQ(pin->property("symbol").toString(), QStringLiteral("pin"));
    EXPECT_EQ(pin->property("help").toString(), QStringLiteral("Keep the subtitles on top of every window"));
}

// The close button names the subtitles' hot key only while the program holds it: a key another
// program took does nothing here.
TEST_F(SubtitleViewTest, TheCloseButtonNamesTheHotKeyOnlyWhileTheProgramHoldsIt)
{
    QQuickItem *close = item(*panel, "closeButton");
    EXPECT_EQ(toolTip(close), QStringLiteral("Hide Subtitles"));
    viewModel->setSubtitlesHotKey(QStringLiteral("Ctrl+Alt+S"));
    EXPECT_EQ(toolTip(close), QStringLiteral("Hide Subtitles (Ctrl+Alt+S)"));
    viewModel->setSubtitlesHotKey(QString());
    EXPECT_EQ(toolTip(close), QStringLiteral("Hide Subtitles"));
    EXPECT_EQ(toolTip(item(*panel, "openTranscriptButton")), QStringLiteral("Open the transcript"));
}
