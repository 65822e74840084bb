#include "HistoryWindowSupport.h"

#include <QDir>
#include <QFile>
#include <QQuickTextDocument>
#include <QTest>
#include <QTextDocument>
#include <QTimeZone>

using namespace daloro;
using namespace daloro::test;

namespace {

SavedMeeting meetingWith(std::optional<QString> title, const QString &translation)
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.title = std::move(title);
    m.start = QDateTime(QDate(2025, 3, 4), QTime(9, 0), QTimeZone::utc());
    m.end = m.start.addSecs(600);
    SavedMeeting::Line line;
    line.timestamp = m.start;
    line.speaker = QStringLiteral("<b>Ana</b>");
    line.original = QString::fromUtf16(u"会議を始めます");
    line.translation = translation;
    m.lines = {line};
    return m;
}

class HistoryWindowTest : public HistoryWindowFixture
{
protected:
    void open()
    {
        MeetingCommands commands;
        commands.remove = [this](const QList<QUuid> &ids) {
            archive.remove(ids);
            return false;
        };
        ASSERT_NO_FATAL_FAILURE(build(commands));
        QCoreApplication::processEvents();
    }

    // The list's row `row` (laid out by now), clicked as a person would.
    void clickRow(int row)
    {
        auto *list = window->findChild<QQuickItem *>(QStringLiteral("meetingList"));
        ASSERT_TRUE(list);
        QQuickItem *item = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
            return item != nullptr;
        }));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QCoreApplication::processEvents();
    }

    QQuickItem *only(const QString &name)
    {
        const auto found = items(*window, name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(HistoryWindowTest, AnEmptyHistorySaysSoAndOffersNoDeleteAll)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(window->width(), 860);
    EXPECT_EQ(window->height(), 560);
    EXPECT_EQ(window->title(), QStringLiteral("Meeting History"));
    EXPECT_TRUE(only(QStringLiteral("noMeetings")));
    EXPECT_TRUE(only(QStringLiteral("selectAMeeting")));
    EXPECT_FALSE(only(QStringLiteral("deleteAllButton"))->isEnabled());
}

// Markup-looking data shows as typed: a speaker, a line and a summary never become markup or links.
TEST_F(HistoryWindowTest, AMeetingsPageShowsItsDataLiterally)
{
    SavedMeeting m = meetingWith(QStringLiteral("<i>Plan</i>"), QStringLiteral("Let's <u>start</u>"));
    m.summary = MeetingSummary{};
    m.summary->summary = QStringLiteral("See [the doc](https://e.example) & <a href=\"x\">this</a>");
    archive.save(m);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(items(*window, QStringLiteral("noMeetings")).isEmpty());
    EXPECT_TRUE(only(QStringLiteral("deleteAllButton"))->isEnabled());

    model->setSelection(m.id.toString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(items(*window, QStringLiteral("selectAMeeting")).isEmpty());
    QQuickItem *body = only(QStringLiteral("summaryBody"));
    ASSERT_TRUE(body);
    const QTextDocument *document =
        body->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    EXPECT_EQ(document->toPlainText(),
              QStringLiteral("See [the doc](https://e.example) & <a href=\"x\">this</a>"));
    EXPECT_TRUE(document->toHtml().contains(QStringLiteral("&lt;a href=")));
    EXPECT_FALSE(document->toHtml().contains(QStringLiteral("<a href")));

    // Deleting from the page clears it.
    model->deleteMeeting(m.id.toString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(only(QStringLiteral("selectAMeeting")));
    EXPECT_TRUE(only(QStringLiteral("noMeetings")));
}

// The window opens on no meeting. A row chosen with the mouse or the keys is the one shown, and
// stays shown while rows come or go above it (the live meeting's first autosave, a delete in the
// sidebar): the list's own position never chooses a meeting.
TEST_F(HistoryWindowTest, AChosenMeetingStaysThroughRowsComingAndGoingAbove)
{
    SavedMeeting first = meetingWith(QStringLiteral("First"), QStringLiteral("one"));
    SavedMeeting second = meetingWith(QStringLiteral("Second"), QStringLiteral("two"));
    second.start = first.start.addDays(1);
    SavedMeeting third = meetingWith(QStringLiteral("Third"), QStringLiteral("three"));
    third.start = first.start.addDays(2);
    for (const SavedMeeting &m : {first, second, third})
        archive.save(m);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(model->selection().isEmpty());
    EXPECT_TRUE(only(QStringLiteral("selectAMeeting")));

    // Rows newest first: third, second, first.
    ASSERT_NO_FATAL_FAILURE(clickRow(2));
    const auto shows = [this](const SavedMeeting &m) {
        return model->selection() == m.id.toString(QUuid::WithoutBraces) && model->shown() &&
               model->shown()->id == m.id && items(*window, QStringLiteral("selectAMeeting")).isEmpty();
    };
    EXPECT_TRUE(shows(first));

    SavedMeeting live = meetingWith(QStringLiteral("Live"), QStringLiteral("now"));
    live.start = first.start.addDays(3);
    // Each change seen once the list has laid it out.
    auto *list = window->findChild<QQuickItem *>(QStringLiteral("meetingList"));
    ASSERT_TRUE(list);
    const auto listed = [list](int count) {
        return waitUntil([&] {
            QQuickItem *last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                                      Q_ARG(int, count - 1));
            return list->property("count").toInt() == count && last;
        });
    };
    archive.save(live);
    ASSERT_TRUE(listed(4));
    EXPECT_TRUE(shows(first)) << "after an insert above";
    archive.remove(third.id);
    ASSERT_TRUE(listed(3));
    EXPECT_TRUE(shows(first)) << "after a removal above";

    // The keys move from the chosen row: live, second, first now.
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_TRUE(shows(second));
    QTest::keyClick(window.get(), Qt::Key_Home);
    EXPECT_TRUE(shows(live));
    archive.remove(live.id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(only(QStringLiteral("selectAMeeting")));
}

// The row menu, Delete All's confirmation and a page's Export menu, made the first time they are
// asked for: each opens where it belongs, with its entries, and acts on the meeting it was opened
// for; asked again, the same one opens.
TEST_F(HistoryWindowTest, TheMenusAndTheConfirmationOpenWhenAsked)
{
    const SavedMeeting older = meetingWith(QStringLiteral("Older"), QStringLiteral("first"));
    SavedMeeting newer = meetingWith(QStringLiteral("Newer"), QStringLiteral("second"));
    newer.start = older.start.addDays(1);
    newer.end = newer.start.addSecs(600);
    archive.save(older);
    archive.save(newer);
    ASSERT_NO_FATAL_FAILURE(open());
    const auto opened = [](QObject *popup) {
        return popup && waitUntil([&] { return popup->property("opened").toBool(); });
    };

    click(only(QStringLiteral("deleteAllButton")));
    QObject *dialog = window->findChild<QObject *>(QStringLiteral("deleteAllDialog"));
    ASSERT_TRUE(opened(dialog));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Delete all saved meetings?"));
    QMetaObject::invokeMethod(dialog, "reject");
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    click(only(QStringLiteral("deleteAllButton")));
    EXPECT_TRUE(opened(dialog));
    EXPECT_EQ(window->findChildren<QObject *>(QStringLiteral("deleteAllDialog")).size(), 1);
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_EQ(archive.meetings().size(), 2);

    // The page of the list's first row (the newer meeting), chosen, and its Export menu.
    clickRow(0);
    QQuickItem *exportButton = only(QStringLiteral("exportButton"));
    ASSERT_TRUE(exportButton);
    click(exportButton);
    QObject *exportMenu = nullptr;
    for (QObject *o = exportButton; o && !exportMenu; o = o->parent())
        exportMenu = o->findChild<QObject *>(QStringLiteral("exportMenu"));
    ASSERT_TRUE(opened(exportMenu));
    EXPECT_EQ(exportMenu->property("count").toInt(), model->exportTitles().size() + 1);
    QMetaObject::invokeMethod(exportMenu, "close");

    // The row menu of the second row deletes that row's meeting, not the one shown.
    auto *list = window->findChild<QQuickItem *>(QStringLiteral("meetingList"));
    ASSERT_TRUE(list);
    QQuickItem *second = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 1));
    ASSERT_TRUE(second);
    QMetaObject::invokeMethod(second, "menuAsked", Q_ARG(double, 10.0), Q_ARG(double, 10.0));
    QObject *rowMenu = window->findChild<QObject *>(QStringLiteral("rowMenu"));
    ASSERT_TRUE(opened(rowMenu));
    QQuickItem *deleteItem = nullptr;
    QMetaObject::invokeMethod(rowMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, deleteItem), Q_ARG(int, 0));
    ASSERT_TRUE(deleteItem);
    EXPECT_EQ(deleteItem->property("text").toString(), QStringLiteral("Delete"));
    QMetaObject::invokeMethod(deleteItem, "triggered");
    ASSERT_EQ(archive.meetings().size(), 1);
    EXPECT_EQ(archive.meetings().constFirst().id, newer.id);
}

