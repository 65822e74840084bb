#include "ViewTestSupport.h"
#include "core/Clock.h"
#include "ui/MeetingSummaryPage.h"
#include "ui/ViewClock.h"

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;

namespace {

// A copy's mark ends by the first copy's time: a second copy does not lengthen it. The views wait
// on their engine's clock, a fake one here.
TEST(CopyFeedbackTest, ACopyMarkEndsItsTimeAfterTheFirstCopyNotTheLast)
{
    ViewHarness views;
    auto clock = std::make_shared<FakeClock>();
    setViewClock(views.engine, clock);
    MeetingSummaryPage page;

    struct Case
    {
        const char *view;
        QByteArray qml;
        // The item clicked: the view itself or its copy button.
        QString button;
        std::chrono::milliseconds duration;
        // Whether the view shows its mark.
        std::function<bool(QQuickItem *)> marked;
    };
    const QList<Case> cases = {
        {"the line's copy button",
         "import QtQuick\nimport Daloro.Transcript\nWindow { LineActions { objectName: \"view\" } }",
         QStringLiteral("copyButton"), 1200ms,
         [](QQuickItem *view) { return view->property("copied").toBool(); }},
        {"the action items' copy button",
         "import QtQuick\nimport Daloro.History\nWindow { id: w; required property var page\n"
         "CopyButton { objectName: \"view\"; page: w.page } }",
         QStringLiteral("view"), 1500ms,
         [](QQuickItem *view) { return view->property("text").toString() == QStringLiteral("Copied"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.view);
        auto window = views.host(c.qml, {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}});
        ASSERT_TRUE(window);
        QQuickItem *view = item(*window, QStringLiteral("view"));
        ASSERT_TRUE(view);
        QQuickItem *button = item(*window, c.button);
        EXPECT_FALSE(c.marked(view));

        click(button);
        EXPECT_TRUE(c.marked(view));
        clock->advance(c.duration - 200ms);
        click(button);
        clock->advance(199ms);
        EXPECT_TRUE(c.marked(view));
        clock->advance(1ms);
        EXPECT_FALSE(c.marked(view)) << "the second copy restarted the time";

        // Once every copy's time is over, a copy shows the mark again for its own full time.
        clock->advance(c.duration);
        click(button);
        clock->advance(c.duration - 1ms);
        EXPECT_TRUE(c.marked(view));
        clock->advance(1ms);
        EXPECT_FALSE(c.marked(view));
    }
}

} // namespace
