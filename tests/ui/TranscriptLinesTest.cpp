#include "ui/TranscriptLines.h"
#include "core/Clock.h"
#include "support/LogCapture.h"
#include "transcript/TranscriptStore.h"
#include "ui/LineView.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

using namespace daloro;
using namespace std::chrono_literals;

namespace {

using Role = TranscriptLines::Role;

// The rows over a live store on a fake clock; lines are made with a speaker label ("" for none),
// a time in seconds from a fixed start and their texts.
class TranscriptLinesTest : public ::testing::Test
{
protected:
    Segment line(const QString &speaker, int second, const QString &original, const QString &translation = {},
                 AudioSource source = AudioSource::meeting)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = source;
        if (!speaker.isEmpty())
            s.speaker = speaker;
        s.run = store.run();
        s.original = original;
        if (!translation.isEmpty())
            s.draftTranslation = translation;
        s.timestamp = start.addSecs(second);
        return s;
    }
    QVariant at(int row, Role role) const { return lines.data(lines.index(row), role); }
    QStringList originals() const
    {
        QStringList all;
        for (int row = 0; row < lines.rowCount(); ++row)
            all.append(at(row, Role::OriginalRole).toString());
        return all;
    }
    QList<bool> headers() const
    {
        QList<bool> all;
        for (int row = 0; row < lines.rowCount(); ++row)
            all.append(at(row, Role::ShowsHeaderRole).toBool());
        return all;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TranscriptStore store{clock};
    TranscriptLines lines{store};
    const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(15, 4, 5));
};

} // namespace

// Which lines a search keeps: translation, recognised text, then the speaker's name, each
// ignoring case, accents and width, the query trimmed; bookmarks-only narrows further.
TEST_F(TranscriptLinesTest, TheFilterKeepsLinesByTextSpeakerAndBookmark)
{
    store.append(line(QStringLiteral("1"), 0, QStringLiteral("BUDGET review"), QStringLiteral("revisión")));
    store.append(line(QStringLiteral("2"), 5, QStringLiteral("un café"), QStringLiteral("a coffee")));
    store.append(line(QString(), 9, QStringLiteral("ｶﾀｶﾅ abc"), QString(), AudioSource::me));
    store.append(line(QStringLiteral("1"), 12, QStringLiteral("nothing"), QStringLiteral("the budget")));
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), store.run(), QStringLiteral("Anna"),
                         false);
    store.toggleBookmark(store.segments()[3].id);

    const struct
    {
        QString query;
        bool bookmarksOnly;
        QStringList kept;
    } cases[] = {
        {QString(), false, {"BUDGET review", "un café", "ｶﾀｶﾅ abc", "nothing"}},
        // Spaces and line feeds only are no filter.
        {QStringLiteral("  \n "), false, {"BUDGET review", "un café", "ｶﾀｶﾅ abc", "nothing"}},
        {QStringLiteral("  Budget "), false, {"BUDGET review", "nothing"}},
        {QStringLiteral("cafe"), false, {"un café"}},
        {QStringLiteral("ＡＢＣ"), false, {"ｶﾀｶﾅ abc"}},
        {QStringLiteral("anna"), false, {"un café"}},
        {QStringLiteral("Speaker 1"), false, {"BUDGET review", "nothing"}},
        // A line without a speaker label is found by its source's name.
        {QStringLiteral("Me"), false, {"ｶﾀｶﾅ abc"}},
        {QStringLiteral("view rev"), false, {}},
        {QString(), true, {"nothing"}},
        {QStringLiteral("review"), true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString() + (c.bookmarksOnly ? " bookmarks only" : ""));
        lines.setFilter(c.query, c.bookmarksOnly);
        EXPECT_EQ(originals(), c.kept);
        EXPECT_EQ(lines.shown(), c.kept.size());
        EXPECT_EQ(lines.total(), 4);
        EXPECT_EQ(lines.bookmarks(), 1) << "bookmarks are counted over every line";
    }

    // An empty result says which filter found nothing.
    lines.setFilter(QStringLiteral("zzz"), false);
    EXPECT_EQ(lines.placeholder(), TranscriptLines::Placeholder::NoMatches);
    lines.setFilter(QStringLiteral("zzz"), true);
    EXPECT_EQ(lines.placeholder(), TranscriptLines::Placeholder::NoMatches) << "a search that finds nothing";
    store.toggleBookmark(store.segments()[3].id);
    lines.setFilter(QString(), true);
    EXPECT_EQ(lines.placeholder(), TranscriptLines::Placeholder::NoBookmarks);
    EXPECT_EQ(lines.bookmarks(), 0);
}

