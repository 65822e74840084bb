// The quit question's window on the virtual X server with its window manager: each of its three
// cases in both looks, with a long and a CJK reason, sized to its text; its keys.
#include "Shots.h"
#include "X11Support.h"
#include "ui/QuitQuestion.h"
#include "ui/ViewTestSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace daloro;
using namespace daloro::test;
using Answer = QuitQuestion::Answer;

namespace {

class QuitQuestionWindow : public ::testing::Test
{
protected:
    WindowPtr show(QuitQuestion &question)
    {
        WindowPtr window = views.window(QStringLiteral("Daloro.Transcript"), QStringLiteral("QuitQuestion"),
                                        {{QStringLiteral("question"), QVariant::fromValue(&question)}});
        if (window) {
            window->show();
            window->requestActivate();
        }
        return window;
    }

    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
};

} // namespace

TEST_F(QuitQuestionWindow, EachCaseInBothLooksIsSizedToItsText)
{
    DALORO_REQUIRE_X11();
    const struct
    {
        const char *name;
        bool listening;
        std::optional<QString> reason;
    } cases[] = {
        {"listening", true, std::nullopt},
        {"unsaved", false, QStringLiteral("No space left on device")},
        {"both-long", true,
         QStringLiteral("Input/output error while writing the meetings folder on the external drive "
                        "“Backup Disk (USB 3.0)” mounted at /media/ann/Backup Disk")},
        {"unsaved-cjk", false, QStringLiteral("デバイスに空き領域がありません")},
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            QuitQuestion question;
            question.ask(c.listening, c.reason);
            WindowPtr window = show(question);
            ASSERT_TRUE(window);
            EXPECT_TRUE(
                drawn(shoot(*window, QStringLiteral("quit-question-%1-%2")
                                         .arg(QLatin1String(c.name), look == ThemeColor::Appearance::dark
                                                                         ? QStringLiteral("dark")
                                                                         : QStringLiteral("light")))));
            // As wide as its text asks, within a readable measure (or what its four answers need).
            EXPECT_GE(window->width(), 360);
            EXPECT_LE(window->width(), c.reason ? 600 : 520);
            for (const char *name : {"quitTitle", "quitMessage", "quitCancel", "quitMain"}) {
                const auto found = items(*window, QString::fromLatin1(name));
                ASSERT_EQ(found.size(), 1) << name;
                EXPECT_TRUE(itemInsideWindow(found.first())) << name;
            }
            const auto exportButton = items(*window, QStringLiteral("quitExport"), false);
            ASSERT_EQ(exportButton.size(), 1);
            EXPECT_EQ(exportButton.first()->isVisible(), c.reason.has_value());
            if (c.reason) {
                EXPECT_TRUE(itemInsideWindow(exportButton.first()));
            }
        }
    }
}

// Escape and the window's close are a cancel; Return is the main answer: Quit, or Try Again while a
// meeting is not saved.
TEST_F(QuitQuestionWindow, KeysAndTheWindowsCloseAnswer)
{
    DALORO_REQUIRE_X11();
    const struct
    {
        std::optional<QString> reason;
        int key;
        Answer answer;
        // The answer Tab goes to before the key; none: the key goes to the window.
        const char *tabbedTo = nullptr;
    } cases[] = {
        {std::nullopt, Qt::Key_Escape, Answer::Cancel},
        {std::nullopt, Qt::Key_Return, Answer::Quit},
        {QStringLiteral("No space left on device"), Qt::Key_Return, Answer::TryAgain},
        {QStringLiteral("No space left on device"), Qt::Key_Escape, Answer::Cancel},
        // Return presses the answer that has the keyboard, not the main one.
        {std::nullopt, Qt::Key_Return, Answer::Cancel, "quitCancel"},
        {QStringLiteral("No space left on device"), Qt::Key_Return, Answer::Export, "quitExport"},
    };
    for (const auto &c : cases) {
        QuitQuestion question;
        question.ask(true, c.reason);
        QSignalSpy answered(&question, &QuitQuestion::answered);
        WindowPtr window = show(question);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
        for (int tabs = 0;
             c.tabbedTo && tabs < 6 &&
             !(window->activeFocusItem() && window->activeFocusItem()->objectName() == c.tabbedTo);
             ++tabs)
            QTest::keyClick(window.get(), Qt::Key_Tab);
        if (c.tabbedTo) {
            ASSERT_TRUE(window->activeFocusItem());
            ASSERT_EQ(window->activeFocusItem()->objectName(), QString::fromLatin1(c.tabbedTo));
        }
        QTest::keyClick(window.get(), Qt::Key(c.key));
        ASSERT_EQ(answered.count(), 1);
        EXPECT_EQ(answered.first().first().value<Answer>(), c.answer);
    }
    QuitQuestion question;
    question.ask(true, std::nullopt);
    QSignalSpy answered(&question, &QuitQuestion::answered);
    WindowPtr window = show(question);
    ASSERT_TRUE(window);
    window->close();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.first().first().value<Answer>(), Answer::Cancel);
}
