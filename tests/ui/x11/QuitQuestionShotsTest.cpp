// The quit question's window on the virtual X server with its window manager: each of its cases
// (listening, something unsaved, both) in both looks, with a long and a CJK reason, sized to its
// text; its keys. The same for the sign-out question.
#include "Shots.h"
#include "X11Support.h"
#include "ui/QuitQuestion.h"
#include "ui/SignOutQuestion.h"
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
    template<typename Question> WindowPtr show(const QString &module, const QString &type, Question &question)
    {
        WindowPtr window =
            views.window(module, type, {{QStringLiteral("question"), QVariant::fromValue(&question)}});
        if (window) {
            window->show();
            window->requestActivate();
        }
        return window;
    }
    WindowPtr show(QuitQuestion &question)
    {
        return show(QStringLiteral("Daloro.Transcript"), QStringLiteral("QuitQuestion"), question);
    }
    WindowPtr show(SignOutQuestion &question)
    {
        return show(QStringLiteral("Daloro.Account"), QStringLiteral("SignOutQuestion"), question);
    }

    // The window's picture, saved as "<kind>-<name>-<look>": whether it drew.
    static bool shotDrawn(QQuickWindow &window, const char *kind, const char *name,
                          ThemeColor::Appearance look)
    {
        return drawn(shoot(window, QStringLiteral("%1-%2-%3")
                                       .arg(QLatin1String(kind), QLatin1String(name),
                                            look == ThemeColor::Appearance::dark ? QStringLiteral("dark")
                                                                                 : QStringLiteral("light"))));
    }

    MesaDrawing drawing;
    X11 x;
    ViewHarness views;
};

} // namespace

TEST_F(QuitQuestionWindow, EachCaseInBothLooksIsSizedToItsText)
{
    DALORO_REQUIRE_X11();
    const QString full = QStringLiteral("No space left on device");
    const struct
    {
        const char *name;
        bool listening;
        QuitQuestion::Unsaved unsaved;
    } cases[] = {
        {"listening", true, {}},
        {"unsaved", false, {full, {}, {}}},
        {"both-long",
         true,
         {QStringLiteral("Input/output error while writing the meetings folder on the external drive "
                         "“Backup Disk (USB 3.0)” mounted at /media/ann/Backup Disk"),
          {},
          {}}},
        {"unsaved-cjk", false, {QStringLiteral("デバイスに空き領域がありません"), {}, {}}},
        // Settings and voices, which have no export; with everything, each reason said once.
        {"settings", false, {{}, full, {}}},
        {"voices", true, {{}, {}, full}},
        {"settings-voices", false, {{}, full, full}},
        {"listening-settings-voices", true, {{}, full, full}},
        {"everything-two-reasons", false, {full, QStringLiteral("Disk quota exceeded"), full}},
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            QuitQuestion question;
            question.ask(c.listening, c.unsaved);
            WindowPtr window = show(question);
            ASSERT_TRUE(window);
            EXPECT_TRUE(shotDrawn(*window, "quit-question", c.name, look));
            // As wide as its text asks, within a readable measure (or what its four answers need).
            EXPECT_GE(window->width(), 360);
            EXPECT_LE(window->width(), c.unsaved.any() ? 600 : 520);
            for (const char *name : {"quitTitle", "quitMessage", "quitCancel", "quitMain"}) {
                const auto found = items(*window, QString::fromLatin1(name));
                ASSERT_EQ(found.size(), 1) << name;
                EXPECT_TRUE(itemInsideWindow(found.first())) << name;
            }
            // Only a meeting can be exported; every unsaved case can be tried again or given up.
            const auto exportButton = items(*window, QStringLiteral("quitExport"), false);
            ASSERT_EQ(exportButton.size(), 1);
            EXPECT_EQ(exportButton.first()->isVisible(), c.unsaved.meetings.has_value());
            if (c.unsaved.meetings) {
                EXPECT_TRUE(itemInsideWindow(exportButton.first()));
            }
            const auto anyway = items(*window, QStringLiteral("quitAnyway"), false);
            ASSERT_EQ(anyway.size(), 1);
            EXPECT_EQ(anyway.first()->isVisible(), c.unsaved.any());
            if (c.unsaved.any()) {
                EXPECT_TRUE(itemInsideWindow(anyway.first()));
            }
        }
    }
}

