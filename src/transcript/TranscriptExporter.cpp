/*
 * Lays out transcript lines, with an optional duration and summary, as a Markdown or plain-text
 * document. render() collects the output line by line in a string list and joins it at the end;
 * both formats share the heading, the speaker labels and the time formatting, and differ in their
 * marks and blank lines. Times go through ICU in the zone the caller passes, whereas the proposed
 * file name uses the UTC date. Speaker names come from a callback, so the layout does not depend
 * on where the lines were stored.
 */
#include "transcript/TranscriptExporter.h"

#include "core/MeetingLanguage.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace daloro::TranscriptExporter {

namespace {

QString translate(const char *text)
{
    return QCoreApplication::translate("TranscriptExporter", text);
}

// Formats `dateTime` with ICU's date and time styles for the current locale, in `timeZone`.
// Qt's locale data has no "long date without weekday" and no "time with seconds, without zone".
QString icuFormat(const QDateTime &dateTime, std::optional<icu::DateFormat::EStyle> dateStyle,
                  icu::DateFormat::EStyle timeStyle, const QTimeZone &timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toStdString(), status);
    // A failure here yields an empty time; the rest of the document is still written.
    if (U_FAILURE(status))
        return {};
    std::unique_ptr<icu::DateFormat> format(
        dateStyle ? icu::DateFormat::createDateTimeInstance(*dateStyle, timeStyle, locale)
                  : icu::DateFormat::createTimeInstance(timeStyle, locale));
    if (!format)
        return {};
    // An invalid zone falls back to UTC.
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::utc();
    std::unique_ptr<icu::TimeZone> icuZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.id().toStdString())));
    // createTimeZone() does not return null for a name it does not know but a zone that behaves
    // like GMT, so without this test such times would silently appear in UTC. Qt gives the offset
    // in seconds and ICU wants milliseconds: +05:30 is 19800, passed as 19800000.
    if (*icuZone == icu::TimeZone::getUnknown()) {
        // A zone ICU does not know by name (such as a fixed "UTC+05:30"): keep its offset at that time.
        icuZone = std::make_unique<icu::SimpleTimeZone>(
            zone.offsetFromUtc(dateTime) * 1000, icu::UnicodeString::fromUTF8(zone.id().toStdString()));
    }
    // The format takes ownership of the zone, hence release(); keeping the pointer here too would
    // delete it twice.
    format->adoptTimeZone(icuZone.release());
    icu::UnicodeString out;
    // Both sides count milliseconds since the epoch, so the zone `dateTime` itself carries plays
    // no part.
    format->format(static_cast<UDate>(dateTime.toMSecsSinceEpoch()), out);
    // Both string types hold UTF-16, so the units are copied as they are. The length is passed
    // because the buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

QString lineTime(const QDateTime &time, const QTimeZone &zone)
{
    // The medium style includes seconds, such as 14:05:09 in German.
    return icuFormat(time, std::nullopt, icu::DateFormat::kMedium, zone);
}

QString headingTime(const QDateTime &date, const QTimeZone &zone)
{
    return icuFormat(date, icu::DateFormat::kLong, icu::DateFormat::kShort, zone);
}

} // namespace

QString title(Format format)
{
    switch (format) {
    case Format::markdown:
        return QStringLiteral("Markdown");
    case Format::plainText:
        //: Export format
        return QCoreApplication::translate("TranscriptExporter", "Plain Text");
    }
    // A new format needs its own case above: reaching this point is undefined behaviour in a
    // release build.
    Q_UNREACHABLE();
    return {};
}

QString fileExtension(Format format)
{
    // Every format other than Markdown gets "txt", so a new one would too without any warning.
    return format == Format::markdown ? QStringLiteral("md") : QStringLiteral("txt");
}

size_t qHash(Format format, size_t seed) noexcept
{
    return ::qHash(enumTextRow(format).text, seed);
}

// 65 s gives "1:05". 3725 s gives 3725 / 3600 = 1, 62 % 60 = 2 and 5, so "1:02:05". An end before
// the start gives "0:00", and so does an invalid date, for which msecsTo() returns 0.
QString durationText(const QDateTime &start, const QDateTime &end)
{
    // Whole seconds toward zero, never negative.
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(end) / 1000);
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (seconds < 3600)
        return QString::number(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
    return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') +
           two(seconds % 60);
}

// Takes the end first, the reverse of durationText(). Both are dates, so a swapped call compiles
// and shows "0:00".
QString durationLine(const QDateTime &end, const QDateTime &start)
{
    //: In an exported transcript; the argument is like “1:02:05”
    return QCoreApplication::translate("TranscriptExporter", "Duration: %1").arg(durationText(start, end));
}