// While searching, the search text's hits come with each row's texts, on whole characters.
TEST_F(TranscriptLinesTest, RowsCarryTheirHits)
{
    store.append(line(QStringLiteral("1"), 0, QStringLiteral("東京で東京"), QStringLiteral("Tokyo, tokyo")));
    lines.setFilter(QStringLiteral("tokyo"), false);
    EXPECT_EQ(at(0, Role::TranslationHitsRole).toList(),
              (QVariantList{QVariantList{0, 5}, QVariantList{7, 5}}));
    EXPECT_TRUE(at(0, Role::OriginalHitsRole).toList().isEmpty());
    lines.setFilter(QStringLiteral("東京"), false);
    EXPECT_EQ(at(0, Role::OriginalHitsRole).toList(), (QVariantList{QVariantList{0, 2}, QVariantList{3, 2}}));
}

// A line shares the header of the visible line above it: same source, label and run, less than
// 90 s later. Filtering changes which line is above.
TEST_F(TranscriptLinesTest, HeaderRulesAtTheirBounds)
{
    store.append(line(QStringLiteral("1"), 0, QStringLiteral("a")));
    store.append(line(QStringLiteral("1"), 89, QStringLiteral("b - 89 s later")));
    store.append(line(QStringLiteral("1"), 179, QStringLiteral("c - 90 s later")));
    store.append(line(QStringLiteral("1"), 170, QStringLiteral("d - earlier than c")));
    store.append(line(QStringLiteral("2"), 171, QStringLiteral("e - another speaker")));
    store.append(line(QString(), 172, QStringLiteral("f - no label")));
    store.append(line(QString(), 173, QStringLiteral("g - no label either")));
    store.append(line(QString(), 174, QStringLiteral("h - the microphone"), QString(), AudioSource::me));
    Segment nextRun = line(QString(), 175, QStringLiteral("i - a new run"), QString(), AudioSource::me);
    nextRun.run = store.run() + 1;
    store.append(nextRun);
    EXPECT_EQ(headers(), (QList<bool>{true, false, true, false, true, true, false, true, true}));

    // Filtered to "a" and "d", "d" is compared with "a" (170 s before it); with "b" shown too, with
    // "b" (81 s before it).
    store.toggleBookmark(store.segments()[0].id);
    store.toggleBookmark(store.segments()[3].id);
    lines.setFilter(QString(), true);
    EXPECT_EQ(headers(), (QList<bool>{true, true}));
    store.toggleBookmark(store.segments()[1].id);
    EXPECT_EQ(originals().size(), 3);
    EXPECT_EQ(headers(), (QList<bool>{true, false, false}));

    EXPECT_TRUE(TranscriptLines::sharesHeader(store.segments()[0], store.segments()[1]));
    EXPECT_FALSE(TranscriptLines::sharesHeader(store.segments()[1], store.segments()[2]));
}

