#include "ui/MeetingSidebarModel.h"
#include "ViewTestSupport.h"
#include "ViewTestZone.h"
#include "session/SessionTestSupport.h"
#include "support/Wait.h"
#include "ui/HistoryModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimeZone>

using namespace daloro;
using namespace daloro::test;
using namespace std::chrono_literals;
using Kind = SidebarRow::Kind;

namespace {

QDateTime newYork(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kNewYork);
}

MeetingHeader headerAt(const QDateTime &start)
{
    MeetingHeader h;
    h.id = QUuid::createUuid();
    h.start = start;
    h.end = start.addSecs(1800);
    return h;
}

// Newest first, as the archive lists them, around Wednesday 12 March 2025 in New York, three days
// after the switch to summer time: the week bound is the start of Thursday 6 March (EST), an hour
// later than six times 24 hours before the start of the day.
TEST(SidebarGrouping, SectionsByCalendarDayInTheUsersZone)
{
    const TimeTexts texts(QStringLiteral("en-US"), kNewYork);
    const QDateTime now = newYork(2025, 3, 12, 10, 0);
    const QList<MeetingHeader> meetings = {
        headerAt(newYork(2025, 3, 14, 9, 0)),      // 0: after today (the clock was changed)
        headerAt(newYork(2025, 3, 12, 0, 0)),      // 1: today's first instant
        headerAt(newYork(2025, 3, 11, 23, 59)),    // 2: yesterday
        headerAt(newYork(2025, 3, 9, 3, 30)),      // 3: the switch day
        headerAt(newYork(2025, 3, 6, 0, 0)),       // 4: the week bound itself
        headerAt(newYork(2025, 3, 5, 23, 59, 59)), // 5: a second before it
        headerAt(newYork(2025, 3, 1, 8, 0)),       // 6
        headerAt(newYork(2025, 2, 10, 8, 0)),      // 7
        headerAt(newYork(2024, 3, 5, 8, 0)),       // 8: March of another year
    };
    const sidebar::Groups groups = sidebar::group(meetings, std::nullopt, now, texts);
    ASSERT_EQ(groups.recent.size(), 3);
    EXPECT_EQ(groups.recent[0].id, QStringLiteral("today"));
    EXPECT_EQ(groups.recent[0].members, QList<qsizetype>{1});
    EXPECT_EQ(groups.recent[1].id, QStringLiteral("yesterday"));
    EXPECT_EQ(groups.recent[1].members, QList<qsizetype>{2});
    EXPECT_EQ(groups.recent[2].id, QStringLiteral("week"));
    EXPECT_EQ(groups.recent[2].title, QStringLiteral("Previous 7 days"));
    EXPECT_EQ(groups.recent[2].members, (QList<qsizetype>{0, 3, 4}));
    ASSERT_EQ(groups.months.size(), 3);
    EXPECT_EQ(groups.months[0].title, QStringLiteral("March 2025"));
    EXPECT_EQ(groups.months[0].members, (QList<qsizetype>{5, 6}));
    EXPECT_EQ(groups.months[1].title, QStringLiteral("February 2025"));
    EXPECT_EQ(groups.months[2].title, QStringLiteral("March 2024"));
    EXPECT_EQ(groups.months[2].members, QList<qsizetype>{8});

    // The live meeting's copy is left out while its card stands for it; empty sections go.
    const sidebar::Groups without = sidebar::group(meetings, meetings[2].id, now, texts);
    ASSERT_EQ(without.recent.size(), 2);
    EXPECT_EQ(without.recent[1].id, QStringLiteral("week"));
}

SavedMeeting savedAt(const QDateTime &start, std::optional<QString> title, const QString &translation = {})
{
    SavedMeeting m;
    m.id = QUuid::createUuid();
    m.title = std::move(title);
    m.start = start;
    m.end = start.addSecs(3900);
    m.lines.append({start, AudioSource::meeting, QStringLiteral("Ana"), QStringLiteral("hola"), translation,
                    std::nullopt, false, false, std::nullopt});
    return m;
}

class MeetingSidebarModelTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        clock->setWallTime(newYork(2025, 3, 12, 10, 0).toUTC());
        for (const SavedMeeting &m : {today, lastWeek, lastMonth})
            archive->save(m);
        MeetingSidebarModel::Inputs inputs;
        inputs.archive = archive.get();
        inputs.store = &transcript;
        inputs.session = controller.get();
        inputs.settings = appSettings.get();
        inputs.clock = clock;
        inputs.commands.select = [this](const std::optional<QUuid> &id) { selections.append(id); };
        inputs.commands.rename = [this](const QUuid &id, const QString &title) {
            renames.append({id, title});
        };
        inputs.commands.remove = [this](const QList<QUuid> &ids) {
            archive->remove(ids);
            return false;
        };
        inputs.commands.canDelete = [this](const QUuid &id) { return !undeletable.contains(id); };
        sidebarInputs = inputs;
        sidebar = std::make_unique<MeetingSidebarModel>(std::move(inputs));
        sidebar->setTimeTexts(QStringLiteral("en-US"), kNewYork);
        tester = std::make_unique<QAbstractItemModelTester>(
            sidebar.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    void TearDown() override
    {
        tester.reset();
        sidebar.reset();
        SessionTest::TearDown();
    }

    QList<Kind> kinds() const
    {
        QList<Kind> out;
        for (int i = 0; i < sidebar->rowCount(); ++i)
            out.append(Kind(sidebar->index(i).data(MeetingSidebarModel::KindRole).toInt()));
        return out;
    }

    QVariant at(int row, MeetingSidebarModel::Role role) const { return sidebar->index(row).data(role); }

    int rowOf(const QUuid &id) const
    {
        for (int i = 0; i < sidebar->rowCount(); ++i) {
            if (at(i, MeetingSidebarModel::MeetingIdRole).toString() == id.toString(QUuid::WithoutBraces))
                return i;
        }
        return -1;
    }

    // A sidebar made now over the same inputs and view state, its search ended.
    std::unique_ptr<MeetingSidebarModel> freshSidebar() const
    {
        auto fresh = std::make_unique<MeetingSidebarModel>(sidebarInputs);
        fresh->setTimeTexts(QStringLiteral("en-US"), kNewYork);
        fresh->setShowingAll(sidebar->showingAll());
        fresh->setQuery(sidebar->query());
        EXPECT_TRUE(waitUntil([&] { return !fresh->searchBusy(); }));
        return fresh;
    }

    MeetingSidebarModel::Inputs sidebarInputs;
    SavedMeeting today =
        savedAt(newYork(2025, 3, 12, 9, 5), QStringLiteral("Budget"), QStringLiteral("the café"));
    SavedMeeting lastWeek = savedAt(newYork(2025, 3, 7, 14, 0), std::nullopt, QStringLiteral("a plan"));
    SavedMeeting lastMonth = savedAt(newYork(2025, 2, 3, 8, 0), QStringLiteral("Retro"));
    std::unique_ptr<MeetingSidebarModel> sidebar;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QList<std::optional<QUuid>> selections;
    QList<QPair<QUuid, QString>> renames;
    QSet<QUuid> undeletable;
};

TEST_F(MeetingSidebarModelTest, RowsByKindFollowTheArchiveAndTheSettings)
{
    // Idle, a new empty meeting not in the history: its card, today, the week, then the toggle.
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::LiveCard, Kind::Section, Kind::Meeting, Kind::Section,
                                    Kind::Meeting, Kind::ShowAll}));
    EXPECT_EQ(sidebar->liveStatus(), QStringLiteral("Ready to start"));
    EXPECT_EQ(at(1, MeetingSidebarModel::TitleRole).toString(), QStringLiteral("Today"));
    EXPECT_EQ(at(2, MeetingSidebarModel::SubtitleRole).toString(),
              QString::fromUtf16(u"9:05\u202FAM \u00B7 1h 5m"));
    EXPECT_EQ(at(4, MeetingSidebarModel::TitleRole).toString(), QStringLiteral("Untitled meeting"));
    EXPECT_TRUE(at(4, MeetingSidebarModel::UntitledRole).toBool());
    EXPECT_EQ(at(4, MeetingSidebarModel::SubtitleRole).toString(), QString::fromUtf16(u"Fri \u00B7 1h 5m"));

    sidebar->setShowingAll(true);
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::LiveCard, Kind::Section, Kind::Meeting, Kind::Section,
                                    Kind::Meeting, Kind::Section, Kind::Meeting, Kind::ShowAll}));
    EXPECT_EQ(at(5, MeetingSidebarModel::TitleRole).toString(), QStringLiteral("February 2025"));
    EXPECT_EQ(at(6, MeetingSidebarModel::SubtitleRole).toString(), QString::fromUtf16(u"Feb 3 \u00B7 1h 5m"));

    // Saving off: the footer says why the meetings are not kept.
    appSettings->setSaveTranscripts(false);
    EXPECT_EQ(kinds().constLast(), Kind::Footer);

    // Only older meetings: the months show at once, without a toggle.
    archive->remove(QList<QUuid>{today.id, lastWeek.id});
    EXPECT_EQ(kinds(), (QList<Kind>{Kind::LiveCard, Kind::Section, Kind::Meeting, Kind::Footer}));
}

