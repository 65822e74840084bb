#include "ui/HistoryModel.h"

#include "core/Clock.h"
#include "transcript/MeetingArchive.h"

#include "ViewTestZone.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

SavedMeeting meetingOn(int day, std::optional<QString> title)
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.title = std::move(title);
    m.start = QDateTime(QDate(2025, 3, day), QTime(9, 0), kNewYork);
    m.end = m.start.addSecs(42 * 60 + 5);
    SavedMeeting::Line translated;
    translated.timestamp = m.start.addSecs(12);
    translated.speaker = QStringLiteral("Ana");
    translated.original = QString::fromUtf16(u"明日までにお願いします");
    translated.translation = QStringLiteral("Please, by tomorrow");
    translated.note = QStringLiteral("polite request");
    SavedMeeting::Line bare = translated;
    bare.translation.clear();
    bare.note.reset();
    bare.original = QStringLiteral("<i>hello</i>");
    m.lines = {translated, bare};
    return m;
}

class HistoryModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        archive = std::make_unique<MeetingArchive>(home.filePath(QStringLiteral("account")));
        older.summary = MeetingSummary{};
        older.summary->summary = QStringLiteral("Use <a href=\"x\">this</a> & [that](https://e.example)");
        older.summary->keyPoints = {QStringLiteral("**Not a heading**")};
        for (const SavedMeeting &m : {older, newer})
            archive->save(m);
        MeetingCommands commands;
        commands.remove = [this](const QList<QUuid> &ids) {
            removals.append(ids);
            archive->remove(ids);
            return false;
        };
        commands.saveToFile = [this](const QString &text, const std::optional<QDateTime> &start,
                                     TranscriptExporter::Format format) {
            exports.append({text, *start, format});
        };
        history = std::make_unique<HistoryModel>(*archive, clock, commands);
        history->setTimeTexts(QStringLiteral("en-US"), kNewYork);
    }

    QString meetingData(int row, int role) const
    {
        return history->meetings()->index(row).data(role).toString();
    }

    test::TempHome home;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<MeetingArchive> archive;
    SavedMeeting older = meetingOn(4, QStringLiteral("Budget"));
    SavedMeeting newer = meetingOn(6, std::nullopt);
    std::unique_ptr<HistoryModel> history;
    QList<QList<QUuid>> removals;
    struct Export
    {
        QString text;
        QDateTime start;
        TranscriptExporter::Format format;
    };
    QList<Export> exports;
};

TEST_F(HistoryModelTest, RowsNewestFirstWithTheirCaption)
{
    ASSERT_EQ(history->meetingCount(), 2);
    EXPECT_EQ(meetingData(0, HistoryMeetingList::TitleRole), QStringLiteral("Untitled meeting"));
    EXPECT_TRUE(history->meetings()->index(0).data(HistoryMeetingList::UntitledRole).toBool());
    EXPECT_EQ(meetingData(1, HistoryMeetingList::PreviewRole), QStringLiteral("Please, by tomorrow"));
    EXPECT_EQ(meetingData(1, HistoryMeetingList::CaptionRole),
              QString::fromUtf16(
                  u"Mar 4, 2025, 9:00\u202FAM \u00B7 42:05 \u00B7 2 lines \u00B7 Japanese \u2192 English"));
    EXPECT_EQ(history->deleteAllMessage(),
              QStringLiteral("This deletes 2 transcripts from this computer. It can't be undone."));
    EXPECT_EQ(history->page(), HistoryModel::Page::Placeholder);
}

