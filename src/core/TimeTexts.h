#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <memory>

namespace daloro {

// How long a duration's unit names are: "1 hr, 5 min" or "1h 5m" in English.
enum class DurationWidth { abbreviated, narrow };

// `seconds` as hours and minutes through ICU's unit formats in `locale` (a BCP 47 name): leftover
// seconds dropped, units of value zero left out, "0 min" for less than a minute. The one duration
// text of the program: the account's minutes and the meetings' lengths both use it.
[[nodiscard]] QString formatHoursMinutes(qint64 seconds, const QString &locale, DurationWidth width);

// The date and time texts of the meeting views, made by ICU in one locale and time zone: Qt has no
// date-field skeletons, no interval formats and no unit durations. Building the formatters costs
// far more than using them: the TimeTexts of one locale and zone made on one thread share one set,
// made by the first and kept for the thread's life (a view opened again finds them made). ICU 72 writes
// U+202F before "AM"/"PM" and U+2009 around an interval's dash.
//
// Not thread-safe (ICU's formatters keep state while formatting); one object per thread.
class TimeTexts
{
public:
    // Date-field skeletons, in the locale's own order and punctuation.
    enum class Style {
        hourMinute,       // "jmm": 9:41 AM, 21:41
        weekday,          // "EEE": Tue
        monthDay,         // "MMMd": Mar 5
        monthYear,        // "MMMMy": March 2025
        weekdayMonthDay,  // "EEEEMMMMd": Tuesday, March 5
        weekdayDate,      // "yMMMEd": Tue, Mar 5, 2025
        clock,            // "jmm" without its AM/PM marker: 9:05, 21:05
        timeWithSeconds,  // "jmmss": 9:05:12 AM
        dateAndShortTime, // medium date with short time: Mar 5, 2025, 9:05 AM
        shortTime,        // short time style: 9:05 AM
    };

    // `locale` a BCP 47 name ("en-US"); an invalid zone counts as UTC.
    TimeTexts(const QString &locale, const QTimeZone &zone);
    // The user's: uiFormatsLocaleName() and the system's zone.
    TimeTexts();
    ~TimeTexts();
    TimeTexts(const TimeTexts &) = delete;
    TimeTexts &operator=(const TimeTexts &) = delete;

    [[nodiscard]] const QString &locale() const { return m_locale; }
    [[nodiscard]] const QTimeZone &zone() const { return m_zone; }

    [[nodiscard]] QString format(const QDateTime &time, Style style) const;
    // The span from `start` to the later of `start` and `end` in the locale's interval format of
    // hour (with the AM/PM marker where the locale uses it) and minute: "9:00 – 10:30 AM".
    [[nodiscard]] QString timeSpan(const QDateTime &start, const QDateTime &end) const;

    // A meeting's length in narrow hours and minutes, never less than one minute (a shorter,
    // negative or undefined span reads as one minute).
    [[nodiscard]] QString meetingDuration(const QDateTime &start, const QDateTime &end) const;
    // "Tuesday, March 5 · 9:41 AM · 1h 5m": under a meeting's title.
    [[nodiscard]] QString meetingTimeLine(const QDateTime &start, const QDateTime &end) const;
    // "Tue, Mar 5, 2025 · 9:00 – 10:05 AM · 1h 5m": the summary page's date line.
    [[nodiscard]] QString meetingDateLine(const QDateTime &start, const QDateTime &end) const;

    // The calendar day of `time` in this zone.
    [[nodiscard]] QDate dayOf(const QDateTime &time) const;
    // The first instant of `day` in this zone (a day that starts inside a daylight-saving gap starts
    // at the gap's end).
    [[nodiscard]] QDateTime startOfDay(const QDate &day) const;

private:
    // For a zone ICU does not know: gives the formats the zone's offset at `time`.
    void holdOffsetAt(const QDateTime &time) const;
    // Make the shared format of `style` (the span's, the duration's) on its first use; one ICU could
    // not make stays null and is not tried again.
    void makeFormat(Style style) const;
    void makeSpanFormat() const;
    void makeDurationFormat() const;

    struct Formatters;
    QString m_locale;
    QTimeZone m_zone;
    std::shared_ptr<Formatters> m_formatters;
};

} // namespace daloro
