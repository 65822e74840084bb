/*
 * Checks the text behind the subtitles without opening a window: which lines are picked, how a
 * finished segment or live text turns into a display line, which speaker tag and placeholder go
 * with it, and how the row model moves from one list of lines to the next. The small builders
 * number their segments, so an expected list such as s9, s10 shows directly which positions were
 * kept. The rule tests run tables of cases, each under a trace that names the failing one. The row
 * model test depends on order, because its signal spies count from the moment they are attached.
 */
#include "ui/SubtitleLines.h"
#include "core/Clock.h"
#include "transcript/TranscriptStore.h"
#include "ui/SubtitleViewModel.h"
#include "ui/ThemeColor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

// Each call makes a fresh id, so two segments with the same number are still different segments.
Segment line(int n, AudioSource source = AudioSource::meeting, std::optional<QString> speaker = std::nullopt)
{
    Segment segment;
    segment.id = QUuid::createUuid();
    segment.source = source;
    segment.speaker = std::move(speaker);
    segment.original = QStringLiteral("s%1").arg(n);
    segment.draftTranslation = QStringLiteral("t%1").arg(n);
    return segment;
}

// Numbered from 1 with the oldest first, so the highest number is the newest line. A count of 0
// gives an empty list.
QList<Segment> lines(int count)
{
    QList<Segment> all;
    for (int i = 1; i <= count; ++i)
        all.append(line(i));
    return all;
}

QStringList originals(const QList<DisplayLine> &shown)
{
    QStringList texts;
    for (const DisplayLine &l : shown)
        texts.append(l.original);
    return texts;
}

} // namespace