// Escape and the window's close are a cancel; Return is the main answer: Quit, or Try Again while a
// meeting, the settings or the voices are not saved.
TEST_F(QuitQuestionWindow, KeysAndTheWindowsCloseAnswer)
{
    DALORO_REQUIRE_X11();
    const QString full = QStringLiteral("No space left on device");
    const struct
    {
        QuitQuestion::Unsaved unsaved;
        int key;
        Answer answer;
        // The answer Tab goes to before the key; none: the key goes to the window.
        const char *tabbedTo = nullptr;
    } cases[] = {
        {{}, Qt::Key_Escape, Answer::Cancel},
        {{}, Qt::Key_Return, Answer::Quit},
        {{full, {}, {}}, Qt::Key_Return, Answer::TryAgain},
        {{{}, full, {}}, Qt::Key_Return, Answer::TryAgain},
        {{full, {}, {}}, Qt::Key_Escape, Answer::Cancel},
        // Return presses the answer that has the keyboard, not the main one.
        {{}, Qt::Key_Return, Answer::Cancel, "quitCancel"},
        {{full, {}, {}}, Qt::Key_Return, Answer::Export, "quitExport"},
        {{{}, {}, full}, Qt::Key_Return, Answer::QuitAnyway, "quitAnyway"},
    };
    for (const auto &c : cases) {
        QuitQuestion question;
        question.ask(true, c.unsaved);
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
    question.ask(true, {});
    QSignalSpy answered(&question, &QuitQuestion::answered);
    WindowPtr window = show(question);
    ASSERT_TRUE(window);
    window->close();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.first().first().value<Answer>(), Answer::Cancel);
}

// The question a sign-out asks while the saved voices could not be written, in both looks, with a
// short, a long and a CJK reason: sized to its text, its three answers inside it; Escape keeps the
// account, Return tries again.
TEST_F(QuitQuestionWindow, TheSignOutQuestionInBothLooksAndItsKeys)
{
    DALORO_REQUIRE_X11();
    const struct
    {
        const char *name;
        QString reason;
        // Signed out by the sign-in store already: no account to stay in, no Cancel.
        bool signedOut = false;
    } cases[] = {
        {"full", QStringLiteral("No space left on device")},
        {"long",
         QStringLiteral("Input/output error while writing voices.json on the external drive “Backup Disk "
                        "(USB 3.0)” mounted at /media/ann/Backup Disk")},
        {"cjk", QStringLiteral("デバイスに空き領域がありません")},
        {"signed-out", QStringLiteral("No space left on device"), true},
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            SignOutQuestion question;
            question.ask(c.reason, c.signedOut);
            WindowPtr window = show(question);
            ASSERT_TRUE(window);
            EXPECT_TRUE(shotDrawn(*window, "signout-question", c.name, look));
            EXPECT_GE(window->width(), 360);
            EXPECT_LE(window->width(), 600);
            for (const char *name :
                 {"signOutTitle", "signOutMessage", "signOutCancel", "signOutAnyway", "signOutTryAgain"}) {
                const auto found = items(*window, QString::fromLatin1(name), false);
                ASSERT_EQ(found.size(), 1) << name;
                const bool offered = !c.signedOut || qstrcmp(name, "signOutCancel") != 0;
                EXPECT_EQ(found.first()->isVisible(), offered) << name;
                if (offered) {
                    EXPECT_TRUE(itemInsideWindow(found.first())) << name;
                }
            }
        }
    }
    for (const auto &[key, answer] : {std::pair{Qt::Key_Escape, SignOutQuestion::Answer::Cancel},
                                      std::pair{Qt::Key_Return, SignOutQuestion::Answer::TryAgain}}) {
        SignOutQuestion question;
        question.ask(QStringLiteral("No space left on device"));
        QSignalSpy answered(&question, &SignOutQuestion::answered);
        WindowPtr window = show(question);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
        QTest::keyClick(window.get(), key);
        ASSERT_EQ(answered.count(), 1);
        EXPECT_EQ(answered.first().first().value<SignOutQuestion::Answer>(), answer);
    }
}