// The autosave republishes the live meeting every 10 s; rows are compared by key, so the list is
// never reset and an unchanged row is not touched.
TEST_F(MeetingSidebarModelTest, ArchiveChangesMoveOnlyTheRowsTheyTouch)
{
    QSignalSpy resets(sidebar.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(sidebar.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(sidebar.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(sidebar.get(), &QAbstractItemModel::rowsRemoved);

    archive->save(today); // unchanged: nothing
    EXPECT_EQ(changed.count() + inserted.count() + removed.count(), 0);

    SavedMeeting renamed = today;
    renamed.title = QStringLiteral("Budget review");
    archive->save(renamed);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(at(rowOf(today.id), MeetingSidebarModel::TitleRole).toString(),
              QStringLiteral("Budget review"));

    // A meeting of today, newer: one row inserted, in its place.
    const SavedMeeting newer = savedAt(newYork(2025, 3, 12, 9, 30), QStringLiteral("Standup"));
    archive->save(newer);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rowOf(newer.id), 2);
    EXPECT_EQ(rowOf(today.id), 3);

    // The week's only meeting goes with its section.
    archive->remove(lastWeek.id);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(kinds(),
              (QList<Kind>{Kind::LiveCard, Kind::Section, Kind::Meeting, Kind::Meeting, Kind::ShowAll}));
    EXPECT_EQ(resets.count(), 0);
}

// The highlight follows the selection by id; with none, the live meeting's saved copy is it.
TEST_F(MeetingSidebarModelTest, SelectionAndTheLiveMeetingsCopy)
{
    EXPECT_TRUE(sidebar->liveSelected());
    sidebar->setSelectedMeeting(lastWeek.id);
    EXPECT_FALSE(sidebar->liveSelected());
    EXPECT_TRUE(at(rowOf(lastWeek.id), MeetingSidebarModel::SelectedRole).toBool());
    EXPECT_FALSE(at(rowOf(today.id), MeetingSidebarModel::SelectedRole).toBool());
    sidebar->select(today.id.toString());
    sidebar->select(QString());
    EXPECT_EQ(selections, (QList<std::optional<QUuid>>{today.id, std::nullopt}));

    // The idle live meeting saved to the history: its card goes and its row is highlighted while
    // nothing else is selected.
    transcript.append(Segment{});
    SavedMeeting live = savedAt(newYork(2025, 3, 12, 9, 50), QStringLiteral("Live one"));
    live.id = transcript.meetingId();
    archive->saveLive(live);
    archive->waitForWrites();
    sidebar->setSelectedMeeting(std::nullopt);
    EXPECT_NE(kinds().constFirst(), Kind::LiveCard);
    EXPECT_TRUE(at(rowOf(live.id), MeetingSidebarModel::SelectedRole).toBool());
    // Delete by the composition root's rule.
    undeletable.insert(live.id);
    sidebar->setSelectedMeeting(lastWeek.id); // any change works the rows out again
    EXPECT_FALSE(at(rowOf(live.id), MeetingSidebarModel::CanDeleteRole).toBool());
    sidebar->requestDelete(live.id.toString());
    EXPECT_FALSE(sidebar->confirmingDelete());
    sidebar->requestDelete(lastMonth.id.toString());
    EXPECT_EQ(sidebar->deletingTitle(), QString::fromUtf16(u"Delete \u201CRetro\u201D?"));
    sidebar->cancelDelete();
    EXPECT_TRUE(archive->header(lastMonth.id));
    sidebar->requestDelete(lastMonth.id.toString());
    sidebar->confirmDelete();
    EXPECT_FALSE(archive->header(lastMonth.id));
}

// Every role of every row as text, to compare a list updated change by change with one made afresh.
std::vector<std::string> rowsOf(const QAbstractItemModel &list)
{
    QList<int> roles = list.roleNames().keys();
    std::sort(roles.begin(), roles.end());
    std::vector<std::string> rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        QStringList values;
        for (const int role : std::as_const(roles))
            values.append(list.index(row, 0).data(role).toString());
        rows.push_back(values.join(QLatin1Char('|')).toStdString());
    }
    return rows;
}

// A notice may name the one meeting a save changed, and the lists then update that row alone: after
// each change of the archive, the sidebar's rows and the history window's list equal lists made from
// scratch, with no reset on the way.
TEST_F(MeetingSidebarModelTest, EachArchiveChangeLeavesTheRowsAFreshModelMakes)
{
    HistoryModel history(*archive, clock, sidebarInputs.commands);
    history.setTimeTexts(QStringLiteral("en-US"), kNewYork);
    QAbstractItemModelTester historyTester(history.meetings(),
                                           QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy resets(sidebar.get(), &QAbstractItemModel::modelReset);
    QSignalSpy historyResets(history.meetings(), &QAbstractItemModel::modelReset);

    transcript.append(Segment{});
    SavedMeeting live = savedAt(newYork(2025, 3, 12, 9, 50), std::nullopt, QStringLiteral("first line"));
    live.id = transcript.meetingId();
    const SavedMeeting older = savedAt(newYork(2025, 1, 20, 16, 0), QStringLiteral("Kickoff"));
    const SavedMeeting dayBefore = savedAt(newYork(2025, 3, 11, 15, 0), QStringLiteral("Standup"));
    const QString otherAccount = home.filePath(QStringLiteral("other account"));
    {
        MeetingArchive elsewhere(otherAccount);
        elsewhere.save(savedAt(newYork(2025, 3, 10, 11, 0), QStringLiteral("Elsewhere")));
    }
    const auto autosave = [&] {
        live.lines.append(live.lines.constLast());
        live.end = live.end.addSecs(10);
        archive->saveLive(live);
        archive->waitForWrites();
    };
    const auto resave = [&](SavedMeeting &meeting, const std::function<void(SavedMeeting &)> &change) {
        change(meeting);
        archive->save(meeting);
    };
    const struct
    {
        const char *name;
        std::function<void()> change;
    } changes[] = {
        {"the idle live meeting's first autosave: its card goes, its row comes", autosave},
        {"its next autosave, a line more", autosave},
        {"the live meeting renamed",
         [&] {
             live.title = QStringLiteral("Planning");
             autosave();
         }},
        {"a saved meeting renamed",
         [&] { resave(today, [](SavedMeeting &m) { m.title = QStringLiteral("Q3"); }); }},
        {"a saved meeting unchanged", [&] { archive->save(lastWeek); }},
        {"a summary with a request for the user: its to-do badge",
         [&] {
             resave(lastWeek, [](SavedMeeting &m) {
                 m.summary = MeetingSummary{};
                 m.summary->forYou = {QStringLiteral("send the deck")};
             });
         }},
        {"a meeting deletable no more",
         [&] {
             undeletable.insert(lastWeek.id);
             archive->save(lastWeek);
             resave(lastWeek, [](SavedMeeting &m) { m.end = m.end.addSecs(60); });
         }},
        {"a start moved into last month's section",
         [&] { resave(today, [](SavedMeeting &m) { m.start = newYork(2025, 2, 27, 9, 0); }); }},
        {"every month shown", [&] { sidebar->setShowingAll(true); }},
        {"a start moved within its month",
         [&] { resave(today, [](SavedMeeting &m) { m.start = newYork(2025, 2, 1, 9, 0); }); }},
        {"a meeting in a month's section renamed",
         [&] { resave(lastMonth, [](SavedMeeting &m) { m.title = QStringLiteral("Retro, again"); }); }},
        {"a new meeting, in a new month", [&] { archive->save(older); }},
        // With no meeting of the last week, every month is listed whether "All meetings" is shown or
        // not; once the day turns, the sections are worked out again.
        {"a month on, a meeting of the day before saved, All meetings hidden",
         [&] {
             clock->setWallTime(newYork(2025, 4, 20, 10, 0).toUTC());
             archive->save(dayBefore);
             sidebar->setShowingAll(false);
         }},
        {"the clock back a month, All meetings shown: that meeting is yesterday's again",
         [&] {
             clock->setWallTime(newYork(2025, 3, 12, 10, 0).toUTC());
             sidebar->setShowingAll(true);
         }},
        {"listening: the autosave of the meeting its card stands for",
         [&] {
             startListening();
             autosave();
         }},
        {"a meeting deleted", [&] { archive->remove(lastWeek.id); }},
        {"a search, then a rename of a meeting it found",
         [&] {
             sidebar->setQuery(QStringLiteral("retro"));
             ASSERT_TRUE(waitUntil([&] { return !sidebar->searchBusy(); }));
             resave(lastMonth, [](SavedMeeting &m) { m.title = QStringLiteral("Retro three"); });
             ASSERT_TRUE(waitUntil([&] { return !sidebar->searchBusy(); }));
         }},
        {"the search cleared, then Delete All",
         [&] {
             sidebar->setQuery(QString());
             QList<QUuid> ids;
             for (const MeetingHeader &header : archive->meetings())
                 ids.append(header.id);
             archive->remove(ids);
         }},
        {"another account",
         [&] {
             archive->clear();
             archive->setAccountFolder(otherAccount);
             archive->load();
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_TRUE(
            std::is_sorted(archive->meetings().cbegin(), archive->meetings().cend(),
                           [](const MeetingHeader &a, const MeetingHeader &b) { return a.start > b.start; }));
        EXPECT_EQ(rowsOf(*sidebar), rowsOf(*freshSidebar()));
        HistoryModel fresh(*archive, clock, sidebarInputs.commands);
        fresh.setTimeTexts(QStringLiteral("en-US"), kNewYork);
        EXPECT_EQ(rowsOf(*history.meetings()), rowsOf(*fresh.meetings()));
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(historyResets.count(), 0);
}

// Return and the focus loss it causes rename once; Escape renames nothing; a rename started on
// another meeting drops the first one's draft.
TEST_F(MeetingSidebarModelTest, RenameSequences)
{
    const QString id = today.id.toString();
    const QString other = lastWeek.id.toString();
    const struct
    {
        const char *name;
        std::function<void()> keys;
        QList<QPair<QUuid, QString>> renames;
    } cases[] = {
        {"Return, then focus loss",
         [&] {
             sidebar->startRename(id, QStringLiteral("Budget"));
             sidebar->setDraft(QStringLiteral(" Q3 budget "));
             sidebar->commitRename(id);
             sidebar->commitRename(id);
         },
         {{today.id, QStringLiteral(" Q3 budget ")}}},
        {"Escape, then focus loss",
         [&] {
             sidebar->startRename(id, QStringLiteral("Budget"));
             sidebar->setDraft(QStringLiteral("nope"));
             sidebar->cancelRename();
             sidebar->commitRename(id);
         },
         {}},
        {"another meeting's rename takes over",
         [&] {
             sidebar->startRename(id, QStringLiteral("Budget"));
             sidebar->setDraft(QStringLiteral("half typed"));
             sidebar->startRename(other, QString());
             sidebar->commitRename(id);
             sidebar->commitRename(other);
         },
         {{lastWeek.id, QString()}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        renames.clear();
        c.keys();
        EXPECT_EQ(renames, c.renames);
        EXPECT_TRUE(sidebar->renaming().isEmpty());
    }
}

TEST_F(MeetingSidebarModelTest, SearchListsMatchesInArchiveOrderAndHidesTheCard)
{
    sidebar->setQuery(QStringLiteral("  CAFE "));
    ASSERT_TRUE(waitUntil([&] { return !sidebar->searchBusy(); }));
    EXPECT_EQ(kinds(), QList<Kind>{Kind::Meeting});
    EXPECT_EQ(rowOf(today.id), 0);
    EXPECT_EQ(at(0, MeetingSidebarModel::SubtitleRole).toString(),
              QString::fromUtf16(u"Mar 12 \u00B7 1h 5m"));

    sidebar->setQuery(QStringLiteral("untitled"));
    ASSERT_TRUE(waitUntil([&] { return !sidebar->searchBusy() && rowOf(lastWeek.id) == 0; }));

    sidebar->setQuery(QStringLiteral("Ana")); // speakers are not searched
    ASSERT_TRUE(waitUntil([&] { return !sidebar->searchBusy(); }));
    EXPECT_EQ(kinds(), QList<Kind>{Kind::NoMatches});

    sidebar->setQuery(QStringLiteral("   "));
    EXPECT_EQ(kinds().constFirst(), Kind::LiveCard);
}

// The card's status line turns on the whole seconds listened, from one timer aimed at the next.
TEST_F(MeetingSidebarModelTest, TheStatusTicksOnWholeSecondsListened)
{
    EXPECT_FALSE(sidebar->canStartNewMeeting()); // an empty meeting on screen is new already
    sidebar->setSelectedMeeting(lastWeek.id);
    EXPECT_TRUE(sidebar->canStartNewMeeting());
    sidebar->setSelectedMeeting(std::nullopt);

    startListening();
    clock->advance(400ms);
    EXPECT_EQ(sidebar->liveStatus(), QString::fromUtf16(u"Live \u00B7 00:00"));
    EXPECT_TRUE(sidebar->liveListening());
    const auto next = clock->nextDeadline();
    ASSERT_TRUE(next);
    const double listened = controller->listenedDuration(clock->wallTime());
    clock->advance(*next - clock->now() - 1ms);
    EXPECT_EQ(sidebar->liveStatus(), QString::fromUtf16(u"Live \u00B7 00:00"));
    clock->advance(1ms);
    EXPECT_EQ(sidebar->liveStatus(), QString::fromUtf16(u"Live \u00B7 00:01")) << listened;
    clock->advance(3599s);
    EXPECT_EQ(sidebar->liveStatus(), QString::fromUtf16(u"Live \u00B7 1:00:00"));

    run(controller->pause());
    EXPECT_EQ(sidebar->liveStatus(), QString::fromUtf16(u"Paused \u00B7 1:00:00"));
    EXPECT_FALSE(sidebar->liveListening());
    clock->advance(5s);
    EXPECT_EQ(sidebar->liveStatus(), QString::fromUtf16(u"Paused \u00B7 1:00:00"));
}

// A row the list makes again for another row changes its kind and its meeting one after the other.
// In between it may be a meeting row of no meeting, or another kind of row with a meeting: neither
// opens the title field, which would take the keyboard from wherever it is. The meeting being
// renamed opens it.
TEST_F(MeetingSidebarModelTest, ARowMadeAgainOpensNoTitleFieldOnItsWay)
{
    ViewHarness views;
    const auto component =
        moduleComponent(views.engine, QStringLiteral("Daloro.History"), QStringLiteral("SidebarRowView"));
    std::unique_ptr<QObject> made(component->createWithInitialProperties(
        {{QStringLiteral("index"), 0},
         {QStringLiteral("kind"), int(Kind::Section)},
         {QStringLiteral("meetingId"), QString()},
         {QStringLiteral("title"), QStringLiteral("Today")},
         {QStringLiteral("untitled"), false},
         {QStringLiteral("subtitle"), QString()},
         {QStringLiteral("todoCount"), 0},
         {QStringLiteral("todoText"), QString()},
         {QStringLiteral("selected"), false},
         {QStringLiteral("canDelete"), true},
         {QStringLiteral("unsaved"), false},
         {QStringLiteral("sidebar"), QVariant::fromValue(sidebar.get())}}));
    auto *row = qobject_cast<QQuickItem *>(made.get());
    ASSERT_TRUE(row) << component->errorString().toStdString();
    const auto fields = [row] {
        QList<QQuickItem *> found;
        collect(row, QStringLiteral("renameField"), found);
        qsizetype shown = 0;
        for (QQuickItem *field : found)
            shown += field->isVisible() ? 1 : 0;
        return shown;
    };
    const QString id = today.id.toString(QUuid::WithoutBraces);
    const struct
    {
        const char *step;
        Kind kind;
        QString meetingId;
    } steps[] = {
        {"a section turning into a meeting row, its meeting not yet given", Kind::Meeting, QString()},
        {"then given", Kind::Meeting, id},
        {"a meeting row losing its meeting first", Kind::Meeting, QString()},
        {"then its kind", Kind::NoMatches, QString()},
        {"the live card, its meeting not yet given", Kind::LiveCard, QString()},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        row->setProperty("kind", int(s.kind));
        row->setProperty("meetingId", s.meetingId);
        EXPECT_EQ(fields(), 0);
    }
    row->setProperty("kind", int(Kind::Meeting));
    row->setProperty("meetingId", id);
    sidebar->startRename(id, QStringLiteral("Budget"));
    EXPECT_EQ(fields(), 1);
}

} // namespace
