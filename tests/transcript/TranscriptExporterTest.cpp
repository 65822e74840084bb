/*
 * Checks transcript exports as complete documents in Markdown and plain text, and then the helpers
 * for durations, file names and format names. ExportedMeeting supplies the lines, summary, label
 * function, zone and clock that the document tests pass to render. Instants go in as UTC and are
 * expected back as wall time of the given zone. The test class sets the default locale before each
 * test and puts the former one back afterwards.
 */
#include "transcript/TranscriptExporter.h"

#include "core/Clock.h"

#include "OctoberTimes.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;
namespace Export = daloro::TranscriptExporter;
using Export::Format;

namespace {

// Exports are formatted with the current locale; pin it for exact texts.
class TranscriptExporterTest : public ::testing::Test
{
protected:
    // QLocale's default belongs to the whole process, so a change made here would reach other
    // tests in the same program if TearDown did not undo it.
    void SetUp() override
    {
        // Has to be read before setDefault: a default-built QLocale takes the current default, so
        // afterwards it would save the pinned one.
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// Builds a line with a speaker and the refined status but without translations, note or flags; the
// caller adds those that its case needs.
Segment line(AudioSource source, const QString &speaker, const QString &original, const QDateTime &at)
{
    Segment s;
    s.id = QUuid::createUuid();
    s.source = source;
    s.speaker = speaker;
    s.original = original;
    s.timestamp = at;
    s.status = SegmentStatus::refined();
    return s;
}

// A meeting in Berlin (UTC+2): a bookmarked question with a note, one of the user's lines without
// translation, and a line that mentions the user with only an instant translation.
struct ExportedMeeting
{
    QList<Segment> lines;
    MeetingSummary summary;
    // Dereferences the speaker unchecked, so each exported line needs one. The helper above sets
    // it for each line, also for the user's own.
    Export::SpeakerLabel labels = [](const Segment &s) { return *s.speaker; };
    QTimeZone berlin{"Europe/Berlin"};
    // Today, for a document or a file without a start of its own.
    FakeClock clock;

    ExportedMeeting()
    {
        // A day after the lines, and 10:00 in Berlin. A heading taken from the clock can thus be
        // told from one taken from the meeting.
        clock.setWallTime(octoberUtc(7, 8, 0, 0));
        Segment asked = line(AudioSource::meeting, QStringLiteral("Ana"),
                             QStringLiteral("明日までにお願いします"), octoberUtc(6, 9, 0, 12));
        // Both translations are set with different wording; the documents show "Please, by
        // tomorrow", so the refined one goes before the draft.
        asked.refinedTranslation = QStringLiteral("Please, by tomorrow");
        asked.draftTranslation = QStringLiteral("By tomorrow please");
        asked.note = QStringLiteral("A polite request");
        // With both flags set the label reads "asked you", so being addressed goes before being
        // mentioned.
        asked.toUser = true;
        asked.mentionsUser = true;
        asked.bookmarked = true;
        Segment mine =
            line(AudioSource::me, QStringLiteral("Me"), QStringLiteral("はい"), octoberUtc(6, 9, 1, 3));
        Segment mentioned = line(AudioSource::meeting, QStringLiteral("Speaker 2"),
                                 QStringLiteral("ケンさん、ありがとう"), octoberUtc(6, 10, 2, 0));
        mentioned.draftTranslation = QStringLiteral("Thanks, Ken");
        mentioned.mentionsUser = true;
        lines = {asked, mine, mentioned};

        summary.summary = QStringLiteral("Deadline agreed.");
        // The bold marks show the difference between the formats: Markdown keeps them, plain text
        // drops them.
        summary.decisions = {QStringLiteral("Ship on **Friday**")};
        summary.actionItems =
            QList<MeetingSummary::ActionItem>{{QStringLiteral("Me"), QStringLiteral("Send it"), 0, true}};
    }
};

} // namespace

TEST_F(TranscriptExporterTest, MarkdownDocumentOfAMeetingWithSummary)
{
    const ExportedMeeting f;
    const QString doc = Export::render(f.lines, octoberUtc(6, 9, 0, 0), octoberUtc(6, 10, 2, 5),
                                       Format::markdown, f.berlin, f.labels, f.summary, f.clock);
    // The translation stands beside the speaker and the spoken text is quoted below, with an empty
    // quote line before the note. The user's line has no translation, so its label ends in a bare
    // space; editors that strip trailing blanks would break this text.
    EXPECT_EQ(doc.toStdString(),
              QStringLiteral("# Meeting transcript — October 6, 2026 at 11:00\u202fAM\n"
                             "\n"
                             "Duration: 1:02:05\n"
                             "\n"
                             "## Summary\n"
                             "\n"
                             "Deadline agreed.\n"
                             "\n"
                             "**Decisions**\n"
                             "- Ship on **Friday**\n"
                             "\n"
                             "**Action items**\n"
                             "- [x] You: Send it\n"
                             "\n"
                             "## Transcript\n"
                             "\n"
                             "**[11:00:12\u202fAM] Ana (asked you):** \U0001F516 Please, by tomorrow\n"
                             "> 明日までにお願いします\n"
                             ">\n"
                             "> _Nuance: A polite request_\n"
                             "\n"
                             "**[11:01:03\u202fAM] Me:** \n"
                             "> はい\n"
                             "\n"
                             "**[12:02:00\u202fPM] Speaker 2 (mentioned you):** Thanks, Ken\n"
                             "> ケンさん、ありがとう\n")
                  .toStdString());
}

// Same input as the Markdown test, so the differences come from the format alone: headings in
// capitals, four spaces instead of quote marks, no blank line between title and duration. Bold
// marks go, but the check boxes stay.
TEST_F(TranscriptExporterTest, PlainTextDocumentOfAMeetingWithSummary)
{
    const ExportedMeeting f;
    const QString doc = Export::render(f.lines, octoberUtc(6, 9, 0, 0), octoberUtc(6, 10, 2, 5),
                                       Format::plainText, f.berlin, f.labels, f.summary, f.clock);
    EXPECT_EQ(doc.toStdString(),
              QStringLiteral("Meeting transcript — October 6, 2026 at 11:00\u202fAM\n"
                             "Duration: 1:02:05\n"
                             "\n"
                             "SUMMARY\n"
                             "Deadline agreed.\n"
                             "\n"
                             "Decisions\n"
                             "- Ship on Friday\n"
                             "\n"
                             "Action items\n"
                             "- [x] You: Send it\n"
                             "\n"
                             "TRANSCRIPT\n"
                             "\n"
                             "[11:00:12\u202fAM] Ana (asked you): \U0001F516 Please, by tomorrow\n"
                             "    明日までにお願いします\n"
                             "    Nuance: A polite request\n"
                             "\n"
                             "[11:01:03\u202fAM] Me: \n"
                             "    はい\n"
                             "\n"
                             "[12:02:00\u202fPM] Speaker 2 (mentioned you): Thanks, Ken\n"
                             "    ケンさん、ありがとう\n")
                  .toStdString());
}

TEST_F(TranscriptExporterTest, OptionalPartsAreLeftOut)
{
    const ExportedMeeting f;
    const QList<Segment> first{f.lines.first()};
    struct Case
    {
        const char *name;
        QList<Segment> lines;
        // Start and end are optional independently of each other: the end alone decides whether a
        // duration appears, and a missing start is replaced.
        std::optional<QDateTime> start, end;
        Format format;
        QString expected;
    };
    // Numbers behind the cases: 59.9 seconds are cut to 0:59, not rounded up to 1:00. Without a
    // start, the first line at 9:00:12 and the end at 9:00:42 give 0:30. That last document also
    // shows that the lines get no "Transcript" heading when there is no summary.
    const Case cases[] = {
        // No lines, no end, no summary: the heading alone.
        {"empty markdown",
         {},
         octoberUtc(6, 9, 0, 0),
         std::nullopt,
         Format::markdown,
         QStringLiteral("# Meeting transcript — October 6, 2026 at 11:00\u202fAM\n")},
        {"empty text with end",
         {},
         octoberUtc(6, 9, 0, 0),
         octoberUtc(6, 9, 0, 59, 900),
         Format::plainText,
         QStringLiteral("Meeting transcript — October 6, 2026 at 11:00\u202fAM\nDuration: 0:59\n")},
        // Without a start or lines: the clock's time heads it.
        {"no start, no lines",
         {},
         std::nullopt,
         std::nullopt,
         Format::markdown,
         QStringLiteral("# Meeting transcript — October 7, 2026 at 10:00\u202fAM\n")},
        // Without a start the first line's time heads the document and starts the duration.
        {"no start", first, std::nullopt, octoberUtc(6, 9, 0, 42), Format::markdown,
         QStringLiteral("# Meeting transcript — October 6, 2026 at 11:00\u202fAM\n\nDuration: 0:30\n\n"
                        "**[11:00:12\u202fAM] Ana (asked you):** \U0001F516 Please, by tomorrow\n"
                        "> 明日までにお願いします\n>\n> _Nuance: A polite request_\n")},
    };
    for (const Case &c : cases) {
        // The summary is absent in each of these cases, so the sections that depend on it must
        // vanish with their headings.
        EXPECT_EQ(Export::render(c.lines, c.start, c.end, c.format, f.berlin, f.labels, std::nullopt, f.clock)
                      .toStdString(),
                  c.expected.toStdString())
            << c.name;
    }
}

TEST_F(TranscriptExporterTest, LineTimesFollowTheGivenZone)
{
    const ExportedMeeting f;
    const QList<Segment> first{f.lines.first()};
    // Cuts the bracketed time out of the first transcript line. With neither end nor summary the
    // text is title, blank line, transcript line, hence index 2; a duration would move it down.
    // section keeps what stands before the first "]".
    const auto timeLine = [&](const QTimeZone &zone) {
        return Export::render(first, octoberUtc(6, 9, 0, 0), std::nullopt, Format::plainText, zone, f.labels,
                              std::nullopt, f.clock)
            .split(QLatin1Char('\n'))
            .at(2)
            .section(QLatin1Char(']'), 0, 0);
    };
    // One instant, 9:00:12 UTC, in three zones: as it is, plus 5:30 as 14:30:12, and minus three
    // hours as 6:00:12. The last zone is a plain offset in seconds without a name.
    EXPECT_EQ(timeLine(QTimeZone::utc()), QStringLiteral("[9:00:12\u202fAM"));
    EXPECT_EQ(timeLine(QTimeZone("Asia/Kolkata")), QStringLiteral("[2:30:12\u202fPM"));
    EXPECT_EQ(timeLine(QTimeZone(-3 * 3600)), QStringLiteral("[6:00:12\u202fAM"));
}

TEST_F(TranscriptExporterTest, DurationsFileNamesAndLabels)
{
    const QDateTime t0 = octoberUtc(6, 9, 0, 0);
    // An end before the start counts as zero, and parts of a second are dropped. Hours appear from
    // 3600000 ms on; below that the minutes stand first without padding. 36061000 ms is ten hours,
    // one minute and one second.
    const std::pair<qint64, const char *> durations[] = {
        {0, "0:00"},
        {-5000, "0:00"},
        {59900, "0:59"},
        {3599000, "59:59"},
        {3600000, "1:00:00"},
        {3725000, "1:02:05"},
        {36000000 + 61000, "10:01:01"},
    };
    for (const auto &[ms, text] : durations)
        EXPECT_EQ(Export::durationText(t0, t0.addMSecs(ms)), QLatin1String(text)) << ms;
    // Takes the end first and the start second, the reverse of durationText. Both are QDateTime,
    // so the compiler does not notice a swap.
    EXPECT_EQ(Export::durationLine(t0.addSecs(3725), t0), QStringLiteral("Duration: 1:02:05"));

    // The date is UTC's, also where the local calendar already shows the next day.
    const QDateTime lateInTokyo(QDate(2026, 10, 6), QTime(23, 30), QTimeZone::utc());
    FakeClock clock;
    // One second before the year ends, so that a single step of the clock changes day, month and
    // year in the name.
    clock.setWallTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), QTimeZone::utc()));
    // Converting to Tokyo time keeps the instant but shows 08:30 on October 7. The name must still
    // say October 6.
    EXPECT_EQ(Export::fileName(lateInTokyo.toTimeZone(QTimeZone("Asia/Tokyo")), Format::markdown, clock),
              QStringLiteral("Meeting 2026-10-06.md"));
    EXPECT_EQ(Export::fileName(lateInTokyo, Format::plainText, clock),
              QStringLiteral("Meeting 2026-10-06.txt"));
    // Without a start: today's date on the clock, in UTC; the day turns with the clock.
    EXPECT_EQ(Export::fileName(std::nullopt, Format::markdown, clock),
              QStringLiteral("Meeting 2026-12-31.md"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(Export::fileName(std::nullopt, Format::markdown, clock),
              QStringLiteral("Meeting 2027-01-01.md"));

    EXPECT_EQ(Export::title(Format::markdown), QStringLiteral("Markdown"));
    EXPECT_EQ(Export::title(Format::plainText), QStringLiteral("Plain Text"));
    EXPECT_EQ(Export::allFormats()[0], Format::markdown);
    // toString gives an identifier without a space, title the text for display; the two are not
    // interchangeable.
    EXPECT_EQ(toString(Format::plainText), QStringLiteral("plainText"));
}