TEST(SubtitleLines, ChoosesTheNewestLinesWithLiveTextLast)
{
    // A QHash keeps no order, so the meeting text coming before the microphone text in the result
    // has to be the choice's own doing.
    const QHash<AudioSource, LiveLine> bothLive{
        {AudioSource::me, LiveLine{QStringLiteral("mine"), std::nullopt, std::nullopt}},
        {AudioSource::meeting, LiveLine{QStringLiteral("theirs"), QStringLiteral("leur"), std::nullopt}},
    };
    struct Case
    {
        const char *name;
        int finished;
        bool live;
        int lineCount;
        int earlierCount;
        QStringList shown;
        // How many lines at the front of the shown list are earlier rows; the rest are current.
        qsizetype earlier;
    };
    // Current lines are filled first and earlier rows take what is left. Three finished lines with
    // 2 + 2 give two current and only one earlier. Ten finished plus two live make twelve
    // candidates, of which the last four stay: s9 and s10 as earlier rows, the two live texts as
    // current.
    const std::vector<Case> cases = {
        {"three lines, 2 + 2: one earlier, two current", 3, false, 2, 2, {"s1", "s2", "s3"}, 1},
        {"live text pushes the oldest out; meeting audio before the microphone",
         10,
         true,
         2,
         2,
         {"s9", "s10", "theirs", "mine"},
         2},
        {"no earlier rows", 1, false, 2, 0, {"s1"}, 0},
        {"a line count of 0 counts as 1", 5, false, 0, 0, {"s5"}, 0},
        {"a negative line count counts as 1, a negative earlier count as 0", 5, false, -3, -1, {"s5"}, 0},
        {"only live text", 0, true, 1, 0, {"mine"}, 0},
        {"nothing", 0, false, 2, 2, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice =
            subtitles::chooseLines(lines(c.finished), c.live ? bothLive : QHash<AudioSource, LiveLine>{},
                                   c.lineCount, c.earlierCount);
        EXPECT_EQ(originals(choice.lines), c.shown);
        EXPECT_EQ(choice.earlier, c.earlier);
    }
}

TEST(SubtitleLines, DisplayLinesFromFinishedAndLiveText)
{
    Segment s = line(1);
    // The draft "t1" is still set here, so falling back on an empty refinement, and not just on a
    // missing one, would show up as "t1".
    s.refinedTranslation = QString(); // present but empty: wins over the instant translation
    s.toUser = true;
    s.mentionsUser = true;
    const DisplayLine finished = DisplayLine::fromSegment(s);
    // QUuid writes its hex digits in lower case, hence the conversion before comparing.
    EXPECT_EQ(finished.id, s.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(finished.translation, QString());
    EXPECT_EQ(finished.alertLabel, QStringLiteral("Asked you"));
    EXPECT_FALSE(finished.isLive);

    const DisplayLine live =
        DisplayLine::live(LiveLine{QStringLiteral("hi"), std::nullopt, QStringLiteral("2")}, AudioSource::me);
    // The id is built from the source, not from the text, so it stays the same while the live text
    // grows. The row model matches rows by id and can then update such a row in place.
    EXPECT_EQ(live.id, QStringLiteral("live-me"));
    EXPECT_EQ(live.run, std::nullopt);
    EXPECT_EQ(live.translation, QString());
    EXPECT_TRUE(live.isLive);
    EXPECT_FALSE(live.speakerUncertain);
    // The copy differs in this flag alone, so the comparison has to take it into account.
    DisplayLine notLive = live;
    notLive.isLive = false;
    EXPECT_NE(live, notLive);
}

TEST(SubtitleLines, TagsNameTheSpeakerOrTheSourceWhenBothAreCaptured)
{
    TranscriptStore store{std::make_shared<SystemClock>()};
    // Names and suggestions are stored under a run, so the run begins before any are added.
    store.beginRun();
    const qint64 run = store.run();
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), run, QStringLiteral("Ann"), false);
    // Speaker 1 has a name, speaker 3 only a suggestion, and speaker 2 neither, which gives the
    // three forms a label can take.
    store.setSuggestion(SpeakerKey{AudioSource::meeting, QStringLiteral("3"), run}, QStringLiteral("Bob"));

    auto shown = [&](std::optional<QString> speaker, bool uncertain,
                     AudioSource source = AudioSource::meeting) {
        Segment s = line(1, source, std::move(speaker));
        // Must be the run the names were stored under, since the run is part of the speaker's key.
        s.run = run;
        s.speakerUncertain = uncertain;
        return DisplayLine::fromSegment(s);
    };
    const QColor speaker1 = ThemeColor::speakerColor(u"1", AudioSource::meeting).dark();
    const QColor speaker2 = ThemeColor::speakerColor(u"2", AudioSource::meeting).dark();
    const QColor speaker3 = ThemeColor::speakerColor(u"3", AudioSource::meeting).dark();
    const QColor me = ThemeColor::sourceColor(AudioSource::me).dark();

    struct Case
    {
        const char *name;
        DisplayLine line;
        bool both;
        // Empty means no tag at all, which is not the same as a tag with an empty name.
        std::optional<SpeakerTag> tag;
    };
    // Uncertainty alters the name only: "Ann" and "Ann?" keep the same colour.
    const std::vector<Case> cases = {
        {"a named speaker", shown(QStringLiteral("1"), false), false, SpeakerTag{"Ann", speaker1}},
        {"an uncertain named speaker gets a question mark", shown(QStringLiteral("1"), true), false,
         SpeakerTag{"Ann?", speaker1}},
        {"an unnamed uncertain speaker", shown(QStringLiteral("2"), true), false,
         SpeakerTag{"Speaker 2?", speaker2}},
        {"a suggestion already ends in one question mark", shown(QStringLiteral("3"), true), false,
         SpeakerTag{"Bob?", speaker3}},
        {"no speaker, both sources: the source", shown(std::nullopt, false, AudioSource::me), true,
         SpeakerTag{"Me", me}},
        {"no speaker, one source: no tag", shown(std::nullopt, false), false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(subtitles::speakerLabel(c.line, store, true, c.both), c.tag);
    }
}

TEST(SubtitleLines, PlaceholderAndStatusTexts)
{
    using Step = SessionState::Step;
    struct Case
    {
        SessionState state;
        // With a notice up, the idle text drops its hint about the key; the paused text keeps it.
        bool notice;
        // The listening hot key while the program holds it.
        const char *key;
        QString placeholder;
    };
    const std::vector<Case> cases = {
        {SessionState::listening(), false, "Ctrl+Alt+T", QStringLiteral("Listening for Japanese…")},
        {SessionState::idle(), true, "Ctrl+Alt+T", QStringLiteral("Not listening.")},
        {SessionState::idle(), false, "Ctrl+Alt+T",
         QStringLiteral("Not listening. Press Ctrl+Alt+T to start.")},
        {SessionState::paused(), false, "Ctrl+Alt+T", QStringLiteral("Paused. Press Ctrl+Alt+T to resume.")},
        {SessionState::paused(), true, "Ctrl+Alt+T", QStringLiteral("Paused. Press Ctrl+Alt+T to resume.")},
        {SessionState::preparing(Step::reconnecting), false, "Ctrl+Alt+T", QStringLiteral("Reconnecting…")},
        {SessionState::stopping(), false, "Ctrl+Alt+T", QStringLiteral("Stopping…")},
        // A key another program holds (or none, on Wayland) is not named: the state alone.
        {SessionState::idle(), false, "", QStringLiteral("Not listening.")},
        {SessionState::paused(), false, "", QStringLiteral("Paused.")},
        {SessionState::listening(), false, "", QStringLiteral("Listening for Japanese…")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.placeholder.toStdString());
        EXPECT_EQ(subtitles::placeholderText(c.state, c.notice, MeetingLanguage::japanese,
                                             QString::fromLatin1(c.key)),
                  c.placeholder);
    }
    // The status text is the bare state, with neither the full stop nor the key hint of the
    // placeholder.
    EXPECT_EQ(sessionStatusText(SessionState::paused(), false), QStringLiteral("Paused"));
    EXPECT_EQ(sessionStatusText(SessionState::idle(), false), QStringLiteral("Idle"));
}

TEST(SubtitleRows, EarlierRowsEscapeTheNameAndTheLine)
{
    SubtitleRows::Row row;
    // The "%1" must come through untouched: if the row were put together with chained arg() calls,
    // a later one could replace it.
    row.line.translation = QStringLiteral("<b>1 < 2</b> & %1");
    row.tag = SpeakerTag{QStringLiteral("<i>Ann</i>"), QColor(0x3F, 0xC1, 0xC4)};
    const QString text = SubtitleRows::earlierText(row);
    EXPECT_EQ(text, QStringLiteral("<b><font color=\"#3fc1c4\">&lt;i&gt;Ann&lt;/i&gt;</font></b> · "
                                   "&lt;b&gt;1 &lt; 2&lt;/b&gt; &amp; %1"));
    // Without a tag the separator goes too, and with an empty translation the original is shown,
    // still escaped.
    row.tag.reset();
    row.line.translation.clear();
    row.line.original = QStringLiteral("a<b");
    EXPECT_EQ(SubtitleRows::earlierText(row), QStringLiteral("a&lt;b"));
}

// Lines leaving at the top and arriving at the bottom keep the rows between them; a live line's
// text changes its row in place.
TEST(SubtitleRows, KeepsRowsThatStay)
{
    auto row = [](const QString &id, const QString &text) {
        SubtitleRows::Row r;
        r.line.id = id;
        r.line.original = text;
        return r;
    };
    SubtitleRows rows;
    // Filled before the spies exist, so the signals of this first fill are not counted.
    rows.setRows({row("a", "1"), row("b", "2"), row("live-me", "x")});
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

    // From a, b, live-me to b, live-me, c: row 0 is removed, live-me changes at row 1, and c is
    // inserted at row 2. Row b is the same in both lists and causes no signal.
    rows.setRows({row("b", "2"), row("live-me", "xy"), row("c", "3")});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    // The arguments of rowsRemoved and rowsInserted are parent, first and last, so 1 and 2 hold
    // the range.
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 0);
    ASSERT_EQ(changed.count(), 1);
    // Row 1 is the position after the removal; reported before it, the same line would be row 2.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.rows()[1].line.original, QStringLiteral("xy"));

    // No id is shared with the rows shown, so there is nothing to keep and the model resets.
    rows.setRows({row("z", "9")});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rows.rowCount(), 1);
}
