#include "core/TimeTexts.h"

#include "core/IcuText.h"
#include "core/Log.h"
#include "core/MeetingLanguage.h"

#include <QHash>

#include <unicode/datefmt.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <optional>
#include <vector>

namespace daloro {

namespace {

icu::Locale icuLocale(const QString &name)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(QString(name).replace(u'_', u'-').toStdString(), status);
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

// The zone as ICU knows it, or null for one ICU does not know by name (a fixed "UTC+05:30", a
// zone newer than ICU's data): the formats then take the zone's offset at each time they format.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &zone)
{
    const icu::UnicodeString id = icu_text::toIcu(QString::fromUtf8(zone.id()));
    std::unique_ptr<icu::TimeZone> made(icu::TimeZone::createTimeZone(id));
    if (*made == icu::TimeZone::getUnknown())
        return nullptr;
    return made;
}

UDate udate(const QDateTime &time)
{
    return static_cast<UDate>(time.toMSecsSinceEpoch());
}

constexpr std::array<const char16_t *, 8> kSkeletons = {
    u"jmm", u"EEE", u"MMMd", u"MMMMy", u"EEEEMMMMd", u"yMMMEd", u"jmm", u"jmmss",
};

// `pattern` without its day period ("h:mm a" becomes "h:mm"): the locale's own hour and minute,
// without "AM"/"PM". ICU's "J" skeleton would drop the marker too but pads the hour ("09:05").
icu::UnicodeString withoutDayPeriod(const icu::UnicodeString &pattern)
{
    icu::UnicodeString out;
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || (c != u'a' && c != u'b' && c != u'B'))
            out.append(c);
    }
    // The spaces that stood between the time and the marker go with it.
    const auto isSpace = [](char16_t c) { return c == u' ' || c == u'\u202F' || c == u'\u00A0'; };
    int32_t start = 0;
    int32_t end = out.length();
    while (start < end && isSpace(out.charAt(start)))
        ++start;
    while (end > start && isSpace(out.charAt(end - 1)))
        --end;
    return icu::UnicodeString(out, start, end - start);
}

const QString kSeparator = QStringLiteral(" \u00B7 ");

} // namespace

namespace {

QString formatWith(const icu::MeasureFormat &format, qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;

    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    if (hours > 0)
        measures.emplace_back(icu::Formattable(int64_t(hours)), icu::MeasureUnit::createHour(status), status);
    if (rest > 0 || hours == 0)
        measures.emplace_back(icu::Formattable(int64_t(rest)), icu::MeasureUnit::createMinute(status),
                              status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status)) {
        qCWarning(Log::session).noquote() << "formatting a duration failed:" << u_errorName(status);
        return QString::number(minutes);
    }
    return icu_text::fromIcu(text);
}

UMeasureFormatWidth icuWidth(DurationWidth width)
{
    return width == DurationWidth::narrow ? UMEASFMT_WIDTH_NARROW : UMEASFMT_WIDTH_SHORT;
}

} // namespace

QString formatHoursMinutes(qint64 seconds, const QString &locale, DurationWidth width)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureFormat format(icuLocale(locale), icuWidth(width), status);
    return formatWith(format, seconds);
}

// One set for each locale and zone, shared by the TimeTexts of a thread. Each format is made the
// first time its style is asked for: an ICU date format holds some 50 KB (its symbols and number
// formatters), and most views use two or three of the ten styles.
struct TimeTexts::Formatters
{
    icu::Locale where;
    // The zone every format is given: ICU's for the zone, or while offsetPerTime one of the offset
    // last held.
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::DateTimePatternGenerator> generator;
    std::array<std::unique_ptr<icu::DateFormat>, kSkeletons.size() + 2> formats;
    // Whether each format (and the span, the duration) was made or failed to be: not tried again.
    std::array<bool, kSkeletons.size() + 2> tried{};
    std::unique_ptr<icu::DateIntervalFormat> span;
    bool spanTried = false;
    std::unique_ptr<icu::MeasureFormat> duration;
    // Set when ICU does not know the zone: the formats are given its offset at each time formatted.
    bool offsetPerTime = false;
    // The offset (ms) the formats hold while offsetPerTime.
    std::optional<int32_t> heldOffset;
};

namespace {

// `generator` is made with the first format that needs one and kept for the others: making one
// takes ICU a millisecond or two.
std::unique_ptr<icu::DateFormat> newFormat(TimeTexts::Style style, const icu::Locale &where,
                                           std::unique_ptr<icu::DateTimePatternGenerator> &generator)
{
    const auto index = std::size_t(style);
    if (style == TimeTexts::Style::dateAndShortTime)
        return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
            icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
    if (style == TimeTexts::Style::shortTime)
        return std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, where));
    if (index >= kSkeletons.size())
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    if (!generator) {
        generator.reset(icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_FAILURE(status))
            generator.reset();
    }
    icu::UnicodeString pattern;
    if (U_SUCCESS(status) && generator)
        pattern = generator->getBestPattern(icu::UnicodeString(kSkeletons[index]), status);
    if (style == TimeTexts::Style::clock)
        pattern = withoutDayPeriod(pattern);
    auto format =
        U_SUCCESS(status) ? std::make_unique<icu::SimpleDateFormat>(pattern, where, status) : nullptr;
    if (U_FAILURE(status)) {
        qCWarning(Log::session).noquote() << "building a date format failed:" << u_errorName(status);
        return nullptr;
    }
    return format;
}

} // namespace