// A page's line blocks pass from meeting to meeting: each note shows under its own line and under
// no other, and the summary card only over a meeting that has one, on every meeting shown in turn;
// a meeting whose file went shows its problem instead of a page, and the placeholder of no
// selection comes back after.
TEST_F(HistoryWindowTest, NotesFollowTheirLinesAndAnUnreadableMeetingSaysSo)
{
    SavedMeeting gone = meetingWith(QStringLiteral("Gone"), QStringLiteral("lost"));
    archive.save(gone);
    const auto withLines = [](const QString &title, const QList<std::pair<QString, QString>> &lines) {
        SavedMeeting m = meetingWith(title, lines.constFirst().first);
        m.lines.clear();
        for (const auto &[translation, note] : lines) {
            SavedMeeting::Line line = meetingWith(title, translation).lines.constFirst();
            line.timestamp = m.start.addSecs(60 * m.lines.size());
            if (!note.isEmpty())
                line.note = note;
            m.lines.append(line);
        }
        return m;
    };
    const SavedMeeting first =
        withLines(QStringLiteral("First"), {{QStringLiteral("one"), QStringLiteral("A polite request.")},
                                            {QStringLiteral("two"), QString()}});
    SavedMeeting second =
        withLines(QStringLiteral("Second"), {{QStringLiteral("three"), QString()},
                                             {QStringLiteral("four"), QStringLiteral("Said in jest.")}});
    second.summary = MeetingSummary{};
    second.summary->summary = QStringLiteral("Agreed.");
    const SavedMeeting plain = withLines(QStringLiteral("Plain"), {{QStringLiteral("five"), QString()}});
    // Four later saves push the first one out of the archive's memory, so that it is read again.
    for (const SavedMeeting &m :
         {first, second, plain, meetingWith(QStringLiteral("Filler"), QStringLiteral("six"))})
        archive.save(m);
    archive.waitForWrites();
    ASSERT_TRUE(QFile::remove(QDir(*archive.directory()).filePath(SavedMeeting::fileName(gone.id))));
    ASSERT_NO_FATAL_FAILURE(open());

    // Each shown note with the translation of the block it sits in. Only the list's blocks of the
    // lines shown count: a block put aside for reuse keeps its last line's texts.
    const auto notes = [this] {
        QStringList found;
        const auto lists = items(*window, QStringLiteral("lineList"));
        if (lists.size() != 1)
            return found;
        QQuickItem *list = lists.first();
        for (int i = 0; i < list->property("count").toInt(); ++i) {
            QQuickItem *block = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, block), Q_ARG(int, i));
            if (!block) {
                // Every line of these short pages is in view once the list has laid itself out.
                found.append(QStringLiteral("no block for line %1").arg(i));
                continue;
            }
            QList<QQuickItem *> shown;
            collect(block, QStringLiteral("nuanceNoteText"), shown);
            for (QQuickItem *note : shown)
                if (note->isVisible())
                    found.append(note->property("text").toString() + QStringLiteral(" @ ") +
                                 block->property("mainText").toString());
        }
        return found;
    };
    const QList<std::pair<const SavedMeeting *, QStringList>> pages = {
        {&first, {QStringLiteral("A polite request. @ one")}},
        {&second, {QStringLiteral("Said in jest. @ four")}},
        {&plain, {}},
        {&first, {QStringLiteral("A polite request. @ one")}},
    };
    for (const auto &[meeting, expected] : pages) {
        // The list lets go of the blocks it no longer needs when it next lays itself out.
        model->setSelection(meeting->id.toString());
        const qsizetype cards = meeting->summary ? 1 : 0;
        EXPECT_TRUE(waitUntil([&] {
            return notes() == expected && items(*window, QStringLiteral("summaryCard")).size() == cards;
        })) << meeting->title->toStdString()
            << ": " << notes().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(items(*window, QStringLiteral("unreadableMeeting")).isEmpty());
    }

    model->setSelection(gone.id.toString());
    QCoreApplication::processEvents();
    QQuickItem *problem = only(QStringLiteral("unreadableMeeting"));
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->property("title").toString(), model->problem());
    EXPECT_FALSE(model->problem().isEmpty());
    EXPECT_TRUE(notes().isEmpty());
    EXPECT_TRUE(items(*window, QStringLiteral("exportButton")).isEmpty());

    model->deleteMeeting(gone.id.toString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(items(*window, QStringLiteral("unreadableMeeting")).isEmpty());
    EXPECT_TRUE(only(QStringLiteral("selectAMeeting")));
}

// Ctrl+W closes the window, as the window manager's close does.
TEST_F(HistoryWindowTest, CtrlWClosesTheWindow)
{
    archive.save(meetingWith(QStringLiteral("Budget review"), QStringLiteral("hello")));
    ASSERT_NO_FATAL_FAILURE(open());
    window->show();
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

} // namespace