// A live row hides its header when the transcript's last line is its speaker's in this run, however
// long ago; live rows show only while nothing is filtered.
TEST_F(TranscriptLinesTest, LiveRowsFollowTheLastLineAndTheFilter)
{
    store.setLiveText(QStringLiteral("hello"), QStringLiteral("3"), AudioSource::meeting);
    ASSERT_EQ(lines.rowCount(), 1);
    EXPECT_EQ(at(0, Role::KindRole).toInt(), int(TranscriptLines::RowKind::Live));
    EXPECT_TRUE(at(0, Role::ShowsHeaderRole).toBool()) << "no line yet";
    EXPECT_EQ(at(0, Role::TranslationRole).toString(), QStringLiteral("…"));
    EXPECT_EQ(lines.placeholder(), TranscriptLines::Placeholder::None) << "live text replaces the checklist";

    store.append(line(QStringLiteral("3"), -3600, QStringLiteral("an hour ago")));
    ASSERT_EQ(lines.rowCount(), 2);
    EXPECT_FALSE(at(1, Role::ShowsHeaderRole).toBool());
    store.setLiveText(QStringLiteral("me too"), std::nullopt, AudioSource::me);
    EXPECT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(at(2, Role::LineIdRole).toString(), QStringLiteral("live-me"));
    EXPECT_TRUE(at(2, Role::ShowsHeaderRole).toBool());

    lines.setFilter(QStringLiteral("hour"), false);
    EXPECT_EQ(lines.rowCount(), 1);
    lines.setFilter(QString(), false);
    EXPECT_EQ(lines.rowCount(), 3);
}

