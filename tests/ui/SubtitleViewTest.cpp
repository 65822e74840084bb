#include "ViewTestSupport.h"
#include "session/SessionTestSupport.h"
#include "ui/SubtitleViewModel.h"
#include "ui/TranscriptLines.h"

#include <QFont>

#include <algorithm>
#include <cmath>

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

    // Resizes the panel and waits until its content has taken the size.
    void resizePanel(int width, int height)
    {
        panel->resize(width, height);
        ASSERT_TRUE(waitUntil([&] {
            return panel->contentItem()->width() == width && panel->contentItem()->height() == height;
        }));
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
    // The listening key is named only while the program holds it.
    EXPECT_EQ(texts(items(*panel, "subtitlePlaceholder")), QStringList{"Not listening."});
    viewModel->setListeningHotKey(QStringLiteral("Ctrl+Alt+T"));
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

namespace {

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

// A line too long for the panel shows its newest words, below the grab handle, under a top edge
// that falls between two of its lines.
TEST_F(SubtitleViewTest, ALongLineKeepsClearOfTheHandleAndEndsOnAWholeLine)
{
    resizePanel(1103, 341);
    appSettings->setTranslationFontSize(32);
    appSettings->setShowOriginal(false);
    QString words;
    while (words.size() < 350)
        words += QStringLiteral("meeting words %1 ").arg(words.size());
    transcript.append(finished(QStringLiteral("original"), words.trimmed()));

    QQuickItem *text = items(*panel, "translationText").value(0);
    ASSERT_TRUE(text);
    QQuickItem *viewport = item(*panel, "linesViewport");
    // The layout settles: the line overflows the lines' area, and its end (the newest words) is in it.
    EXPECT_TRUE(waitUntil([&] {
        return text->height() > viewport->height() &&
               std::abs(sceneRect(text).bottom() - sceneRect(viewport).bottom()) < 40;
    })) << "the line ends at "
        << sceneRect(text).bottom() << ", the area at " << sceneRect(viewport).bottom();
    const QRectF shown = sceneRect(viewport);
    EXPECT_GE(shown.top(), sceneRect(item(*panel, "grabHandle")).bottom());
    EXPECT_LE(sceneRect(text).bottom(), shown.bottom() + 0.5);
    // The edge lies on the start of one of the line's lines.
    const qreal edge = shown.top() - sceneRect(text).top();
    const QVariantList tops = text->property("lineTops").toList();
    ASSERT_GT(tops.size(), 3);
    EXPECT_TRUE(std::any_of(tops.cbegin(), tops.cend(),
                            [&](const QVariant &top) { return std::abs(top.toReal() - edge) < 0.5; }))
        << "the edge is " << edge << " px into the line";
}

// At the smallest size a long banner keeps beside the lines, leaves the controls free and leaves a
// whole line of the lines above it; its text is cut short.
TEST_F(SubtitleViewTest, AtTheMinimumSizeTheBannerLeavesTheControlsAndALine)
{
    resizePanel(460, 120);
    appSettings->setShowOriginal(false);
    transcript.append(finished(QStringLiteral("original"), QStringLiteral("The newest line")));
    controller->setNotice(SessionNotice{
        QStringLiteral("Couldn't capture audio: the device went away. Check that the meeting app is "
                       "playing through this computer's speakers and try again in a moment."),
        SessionNotice::Kind::problem});
    QQuickItem *banner = item(*panel, "sessionBanner");
    ASSERT_TRUE(banner->isVisible());
    QQuickItem *viewport = item(*panel, "linesViewport");
    QQuickItem *newest = items(*panel, "translationText").value(0);
    ASSERT_TRUE(newest);
    // The banner has slid in and the lines have made room for it.
    EXPECT_TRUE(waitUntil([&] {
        return banner->opacity() == 1.0 && sceneRect(viewport).bottom() <= sceneRect(banner).top() &&
               std::abs(sceneRect(newest).bottom() - sceneRect(viewport).bottom()) < 30;
    })) << "the banner from "
        << sceneRect(banner).top() << ", the lines to " << sceneRect(viewport).bottom();

    const QRectF bannerRect = sceneRect(banner);
    for (const char *control : {"smallerButton", "largerButton", "pinButton"}) {
        SCOPED_TRACE(control);
        EXPECT_FALSE(bannerRect.intersects(sceneRect(item(*panel, QString::fromLatin1(control)))));
    }
    const QRectF shown = sceneRect(viewport);
    EXPECT_LE(shown.bottom(), bannerRect.top());
    const QRectF line = sceneRect(newest);
    EXPECT_GE(line.top(), shown.top() - 0.5);
    EXPECT_LE(line.bottom(), shown.bottom() + 0.5) << "the newest line shows whole above the banner";
    EXPECT_TRUE(items(*panel, "bannerText").value(0)->property("truncated").toBool());

    // With originals on, the line left is still the translation: the original, drawn under it,
    // steps aside where there is no room for both, and comes back where there is.
    appSettings->setShowOriginal(true);
    QQuickItem *original = items(*panel, "originalText", false).value(0);
    ASSERT_TRUE(original);
    EXPECT_TRUE(
        waitUntil([&] { return std::abs(sceneRect(newest).bottom() - sceneRect(viewport).bottom()) < 30; }));
    EXPECT_FALSE(original->isVisible());
    EXPECT_GE(sceneRect(newest).top(), sceneRect(viewport).top() - 0.5);
    EXPECT_LE(sceneRect(newest).bottom(), sceneRect(viewport).bottom() + 0.5);
    resizePanel(900, 300);
    EXPECT_TRUE(original->isVisible());
}

// Each text of a line takes the face of its language: the meeting language's for the original, the
// target language's for the translation.
TEST_F(SubtitleViewTest, EachTextTakesTheFaceOfItsLanguage)
{
    transcript.append(finished(QStringLiteral("我们下周再讨论"), QStringLiteral("来週また話しましょう")));
    const auto face = [&](const char *name) {
        return items(*panel, QString::fromLatin1(name)).value(0)->property("font").value<QFont>().family();
    };
    struct Case
    {
        MeetingLanguage source;
        MeetingLanguage target;
        const char *original;
        const char *translation;
    };
    const Case cases[] = {
        {MeetingLanguage::chinese, MeetingLanguage::japanese, "Noto Sans CJK SC", "Noto Sans CJK JP"},
        {MeetingLanguage::korean, MeetingLanguage::english, "Noto Sans CJK KR", "DejaVu Sans"},
        {MeetingLanguage::spanish, MeetingLanguage::chinese, "DejaVu Sans", "Noto Sans CJK SC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.original);
        appSettings->setSourceLanguage(c.source);
        appSettings->setTargetLanguage(c.target);
        EXPECT_EQ(face("originalText"), QString::fromLatin1(c.original));
        EXPECT_EQ(face("translationText"), QString::fromLatin1(c.translation));
    }
}

// Where the desktop has no sound settings to open, the panel's "Open Sound Settings" says so under
// the banner's text; the button stays.
TEST_F(SubtitleViewTest, SoundSettingsThatCannotOpenAreSaidUnderTheBanner)
{
    QList<AudioSource> asked;
    viewModel->setSoundSettingsOpener([&](AudioSource source) -> std::optional<QString> {
        asked.append(source);
        return QStringLiteral("No sound settings app is installed: install pavucontrol.");
    });
    startListening();
    engine(AudioSource::meeting).sendSilentInput(true);
    ASSERT_TRUE(waitUntil([&] { return item(*panel, "sessionBanner")->isVisible(); }));
    EXPECT_FALSE(item(*panel, "bannerNote")->isVisible());
    click(items(*panel, "bannerAction").value(0));
    EXPECT_EQ(asked, QList<AudioSource>{AudioSource::meeting});
    ASSERT_TRUE(waitUntil([&] { return item(*panel, "bannerNote")->isVisible(); }));
    EXPECT_EQ(texts(items(*panel, "bannerNote")),
              QStringList{"No sound settings app is installed: install pavucontrol."});
    EXPECT_EQ(texts(items(*panel, "bannerAction")), QStringList{"Open Sound Settings"});
}

// With both sources on, the microphone's lines are the user's: "Me" on the panel and in the
// transcript's rows, beside the meeting's first voice as "Speaker 1" (the recogniser numbers both).
TEST_F(SubtitleViewTest, BesideMeetingAudioTheUsersOwnLinesReadMe)
{
    TranscriptLines rows(transcript);
    startListening(true, true);
    engine(AudioSource::meeting)
        .sendFinal(FinalUtterance{QStringLiteral("Welcome."), QStringLiteral("1"), std::nullopt, false});
    engine(AudioSource::me)
        .sendFinal(FinalUtterance{QStringLiteral("Thank you."), QStringLiteral("1"), std::nullopt, false});
    const QList<SubtitleRows::Row> &shown = viewModel->rows()->rows();
    ASSERT_EQ(shown.size(), 2);
    ASSERT_TRUE(shown[0].tag && shown[1].tag);
    EXPECT_EQ(shown[0].tag->name, QStringLiteral("Speaker 1"));
    EXPECT_EQ(shown[1].tag->name, QStringLiteral("Me"));
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.data(rows.index(0), TranscriptLines::NameRole).toString(), QStringLiteral("Speaker 1"));
    EXPECT_EQ(rows.data(rows.index(1), TranscriptLines::NameRole).toString(), QStringLiteral("Me"));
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
