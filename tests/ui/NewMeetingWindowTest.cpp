#include "ControlsTestSupport.h"
#include "TranscriptTestSupport.h"
#include "ui/MeetingCommands.h"
#include "ui/TranscriptHistory.h"
#include "ui/TranscriptViewModel.h"

#include <QQmlProperty>
#include <QTest>

using namespace daloro;
using namespace daloro::test;

namespace {

// The transcript window with its controls and its meeting history, over an archive that holds one
// saved meeting. Choosing a meeting reaches the window's history and the controls' commands, as the
// composition root's selection does.
class NewMeetingWindowTest : public TranscriptSessionTest
{
protected:
    void SetUp() override
    {
        TranscriptSessionTest::SetUp();
        appSettings->setSaveTranscripts(true);
        saved.id = QUuid::createUuid();
        saved.title = QStringLiteral("Budget review");
        saved.start = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
        saved.end = saved.start.addSecs(1800);
        saved.lines = {
            savedLine(saved.start, QStringLiteral("Ana"), QStringLiteral("hola"), QStringLiteral("hello"))};
        archive->save(saved);

        TranscriptWindowServices services = windowServices();
        services.commands = &commands;
        services.saveDialogs = std::make_shared<PathDialogs>();
        services.selectMeeting = [this](const std::optional<QUuid> &id) {
            selected.append(id);
            choose(id);
        };
        view = std::make_unique<TranscriptViewModel>(std::move(services));
        MeetingCommands meetings;
        meetings.select = [this](const std::optional<QUuid> &id) { choose(id); };
        meetings.canDelete = [](const QUuid &) { return true; };
        view->setHistory(std::make_unique<TranscriptHistory>(*view, meetings));
    }

    // Shows a saved meeting (or, none, the live one) in the window.
    void choose(const std::optional<QUuid> &id)
    {
        if (view->history())
            view->history()->setSelectedMeeting(id);
        commands.selected = id && *id == saved.id ? std::optional<SavedMeeting>(saved) : std::nullopt;
        Q_EMIT commands.changed();
    }

    void addLine()
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.speaker = QStringLiteral("1");
        s.run = transcript.run();
        s.timestamp = clock->wallTime();
        s.original = QStringLiteral("The budget moves to Friday.");
        s.draftTranslation = QStringLiteral("El presupuesto pasa al viernes.");
        transcript.append(s);
    }

    // The toolbar's meeting menu item "New Meeting", its menu open.
    QQuickItem *menuItem(QQuickWindow &w)
    {
        QObject *menu = w.findChild<QObject *>(QStringLiteral("meetingMenu"));
        EXPECT_TRUE(menu);
        if (!menu)
            return nullptr;
        QMetaObject::invokeMethod(menu, "open");
        EXPECT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        for (QQuickItem *entry : items(w, QString()))
            if (entry->inherits("QQuickMenuItem") && entry->property("text") == QStringLiteral("New Meeting"))
                return entry;
        ADD_FAILURE() << "no New Meeting in the meeting menu";
        return nullptr;
    }
    void closeMenu(QQuickWindow &w)
    {
        QObject *menu = w.findChild<QObject *>(QStringLiteral("meetingMenu"));
        QMetaObject::invokeMethod(menu, "close");
        EXPECT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    }

    FakeCommands commands;
    SavedMeeting saved;
};

} // namespace

// New Meeting in the window, state by state. The sidebar's "+" and Ctrl+N follow the sidebar's rule
// (an empty live meeting behind a saved one can still be left for a new one); the toolbar menu's
// item follows its own (only a live meeting with lines) and names no key, since Ctrl+N is the
// sidebar's. Ctrl+N acts once, also while the narrow window folds the sidebar away.
TEST_F(NewMeetingWindowTest, TheSidebarsRuleHoldsTheKeyAndTheMenuKeepsItsOwn)
{
    QQuickWindow &w = open();
    w.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    enum class After { nothing, liveShown, newMeeting, asked };
    const struct
    {
        const char *state;
        bool lines;
        bool savedShown;
        bool listening;
        int width;
        bool sidebarRule;
        bool menuRule;
        After ctrlN;
    } rows[] = {
        {"a new meeting, shown", false, false, false, 1320, false, false, After::nothing},
        {"a new meeting behind a saved one", false, true, false, 1320, true, false, After::liveShown},
        {"lines, shown", true, false, false, 1320, true, true, After::newMeeting},
        {"lines behind a saved meeting", true, true, false, 1320, true, true, After::newMeeting},
        {"listening, lines behind a saved meeting", true, true, true, 1320, true, true, After::asked},
        {"folded: a new meeting behind a saved one", false, true, false, 860, true, false, After::liveShown},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        w.resize(row.width, 720);
        if (row.listening)
            startListening();
        if (row.lines)
            addLine();
        choose(row.savedShown ? std::optional<QUuid>(saved.id) : std::nullopt);
        ASSERT_EQ(transcript.segments().isEmpty(), !row.lines);

        const QList<QQuickItem *> plus = items(w, QStringLiteral("newMeetingButton"));
        if (row.width > 860) {
            ASSERT_EQ(plus.size(), 1);
            EXPECT_EQ(plus.first()->isEnabled(), row.sidebarRule) << "the sidebar's +";
        } else {
            EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("newMeetingButton")).isEmpty(); }))
                << "the sidebar folded away";
        }
        QQuickItem *entry = menuItem(w);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->isEnabled(), row.menuRule) << "the toolbar menu's item";
        EXPECT_EQ(entry->property("shortcutText").toString(), QString()) << "the key is the sidebar's";
        closeMenu(w);

        selected.clear();
        QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
        switch (row.ctrlN) {
        case After::nothing:
            EXPECT_TRUE(selected.isEmpty());
            EXPECT_FALSE(view->confirmingNewMeeting());
            break;
        case After::liveShown:
            EXPECT_EQ(selected, (QList<std::optional<QUuid>>{std::nullopt}));
            EXPECT_EQ(view->history()->savedPage(), nullptr);
            break;
        case After::newMeeting:
            EXPECT_EQ(selected, (QList<std::optional<QUuid>>{std::nullopt}));
            EXPECT_TRUE(transcript.segments().isEmpty());
            EXPECT_EQ(view->history()->savedPage(), nullptr);
            break;
        case After::asked:
            EXPECT_TRUE(view->confirmingNewMeeting());
            EXPECT_TRUE(selected.isEmpty());
            view->cancelNewMeeting();
            break;
        }
        if (row.listening) {
            run(controller->stop());
            controller->resetTranscript(false);
        }
    }
}

// Without a sidebar (a window given no history) the toolbar menu's item is the one New Meeting and
// holds Ctrl+N, which it shows.
TEST_F(NewMeetingWindowTest, WithoutASidebarTheMenusItemHoldsTheKey)
{
    TranscriptWindowServices services = view->services();
    view = std::make_unique<TranscriptViewModel>(std::move(services));
    QQuickWindow &w = open();
    w.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    addLine();
    QQuickItem *entry = menuItem(w);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->property("shortcutText").toString(), QStringLiteral("Ctrl+N"));
    closeMenu(w);
    selected.clear();
    QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(selected, (QList<std::optional<QUuid>>{std::nullopt}));
    EXPECT_TRUE(transcript.segments().isEmpty());
}