TimeTexts::TimeTexts(const QString &locale, const QTimeZone &zone)
    : m_locale(locale)
    , m_zone(zone.isValid() ? zone : QTimeZone::utc())
{
    // Few locales and zones are ever used in one program: the sets made stay.
    thread_local QHash<QString, std::shared_ptr<Formatters>> made;
    const QString key = locale + u'\n' + QString::fromUtf8(m_zone.id());
    if (const auto found = made.constFind(key); found != made.cend()) {
        m_formatters = *found;
        return;
    }
    m_formatters = std::make_shared<Formatters>();
    made.insert(key, m_formatters);
    m_formatters->where = icuLocale(locale);
    m_formatters->zone = icuZone(m_zone);
    if (!m_formatters->zone) {
        m_formatters->offsetPerTime = true;
        m_formatters->zone =
            std::make_unique<icu::SimpleTimeZone>(0, icu_text::toIcu(QString::fromUtf8(m_zone.id())));
    }
}

TimeTexts::TimeTexts()
    : TimeTexts(uiFormatsLocaleName(), QTimeZone::systemTimeZone())
{}

TimeTexts::~TimeTexts() = default;

void TimeTexts::makeFormat(Style style) const
{
    Formatters &f = *m_formatters;
    const auto index = std::size_t(style);
    if (f.tried[index])
        return;
    f.tried[index] = true;
    f.formats[index] = newFormat(style, f.where, f.generator);
    if (f.formats[index])
        f.formats[index]->setTimeZone(*f.zone);
}

void TimeTexts::makeSpanFormat() const
{
    Formatters &f = *m_formatters;
    if (f.spanTried)
        return;
    f.spanTried = true;
    UErrorCode status = U_ZERO_ERROR;
    f.span.reset(icu::DateIntervalFormat::createInstance(u"jmm", f.where, status));
    if (U_SUCCESS(status) && f.span)
        f.span->setTimeZone(*f.zone);
    else
        f.span.reset();
}

void TimeTexts::makeDurationFormat() const
{
    Formatters &f = *m_formatters;
    if (f.duration)
        return;
    UErrorCode status = U_ZERO_ERROR;
    f.duration = std::make_unique<icu::MeasureFormat>(f.where, icuWidth(DurationWidth::narrow), status);
}

void TimeTexts::holdOffsetAt(const QDateTime &time) const
{
    Formatters &f = *m_formatters;
    if (!f.offsetPerTime)
        return;
    const int32_t offset = m_zone.offsetFromUtc(time) * 1000;
    if (f.heldOffset == offset)
        return;
    f.heldOffset = offset;
    f.zone = std::make_unique<icu::SimpleTimeZone>(offset, icu_text::toIcu(QString::fromUtf8(m_zone.id())));
    for (auto &format : f.formats) {
        if (format)
            format->setTimeZone(*f.zone);
    }
    if (f.span)
        f.span->setTimeZone(*f.zone);
}

QString TimeTexts::format(const QDateTime &time, Style style) const
{
    if (!time.isValid())
        return {};
    holdOffsetAt(time);
    makeFormat(style);
    const auto &format = m_formatters->formats[std::size_t(style)];
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(udate(time), out);
    return icu_text::fromIcu(out);
}

QString TimeTexts::timeSpan(const QDateTime &start, const QDateTime &end) const
{
    if (!start.isValid())
        return {};
    const QDateTime to = end.isValid() && end > start ? end : start;
    holdOffsetAt(start);
    makeSpanFormat();
    const auto &span = m_formatters->span;
    if (!span)
        return format(start, Style::hourMinute);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    icu::FieldPosition position;
    const icu::DateInterval interval(udate(start), udate(to));
    span->format(&interval, out, position, status);
    return U_SUCCESS(status) ? icu_text::fromIcu(out) : format(start, Style::hourMinute);
}

QString TimeTexts::meetingDuration(const QDateTime &start, const QDateTime &end) const
{
    const qint64 seconds = start.isValid() && end.isValid() ? start.secsTo(end) : 0;
    makeDurationFormat();
    return formatWith(*m_formatters->duration, std::max<qint64>(seconds, 60));
}

QString TimeTexts::meetingTimeLine(const QDateTime &start, const QDateTime &end) const
{
    return format(start, Style::weekdayMonthDay) + kSeparator + format(start, Style::shortTime) + kSeparator +
           meetingDuration(start, end);
}

QString TimeTexts::meetingDateLine(const QDateTime &start, const QDateTime &end) const
{
    return format(start, Style::weekdayDate) + kSeparator + timeSpan(start, end) + kSeparator +
           meetingDuration(start, end);
}

QDate TimeTexts::dayOf(const QDateTime &time) const
{
    return time.toTimeZone(m_zone).date();
}

QDateTime TimeTexts::startOfDay(const QDate &day) const
{
    return day.startOfDay(m_zone);
}

} // namespace daloro
