#include "core/TimeOfDay.h"

#include "core/IcuText.h"

#include <QHash>
#include <QTimeZone>

#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace daloro {

namespace {

// The "jms" skeleton's pattern for the locale: the locale's preferred hour cycle with minutes and
// seconds. Building a pattern generator costs milliseconds, a row's time is asked for on every
// draw: one formatter per locale and thread.
icu::SimpleDateFormat *formatter(const QLocale &locale)
{
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> cache;
    const QString key = locale.bcp47Name();
    if (const auto found = cache.constFind(key); found != cache.cend())
        return found->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = icu_text::locale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    std::shared_ptr<icu::SimpleDateFormat> format;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"jms"), status);
        if (U_SUCCESS(status)) {
            format = std::make_shared<icu::SimpleDateFormat>(pattern, where, status);
            if (U_FAILURE(status))
                format.reset();
        }
    }
    cache.insert(key, format);
    return format.get();
}

} // namespace

QString timeOfDay(const QDateTime &time, const QLocale &locale)
{
    icu::SimpleDateFormat *format = formatter(locale);
    if (!format || !time.isValid())
        return locale.toString(time.toLocalTime().time(), QLocale::LongFormat);
    // The zone is the process's local one at each call (it may change while the program runs).
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString text;
    format->format(UDate(time.toMSecsSinceEpoch()), text);
    return icu_text::fromIcu(text);
}

} // namespace daloro