// The page's texts are data shown as written: markup in a line or a summary stays literal; only the
// summary's own "**" headings are bold.
TEST_F(HistoryModelTest, ThePageShowsLinesAndSummaryLiterally)
{
    history->setSelection(older.id.toString());
    ASSERT_EQ(history->page(), HistoryModel::Page::Meeting);
    const HistoryLineList &lines = *history->lines();
    ASSERT_EQ(lines.rowCount(), 2);
    EXPECT_EQ(lines.index(0).data(HistoryLineList::MainTextRole).toString(),
              QStringLiteral("Please, by tomorrow"));
    EXPECT_EQ(lines.index(0).data(HistoryLineList::OriginalRole).toString(), older.lines[0].original);
    EXPECT_EQ(lines.index(0).data(HistoryLineList::NoteRole).toString(), QStringLiteral("polite request"));
    EXPECT_EQ(lines.index(0).data(HistoryLineList::TimeRole).toString(),
              QString::fromUtf16(u"9:00:12\u202FAM"));
    // Without a translation the original is the main text, and not repeated under it.
    EXPECT_EQ(lines.index(1).data(HistoryLineList::MainTextRole).toString(), QStringLiteral("<i>hello</i>"));
    EXPECT_TRUE(lines.index(1).data(HistoryLineList::OriginalRole).toString().isEmpty());

    const QString summary = history->summaryText();
    EXPECT_FALSE(summary.contains(QStringLiteral("<a"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(
        QStringLiteral("&lt;a href=&quot;x&quot;&gt;this&lt;/a&gt; &amp; [that](https://e.example)")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("<b>Key points</b>")));

    // Copy as Text: the plain rendering, on the clipboard.
    history->copyAsText();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Please, by tomorrow")));
    history->exportShown(0);
    ASSERT_EQ(exports.size(), 1);
    EXPECT_EQ(exports[0].format, TranscriptExporter::Format::markdown);
    EXPECT_EQ(exports[0].start, older.start);
    EXPECT_EQ(history->exportTitles(),
              (QStringList{QStringLiteral("Export as Markdown…"), QStringLiteral("Export as Plain Text…")}));
}

TEST_F(HistoryModelTest, DeletingGoesThroughTheCommandsAndClearsTheSelection)
{
    history->setSelection(older.id.toString());
    // Another meeting's delete keeps the page.
    history->deleteMeeting(newer.id.toString());
    EXPECT_EQ(history->page(), HistoryModel::Page::Meeting);
    EXPECT_EQ(history->meetingCount(), 1);
    // The selected one's clears it.
    QSignalSpy selection(history.get(), &HistoryModel::selectionChanged);
    history->deleteMeeting(older.id.toString());
    EXPECT_EQ(selection.count(), 1);
    EXPECT_TRUE(history->selection().isEmpty());
    EXPECT_EQ(history->page(), HistoryModel::Page::Placeholder);
    EXPECT_EQ(removals, (QList<QList<QUuid>>{{newer.id}, {older.id}}));
}

TEST_F(HistoryModelTest, DeleteAllAsksOnceForEveryMeeting)
{
    history->setSelection(newer.id.toString());
    history->deleteAll();
    EXPECT_EQ(removals, (QList<QList<QUuid>>{{newer.id, older.id}}));
    EXPECT_EQ(history->meetingCount(), 0);
    // The selection matches nothing any more: the placeholder shows.
    EXPECT_EQ(history->page(), HistoryModel::Page::Placeholder);
    history->deleteAll();
    EXPECT_EQ(removals.size(), 1);
}

// The selection is a meeting, not a row: none when the window opens, set by a row chosen (a click
// or the arrow keys), and kept through rows that come or go above it; only its own delete clears it.
TEST_F(HistoryModelTest, TheSelectionFollowsItsMeetingNotItsRow)
{
    EXPECT_TRUE(history->selection().isEmpty());
    EXPECT_EQ(history->selectedRow(), -1);
    EXPECT_EQ(history->page(), HistoryModel::Page::Placeholder);

    // Down from nothing takes the first row, up from nothing the last; the ends hold.
    history->selectStep(1);
    EXPECT_EQ(history->selection(), newer.id.toString(QUuid::WithoutBraces));
    history->selectStep(1);
    history->selectStep(5);
    EXPECT_EQ(history->selection(), older.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(history->selectedRow(), 1);

    // A newer meeting saved (the live meeting's first autosave) lands above: the row moves, the
    // page stays.
    QSignalSpy selection(history.get(), &HistoryModel::selectionChanged);
    QSignalSpy page(history.get(), &HistoryModel::pageChanged);
    const SavedMeeting live = meetingOn(8, QStringLiteral("Live"));
    archive->save(live);
    EXPECT_EQ(history->selection(), older.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(history->selectedRow(), 2);
    // A meeting above deleted elsewhere (the sidebar): the same.
    archive->remove(newer.id);
    EXPECT_EQ(history->selection(), older.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(history->selectedRow(), 1);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(page.count(), 0);
    EXPECT_EQ(history->shown()->id, older.id);

    // Up from the selection; the selected meeting deleted elsewhere leaves the placeholder.
    history->selectStep(-1);
    EXPECT_EQ(history->selection(), live.id.toString(QUuid::WithoutBraces));
    archive->remove(live.id);
    EXPECT_EQ(history->page(), HistoryModel::Page::Placeholder);
    EXPECT_EQ(history->selectedRow(), -1);
}

// "Delete" follows the composition root's rule: the meeting it keeps (the one being recorded) is
// not offered on its row or its page, is not deleted when asked all the same, and leaves the page
// as it is; "Delete All" counts only the others. The rule is asked again when the session moves.
TEST_F(HistoryModelTest, TheMeetingBeingRecordedIsNotOfferedForDeletion)
{
    bool recording = true;
    MeetingCommands commands;
    commands.canDelete = [&](const QUuid &id) { return !recording || id != newer.id; };
    commands.remove = [&](const QList<QUuid> &ids) {
        removals.append(ids);
        return false;
    };
    HistoryModel model(*archive, clock, commands);
    const auto rowCanDelete = [&](int row) {
        return model.meetings()->index(row).data(HistoryMeetingList::CanDeleteRole).toBool();
    };
    EXPECT_FALSE(rowCanDelete(0));
    EXPECT_TRUE(rowCanDelete(1));
    EXPECT_EQ(model.deletableCount(), 1);
    EXPECT_EQ(model.deleteAllMessage(),
              QStringLiteral("This deletes 1 transcript from this computer. It can't be undone."));

    model.setSelection(newer.id.toString());
    EXPECT_FALSE(model.canDeleteShown());
    model.deleteMeeting(newer.id.toString());
    EXPECT_TRUE(removals.isEmpty());
    EXPECT_EQ(model.selection(), newer.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(model.page(), HistoryModel::Page::Meeting);

    // Listening ended: it may go now.
    QSignalSpy shown(&model, &HistoryModel::canDeleteShownChanged);
    QSignalSpy rows(model.meetings(), &QAbstractItemModel::dataChanged);
    recording = false;
    model.recheckDeletable();
    EXPECT_TRUE(model.canDeleteShown());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(rowCanDelete(0));
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(model.deletableCount(), 2);
    // Asked again with nothing changed, nothing is told.
    model.recheckDeletable();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(rows.count(), 1);
    model.deleteMeeting(newer.id.toString());
    EXPECT_EQ(removals, (QList<QList<QUuid>>{{newer.id}}));
    EXPECT_TRUE(model.selection().isEmpty());
}

// A meeting whose save failed (a full disk) is marked on its row, and only on its own, until a save
// works again; the rows say so as it changes.
TEST_F(HistoryModelTest, AMeetingThatCouldNotBeSavedIsMarkedUntilItIs)
{
    const auto unsaved = [this](int row) {
        return history->meetings()->index(row).data(HistoryMeetingList::UnsavedRole).toBool();
    };
    ASSERT_FALSE(unsaved(0));
    ASSERT_FALSE(unsaved(1));
    QSignalSpy rows(history->meetings(), &QAbstractItemModel::dataChanged);
    older.title = QStringLiteral("Budget, revised");
    {
        test::FileSizeLimit full(16);
        ASSERT_TRUE(full.active());
        archive->save(older);
    }
    ASSERT_TRUE(archive->isUnsaved(older.id));
    EXPECT_FALSE(unsaved(0));
    EXPECT_TRUE(unsaved(1));
    EXPECT_GE(rows.count(), 1);

    EXPECT_TRUE(archive->saveUnsaved());
    EXPECT_FALSE(unsaved(1));
}

// A listed meeting whose file went: one plain line on its page; the row stays, and can be deleted.
TEST_F(HistoryModelTest, AMeetingThatCannotBeReadSaysSo)
{
    MeetingArchive fresh(home.filePath(QStringLiteral("account")));
    fresh.load();
    ASSERT_TRUE(QFile::remove(QDir(*fresh.directory()).filePath(SavedMeeting::fileName(older.id))));
    MeetingCommands commands;
    commands.remove = [&fresh](const QList<QUuid> &ids) {
        fresh.remove(ids);
        return false;
    };
    HistoryModel model(fresh, clock, commands);
    model.setSelection(older.id.toString());
    EXPECT_EQ(model.page(), HistoryModel::Page::Unreadable);
    EXPECT_FALSE(model.problem().isEmpty());
    model.deleteMeeting(older.id.toString());
    EXPECT_EQ(model.meetingCount(), 1);
    EXPECT_EQ(model.page(), HistoryModel::Page::Placeholder);
}

} // namespace