// The store's edits reach the rows one row at a time: an appended line is one inserted row, an
// edit or a live change one dataChanged, never a reset.
TEST_F(TranscriptLinesTest, EditsAreRowChangesNotResets)
{
    store.append(line(QStringLiteral("1"), 0, QStringLiteral("one")));
    store.setLiveText(QStringLiteral("tw"), QStringLiteral("1"), AudioSource::meeting);
    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&lines, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&lines, &QAbstractItemModel::dataChanged);

    store.setLiveText(QStringLiteral("two"), QStringLiteral("1"), AudioSource::meeting);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);

    changed.clear();
    const Segment two = line(QStringLiteral("1"), 3, QStringLiteral("two"));
    store.append(two);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1) << "inserted before the live row";
    EXPECT_EQ(lines.rowCount(), 3);

    changed.clear();
    store.setDraftTranslation(two.id, QStringLiteral("deux"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(at(1, Role::TranslationRole).toString(), QStringLiteral("deux"));

    store.toggleBookmark(two.id);
    EXPECT_EQ(lines.bookmarks(), 1);
    store.toggleBookmark(two.id);
    EXPECT_EQ(lines.bookmarks(), 0);
    EXPECT_EQ(resets.size(), 0);

    // While bookmarks-only is on, a new bookmark inserts its row and removing it takes it out.
    lines.setFilter(QString(), true);
    EXPECT_EQ(lines.rowCount(), 0);
    QSignalSpy removed(&lines, &QAbstractItemModel::rowsRemoved);
    resets.clear();
    store.toggleBookmark(two.id);
    EXPECT_EQ(originals(), QStringList{"two"});
    store.toggleBookmark(two.id);
    EXPECT_EQ(lines.rowCount(), 0);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(resets.size(), 0);
}

namespace {

// What a view knows of the rows when it learns of them only from the model's signals: each row's
// id, header, name and hits, read when the row comes and again when a change names that role.
class RowMirror
{
public:
    struct Row
    {
        QString id;
        bool header = false;
        QString name;
        QVariant translationHits;
        QVariant originalHits;
        bool operator==(const Row &) const = default;
        friend std::ostream &operator<<(std::ostream &out, const Row &row)
        {
            return out << row.id.left(8).toStdString() << (row.header ? " header " : " ")
                       << row.name.toStdString() << ' ' << QVariant(row.translationHits).toList().size()
                       << '/' << QVariant(row.originalHits).toList().size();
        }
    };

    explicit RowMirror(const TranscriptLines &model)
        : m_model(model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 rows.insert(rows.begin() + row, read(row, {}, Row()));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int first, int last) {
                             rows.erase(rows.begin() + first, rows.begin() + last + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 rows[std::size_t(row)] = read(row, roles, rows[std::size_t(row)]);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] { readAll(); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &m_context, [this] { readAll(); });
        readAll();
    }

    Row read(int row, const QList<int> &roles, Row known) const
    {
        const auto wanted = [&roles](int role) { return roles.isEmpty() || roles.contains(role); };
        const QModelIndex at = m_model.index(row);
        if (wanted(Role::LineIdRole))
            known.id = at.data(Role::LineIdRole).toString();
        if (wanted(Role::ShowsHeaderRole))
            known.header = at.data(Role::ShowsHeaderRole).toBool();
        if (wanted(Role::NameRole))
            known.name = at.data(Role::NameRole).toString();
        if (wanted(Role::TranslationHitsRole))
            known.translationHits = at.data(Role::TranslationHitsRole);
        if (wanted(Role::OriginalHitsRole))
            known.originalHits = at.data(Role::OriginalHitsRole);
        return known;
    }

    std::vector<Row> rows;

private:
    void readAll()
    {
        rows.clear();
        for (int row = 0; row < m_model.rowCount(); ++row)
            rows.push_back(read(row, {}, Row()));
    }

    const TranscriptLines &m_model;
    QObject m_context;
};

} // namespace

// A new search or bookmarks-only, and the store's edits while one is on, reach the rows as
// insertions, removals (in ranges) and changes, never a reset, that leave the rows a view built
// from those signals alone exactly as a filter run from scratch over the store: the kept lines in
// order, each header by the kept line above it, the names and hits of the current search, the live
// rows only while nothing is filtered.
TEST_F(TranscriptLinesTest, FilterChangesMoveRowsAsAFreshFilterWould)
{
    test::LogCapture log;
    QAbstractItemModelTester tester(&lines, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Speakers 1 and 2 take turns in short runs, seconds apart, so that what a search hides
    // changes which line is above and whose header shows.
    const QStringList originals = {
        "the budget",  "a review",     "el café",     "more budget", "東京の予算",   "lunch",
        "BUDGET talk", "nothing here", "coffee time", "budgets",     "ｂｕｄｇｅｔ", "end",
    };
    std::vector<Segment> made;
    for (int i = 0; i < originals.size(); ++i) {
        const QString speaker = QString::number(i / 2 % 2 + 1);
        made.push_back(line(i == 5 ? QString() : speaker, i * 10, originals[i],
                            i % 3 == 0 ? QStringLiteral("traducción %1").arg(i) : QString(),
                            i == 5 ? AudioSource::me : AudioSource::meeting));
        store.append(made.back());
    }
    store.setLiveText(QStringLiteral("live words"), QStringLiteral("2"), AudioSource::meeting);
    store.setLiveText(QStringLiteral("mine"), std::nullopt, AudioSource::me);

    RowMirror mirror(lines);
    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
    // The row signals of each step ('r') and the summing up after them ('S').
    QString heard;
    for (const auto rowSignal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(&lines, rowSignal, &lines, [&] { heard += u'r'; });
    QObject::connect(&lines, &QAbstractItemModel::dataChanged, &lines, [&] { heard += u'r'; });
    QObject::connect(&lines, &TranscriptLines::rowsChanged, &lines, [&] { heard += u'S'; });
    const QRegularExpression summedUp(QStringLiteral("^(r+S)*$"));
    QString query;
    bool bookmarksOnly = false;
    const auto fromScratch = [&] {
        const QString needle = query.trimmed();
        const std::optional<TextFold> fold =
            needle.isEmpty() ? std::nullopt : std::optional<TextFold>(needle);
        std::vector<RowMirror::Row> rows;
        const Segment *above = nullptr;
        for (const Segment &s : store.segments()) {
            const QString name = store.speakerName(s.source, s.speaker, s.run).value_or(label(s.source));
            if (bookmarksOnly && !s.bookmarked)
                continue;
            if (fold && !fold->isIn(s.shownTranslation()) && !fold->isIn(s.original) && !fold->isIn(name))
                continue;
            const LineView view = LineView::of(s, fold ? &*fold : nullptr);
            rows.push_back({s.id.toString(QUuid::WithoutBraces).toUpper(),
                            !above || !TranscriptLines::sharesHeader(*above, s), name,
                            LineView::toVariant(view.translationHits),
                            LineView::toVariant(view.originalHits)});
            above = &s;
        }
        if (needle.isEmpty() && !bookmarksOnly) {
            for (const AudioSource source : {AudioSource::meeting, AudioSource::me}) {
                const auto live = store.live().constFind(source);
                if (live == store.live().cend())
                    continue;
                const Segment &last = store.segments().last();
                rows.push_back({source == AudioSource::meeting ? QStringLiteral("live-meeting")
                                                               : QStringLiteral("live-me"),
                                !TranscriptLines::liveSharesHeader(last, *live, source, store.run()),
                                store.speakerName(source, live->speaker).value_or(label(source)),
                                QVariantList(), QVariantList()});
            }
        }
        return rows;
    };
    const auto filter = [&](const QString &q, bool b) {
        return [&, q, b] {
            query = q;
            bookmarksOnly = b;
            lines.setFilter(q, b);
        };
    };
    const struct
    {
        const char *what;
        std::function<void()> edit;
    } steps[] = {
        {"a search: the live rows leave", filter(QStringLiteral(" budget "), false)},
        {"narrower", filter(QStringLiteral("budgets"), false)},
        {"wider, by accents and width", filter(QStringLiteral("e"), false)},
        {"other lines entirely", filter(QStringLiteral("cafe"), false)},
        {"a speaker's name", filter(QStringLiteral("speaker 2"), false)},
        {"a matching line comes",
         [&] {
             store.append(made.emplace_back(line(QStringLiteral("2"), 130, QStringLiteral("speaker two"))));
         }},
        {"a line that does not match comes",
         [&] { store.append(made.emplace_back(line(QStringLiteral("1"), 131, QStringLiteral("zz")))); }},
        {"a speaker renamed into the search",
         [&] {
             store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), store.run(),
                                  QStringLiteral("Speaker 2b"), false);
         }},
        {"the search the other speaker's name", filter(QStringLiteral("speaker 2b"), false)},
        {"a translation brings a line in",
         [&] { store.setDraftTranslation(made[3].id, QStringLiteral("speaker 2b said it")); }},
        {"nothing matches", filter(QStringLiteral("qqq"), false)},
        {"bookmarks only, nothing bookmarked", filter(QString(), true)},
        {"a bookmark brings its line in", [&] { store.toggleBookmark(made[4].id); }},
        {"another, above it", [&] { store.toggleBookmark(made[1].id); }},
        {"one between them", [&] { store.toggleBookmark(made[2].id); }},
        {"bookmarks that match a search", filter(QStringLiteral("e"), true)},
        {"a bookmark taken off leaves", [&] { store.toggleBookmark(made[2].id); }},
        {"live text while filtering",
         [&] {
             store.setLiveText(QStringLiteral("live words and more"), QStringLiteral("2"),
                               AudioSource::meeting);
         }},
        {"no filter: every line and the live rows", filter(QString(), false)},
        {"a search that only differs in spaces", filter(QStringLiteral("   "), false)},
        {"a search again", filter(QStringLiteral("budget"), false)},
        {"and cleared", filter(QString(), false)},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        heard.clear();
        step.edit();
        EXPECT_EQ(mirror.rows, fromScratch());
        // Each change of the store or filter that moved rows is summed up once, after its last row
        // signal; one that moved none, not at all.
        EXPECT_TRUE(summedUp.match(heard).hasMatch()) << heard.toStdString();
        EXPECT_EQ(lines.shown(),
                  int(std::count_if(mirror.rows.cbegin(), mirror.rows.cend(), [](const auto &row) {
                      return !row.id.startsWith(QStringLiteral("live-"));
                  })));
    }
    EXPECT_EQ(resets.size(), 0);
    for (const QString &logged : log.lines())
        EXPECT_FALSE(logged.contains(QStringLiteral("FAIL!"))) << logged.toStdString();
}

// A search that keeps a few lines scattered through a long meeting, narrowed, widened and taken
// back: the rows a view builds from the signals are each time the fresh filter's, and the lines a
// step brings back in many places come in one insertion on either side of the last row that stays,
// which is never removed. A view makes rows for each range that comes around the rows it shows:
// with hundreds of ranges it made every row of the meeting. In between, oldRowsLeaving() comes while
// the old rows still end the model, for a view that follows the end to move there for free.
TEST_F(TranscriptLinesTest, ScatteredLinesComingBackComeInAroundTheLastRowThatStays)
{
    for (int i = 0; i < 300; ++i)
        store.append(
            line(QString::number(i / 4 % 3 + 1), i * 10,
                 i % 15 == 2 ? QStringLiteral("a rare word %1").arg(i) : QStringLiteral("line %1").arg(i)));
    store.setLiveText(QStringLiteral("live words"), QStringLiteral("2"), AudioSource::meeting);
    RowMirror mirror(lines);
    QSignalSpy inserted(&lines, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&lines, &QAbstractItemModel::modelReset);
    const auto idsOf = [&] {
        std::vector<std::string> ids;
        for (const auto &row : mirror.rows)
            ids.push_back(row.id.toStdString());
        return ids;
    };
    std::vector<std::string> removed;
    QObject::connect(&lines, &QAbstractItemModel::rowsAboutToBeRemoved, &lines,
                     [&](const QModelIndex &, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             removed.push_back(mirror.rows[std::size_t(row)].id.toStdString());
                     });
    // What ends the model when the old rows are announced to leave.
    std::vector<std::string> endWhenLeaving;
    int leavings = 0;
    QObject::connect(&lines, &TranscriptLines::oldRowsLeaving, &lines, [&] {
        ++leavings;
        const std::vector<std::string> ids = idsOf();
        endWhenLeaving.assign(ids.end() - std::min<std::ptrdiff_t>(3, std::ssize(ids)), ids.end());
    });
    const auto fresh = [&](const QString &query) {
        std::vector<std::string> ids;
        for (const Segment &s : store.segments())
            if (s.original.contains(query))
                ids.push_back(s.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
        if (query.isEmpty())
            ids.emplace_back("live-meeting");
        return ids;
    };
    const struct
    {
        const char *what;
        QString query;
        // At most this many insertions: before and after the last row that stays, the live row.
        qsizetype mostInserted;
        // Whether the old rows leave as one stretch (announced first).
        bool announced;
    } steps[] = {
        {"a rare word: most lines leave", QStringLiteral("rare"), 0, false},
        {"taken back: they come back", QString(), 3, true},
        {"the rare word again", QStringLiteral("rare word"), 0, false},
        {"one line of them", QStringLiteral("rare word 17"), 0, false},
        {"back to the few", QStringLiteral("rare"), 20, false},
        {"every line", QString(), 3, true},
        {"the lines numbered from 1", QStringLiteral("line 1"), 0, false},
        // A dozen ranges: they come range by range.
        {"and back", QString(), 300, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<std::string> before = idsOf();
        const std::vector<std::string> after = fresh(step.query);
        // The last line both keep (the live row aside: it is hidden while a filter is on).
        std::string lastKept;
        for (auto id = before.rbegin(); id != before.rend() && lastKept.empty(); ++id)
            if (*id != "live-meeting" && std::find(after.begin(), after.end(), *id) != after.end())
                lastKept = *id;
        inserted.clear();
        removed.clear();
        endWhenLeaving.clear();
        leavings = 0;
        lines.setFilter(step.query, false);
        EXPECT_EQ(idsOf(), after);
        EXPECT_LE(inserted.size(), step.mostInserted);
        EXPECT_EQ(std::find(removed.begin(), removed.end(), lastKept), removed.end())
            << "the last kept row left";
        EXPECT_EQ(leavings, step.announced ? 1 : 0);
        if (step.announced) {
            EXPECT_EQ(endWhenLeaving,
                      std::vector<std::string>(before.end() - std::min<std::ptrdiff_t>(3, std::ssize(before)),
                                               before.end()));
        }
    }
    EXPECT_EQ(resets.size(), 0);
}

// What a finished line's header shows of its speaker, and its tooltip.
TEST_F(TranscriptLinesTest, SpeakerHeaderByWhatIsKnownOfTheSpeaker)
{
    const qint64 run = store.run();
    Segment named = line(QStringLiteral("1"), 0, QStringLiteral("a"));
    Segment guessed = line(QStringLiteral("2"), 100, QStringLiteral("b"));
    Segment unknown = line(QStringLiteral("3"), 200, QStringLiteral("c"));
    Segment uncertain = line(QStringLiteral("1"), 300, QStringLiteral("d"));
    uncertain.speakerUncertain = true;
    Segment noLabel = line(QString(), 400, QStringLiteral("e"), QString(), AudioSource::me);
    for (const Segment &s : {named, guessed, unknown, uncertain, noLabel})
        store.append(s);
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), run, QStringLiteral("Anna"), true);
    store.setSuggestion(SpeakerKey{AudioSource::meeting, QStringLiteral("2"), run}, QStringLiteral("Ben"));

    const struct
    {
        QString name;
        TranscriptLines::NameTone tone;
        bool unknown, guessed, questionMark, recognized, unnamed;
        QString help;
    } rows[] = {
        {QStringLiteral("Anna"), TranscriptLines::NameTone::Full, false, false, false, true, false,
         QStringLiteral("Recognized by voice. Click to correct.")},
        {QStringLiteral("Ben?"), TranscriptLines::NameTone::Faded, false, true, false, false, true,
         QStringLiteral("Sounds like Ben. Click to confirm.")},
        {QStringLiteral("Speaker 3"), TranscriptLines::NameTone::Primary, true, false, false, false, true,
         QStringLiteral("Click to name this speaker")},
        {QStringLiteral("Anna"), TranscriptLines::NameTone::Faded, false, false, true, true, false,
         QStringLiteral(
             "This line only loosely matched this speaker's voice and may be someone else's. Click to "
             "correct.")},
        {QStringLiteral("Me"), TranscriptLines::NameTone::Full, false, false, false, false, false, QString()},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const auto &r = rows[row];
        EXPECT_EQ(at(row, Role::NameRole).toString(), r.name);
        EXPECT_EQ(at(row, Role::NameToneRole).toInt(), int(r.tone));
        EXPECT_EQ(at(row, Role::UnknownRole).toBool(), r.unknown);
        EXPECT_EQ(at(row, Role::GuessedRole).toBool(), r.guessed);
        EXPECT_EQ(at(row, Role::QuestionMarkRole).toBool(), r.questionMark);
        EXPECT_EQ(at(row, Role::RecognizedRole).toBool(), r.recognized);
        EXPECT_EQ(at(row, Role::UnnamedRole).toBool(), r.unnamed);
        EXPECT_EQ(at(row, Role::SpeakerHelpRole).toString(), r.help);
    }
    EXPECT_FALSE(at(4, Role::HasSpeakerRole).toBool());

    // The recognition hint: under the first line of the recognised speaker only, until hidden.
    EXPECT_TRUE(at(0, Role::ShowsHintRole).toBool());
    EXPECT_EQ(at(0, Role::HintNameRole).toString(), QStringLiteral("Anna"));
    EXPECT_FALSE(at(3, Role::ShowsHintRole).toBool());
    lines.hideHint(0);
    EXPECT_FALSE(at(0, Role::ShowsHintRole).toBool());
}

// One row or a block: short lines without extras fit on one row.
TEST(LineViewTest, CompactRule)
{
    const struct
    {
        const char *what;
        QString translation;
        QString original;
        bool note, alert, compact;
    } cases[] = {
        {"3 words, 12 characters", QStringLiteral("one two three"), QStringLiteral("123456789012"), false,
         false, true},
        {"4 words", QStringLiteral("one two three four"), QStringLiteral("short"), false, false, false},
        {"13 characters", QStringLiteral("one"), QStringLiteral("1234567890123"), false, false, false},
        {"runs of white space separate once", QStringLiteral(" one \u3000 two\tthree\n"), QStringLiteral("x"),
         false, false, true},
        {"a script without spaces is one word", QStringLiteral("これはとても長い翻訳の文です"),
         QStringLiteral("短い"), false, false, true},
        {"12 characters with accents and emoji", QStringLiteral("ok"),
         QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301\U0001F469\u200D\U0001F4BB12345"), false, false,
         true},
        {"no translation yet", QString(), QStringLiteral("hi"), false, false, true},
        {"a note", QStringLiteral("ok"), QStringLiteral("hi"), true, false, false},
        {"a badge", QStringLiteral("ok"), QStringLiteral("hi"), false, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LineView::isCompact(c.translation, c.original, c.note, c.alert), c.compact) << c.what;
}

// A row's texts: the translation shown (enhanced over instant, "…" without), the status pill, the
// badge; and what its actions put on the clipboard.
TEST_F(TranscriptLinesTest, RowTextsMenuAndCopies)
{
    Segment s = line(QStringLiteral("1"), 0, QStringLiteral("Hola"));
    store.append(s);
    EXPECT_EQ(at(0, Role::TranslationRole).toString(), QStringLiteral("…"));
    EXPECT_FALSE(lines.canCopyTranslation(0));
    EXPECT_EQ(lines.bookmarkMenuText(0), QStringLiteral("Bookmark"));
    lines.copyLine(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\nHola"));

    store.setDraftTranslation(s.id, QStringLiteral("Hello"));
    store.setStatus(s.id, SegmentStatus::refining());
    EXPECT_EQ(at(0, Role::StatusRole).toInt(), int(TranscriptLines::LineStatus::Refining));
    EXPECT_EQ(at(0, Role::StatusHelpRole).toString(), QStringLiteral("Enhanced translation on its way"));
    lines.copyTranslation(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello"));

    RefinedTranslation refined;
    refined.translation = QStringLiteral("Hi there");
    refined.note = QStringLiteral("casual");
    refined.toUser = true;
    store.applyRefined(s.id, refined);
    EXPECT_EQ(at(0, Role::TranslationRole).toString(), QStringLiteral("Hi there"));
    EXPECT_EQ(at(0, Role::StatusRole).toInt(), int(TranscriptLines::LineStatus::None));
    EXPECT_EQ(at(0, Role::AlertLabelRole).toString(), QStringLiteral("Asked you"));
    EXPECT_EQ(at(0, Role::NoteRole).toString(), QStringLiteral("casual"));
    EXPECT_FALSE(at(0, Role::CompactRole).toBool());
    lines.copyLine(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hi there\nHola"));
    lines.copyOriginal(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hola"));

    store.setStatus(s.id, SegmentStatus::failed(QStringLiteral("The request timed out.")));
    EXPECT_EQ(at(0, Role::StatusHelpRole).toString(),
              QStringLiteral("Enhanced translation failed: The request timed out."));
    lines.toggleBookmark(0);
    EXPECT_EQ(lines.bookmarkMenuText(0), QStringLiteral("Remove Bookmark"));
    EXPECT_TRUE(store.segments()[0].bookmarked);
}
