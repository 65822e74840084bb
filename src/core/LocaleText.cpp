/*
 * Matches names and words past moments by the rules of a locale, using ICU. LocaleContains
 * prepares collator and pattern once, then points one kept string search at each text; without a
 * usable collator it falls back to Qt's case-insensitive test. RelativePast makes its calendar and
 * formatter when first needed and tries the fields from year to minute. Both change ICU state
 * inside const methods, which is why an object must not be shared between threads.
 */
#include "core/LocaleText.h"

#include "core/IcuText.h"

#include <unicode/calendar.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

namespace daloro {

// The string search uses the collator without owning it. Members are destroyed in reverse order,
// so `search` must stay declared after `collator`.
struct LocaleContains::Search
{
    std::unique_ptr<icu::RuleBasedCollator> collator;
    icu::UnicodeString pattern;
    mutable std::unique_ptr<icu::StringSearch> search;
};

LocaleContains::LocaleContains(const QString &query, const QLocale &locale)
    : m_query(query)
{
    if (m_query.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu_text::locale(locale), status));
    auto *ruleBased = dynamic_cast<icu::RuleBasedCollator *>(collator.get());
    if (U_FAILURE(status) || ruleBased == nullptr)
        return;
    // Up to here the unique_ptr deletes the collator on the early return; from here the same
    // object belongs to m_search.
    collator.release();
    m_search = std::make_unique<Search>();
    m_search->collator.reset(ruleBased);
    // Set before any search exists, since StringSearch takes the strength from the collator when
    // it is built.
    m_search->collator->setStrength(icu::Collator::PRIMARY);
    m_search->pattern = icu_text::toIcu(m_query);
}

LocaleContains::~LocaleContains() = default;

bool LocaleContains::isIn(const QString &text) const
{
    if (m_query.isEmpty())
        return true;
    if (!m_search) // no collator for the locale: a plain case-insensitive test
        return text.contains(m_query, Qt::CaseInsensitive);
    // ICU's string search reports an empty target as an error, so this case is answered first.
    if (text.isEmpty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString target = icu_text::toIcu(text);
    if (!m_search->search) {
        m_search->search = std::make_unique<icu::StringSearch>(m_search->pattern, target,
                                                               m_search->collator.get(), nullptr, status);
    } else {
        m_search->search->setText(target, status);
    }
    if (U_FAILURE(status))
        return text.contains(m_query, Qt::CaseInsensitive);
    const int32_t at = m_search->search->first(status);
    // A failure in first() counts as no match; the plain test is used only when setting up the
    // search fails.
    return U_SUCCESS(status) && at != USEARCH_DONE;
}

struct RelativePast::Icu
{
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
};

RelativePast::RelativePast(const QLocale &locale)
    : m_locale(locale)
{}

RelativePast::~RelativePast() = default;

QString RelativePast::operator()(const QDateTime &then, const QDateTime &now) const
{
    // A `then` after `now` gives a negative difference and ends here too. 59,999 ms gives an empty
    // text, 60,000 ms goes on.
    if (!then.isValid() || !now.isValid() || then.msecsTo(now) < 60 * 1000)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    if (!m_icu) {
        const icu::Locale where = icu_text::locale(m_locale);
        // Filled locally and moved into m_icu only when both parts exist, so a failed attempt
        // leaves m_icu null and the next call tries again.
        auto icu = std::make_unique<Icu>();
        icu->calendar.reset(icu::Calendar::createInstance(where, status));
        if (U_FAILURE(status))
            return {};
        icu->formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            return {};
        m_icu = std::move(icu);
    }
    icu::Calendar &calendar = *m_icu->calendar;
    calendar.setTime(UDate(then.toMSecsSinceEpoch()), status);
    const UDate target = UDate(now.toMSecsSinceEpoch());
    static constexpr struct
    {
        UCalendarDateFields field;
        URelativeDateTimeUnit unit;
    } kFields[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    };
    // fieldDifference advances the calendar by each difference in turn, so the first non-zero one
    // is the largest field in which the two moments differ. (setTime above starts every call
    // afresh.)
    for (const auto &entry : kFields) {
        // Counts whole units only. Ten days give 0 years, 0 months and 1 week, so the answer is
        // "last week" and the other three days are dropped; 23 hours across midnight are 0 days
        // and then 23 hours.
        const int32_t difference = calendar.fieldDifference(target, entry.field, status);
        if (U_FAILURE(status))
            return {};
        if (difference == 0)
            continue;
        // The named form: "yesterday", "last week", else "16 hours ago".
        icu::UnicodeString text;
        // Negative offsets mean the past to the formatter, hence the minus sign.
        m_icu->formatter->format(-double(difference), entry.unit, text, status);
        return U_SUCCESS(status) ? icu_text::fromIcu(text) : QString();
    }
    return {};
}

QString relativePast(const QDateTime &then, const QDateTime &now, const QLocale &locale)
{
    return RelativePast(locale)(then, now);
}

} // namespace daloro