QString fileName(const std::optional<QDateTime> &start, Format format, const Clock &clock)
{
    // The UTC date can differ from the local one: a start at 01:30 on 7 October in UTC+9 is named
    // 2026-10-06.
    const QDateTime date = (start ? *start : clock.wallTime()).toUTC();
    //: File name of an exported transcript; the argument is a date like 2026-10-06
    return QCoreApplication::translate("TranscriptExporter", "Meeting %1")
               .arg(date.date().toString(Qt::ISODate)) +
           QLatin1Char('.') + fileExtension(format);
}

// A line with both flags shows only "asked you", the same precedence as Segment::badge().
// `speakerLabel` must hold a function; calling an empty one throws.
QString lineLabel(const Segment &line, const SpeakerLabel &speakerLabel)
{
    const QString label = speakerLabel(line);
    if (line.toUser) {
        //: Comes before the line in an exported transcript: the line asked the user something
        return QCoreApplication::translate("TranscriptExporter", "%1 (asked you)").arg(label);
    }
    if (line.mentionsUser) {
        //: Comes before the line in an exported transcript: the line mentions the user
        return QCoreApplication::translate("TranscriptExporter", "%1 (mentioned you)").arg(label);
    }
    return label;
}

QString render(const QList<Segment> &lines, const std::optional<QDateTime> &start,
               const std::optional<QDateTime> &end, Format format, const QTimeZone &timeZone,
               const SpeakerLabel &speakerLabel, const std::optional<MeetingSummary> &summary,
               const Clock &clock)
{
    // Also the start for the duration below, so without a given start the duration counts from the
    // first line's time.
    const QDateTime headingDate =
        start ? *start : (lines.isEmpty() ? clock.wallTime() : lines.first().timestamp);
    //: Heading of an exported transcript; the argument is the date and time
    const QString heading = QCoreApplication::translate("TranscriptExporter", "Meeting transcript — %1")
                                .arg(headingTime(headingDate, timeZone));
    //: Heading in an exported transcript
    const QString summaryHeading = translate("Summary");
    //: Heading in an exported transcript
    const QString transcriptHeading = translate("Transcript");
    const QString bookmark = QStringLiteral(" \U0001F516");

    // One entry per output line; an empty entry makes a blank line.
    QStringList out;
    if (format == Format::plainText) {
        out.append(heading);
        if (end)
            out.append(durationLine(*end, headingDate));
        // The transcript heading comes only with a summary, to part the two; otherwise the lines
        // follow the document heading directly.
        if (summary) {
            // Capitals stand in for heading marks in plain text. They need a locale because the
            // rules differ: Turkish turns i into İ.
            const QLocale ui = uiLocale();
            out.append(QString());
            out.append(ui.toUpper(summaryHeading));
            // Removes every pair of asterisks, including any inside the summary's own words.
            out.append(summary->markdownText().remove(QStringLiteral("**")));
            out.append(QString());
            out.append(ui.toUpper(transcriptHeading));
        }
        for (const Segment &line : lines) {
            out.append(QString());
            out.append(QLatin1Char('[') + lineTime(line.timestamp, timeZone) + QStringLiteral("] ") +
                       lineLabel(line, speakerLabel) + QLatin1Char(':') +
                       (line.bookmarked ? bookmark : QString()) + QLatin1Char(' ') + line.shownTranslation());
            out.append(QStringLiteral("    ") + line.original);
            if (line.note) {
                //: In an exported transcript: the nuance note under a line
                out.append(QStringLiteral("    ") +
                           QCoreApplication::translate("TranscriptExporter", "Nuance: %1").arg(*line.note));
            }
        }
    } else {
        out.append(QStringLiteral("# ") + heading);
        if (end) {
            out.append(QString());
            out.append(durationLine(*end, headingDate));
        }
        if (summary) {
            out.append(QString());
            out.append(QStringLiteral("## ") + summaryHeading);
            out.append(QString());
            out.append(summary->markdownText());
            out.append(QString());
            out.append(QStringLiteral("## ") + transcriptHeading);
        }
        // The blank line makes each transcript line its own paragraph. The bold part ends after
        // the colon, leaving the bookmark and the translation outside it.
        for (const Segment &line : lines) {
            out.append(QString());
            out.append(QStringLiteral("**[") + lineTime(line.timestamp, timeZone) + QStringLiteral("] ") +
                       lineLabel(line, speakerLabel) + QStringLiteral(":**") +
                       (line.bookmarked ? bookmark : QString()) + QLatin1Char(' ') + line.shownTranslation());
            // A quote may directly follow a paragraph in Markdown, so no blank line is needed.
            out.append(QStringLiteral("> ") + line.original);
            if (line.note) {
                // The bare mark splits the quote into two paragraphs; without it Markdown would
                // run the note on after the original.
                out.append(QStringLiteral(">"));
                out.append(QStringLiteral("> _") +
                           QCoreApplication::translate("TranscriptExporter", "Nuance: %1").arg(*line.note) +
                           QLatin1Char('_'));
            }
        }
    }
    // join() puts nothing after the last entry, so the final line feed is added here.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace daloro::TranscriptExporter
