#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <memory>

namespace daloro {

// "Contains" as people read names in their own language: an ICU collator of `locale` at primary
// strength, so letter case, accents and width are ignored, and the locale's own letters count
// (in Swedish "å" is not "a"). Made once per query and asked for many names:
//     const LocaleContains query(typed, QLocale());
//     for (const auto &name : names) if (query.isIn(name)) ...
// An empty query is in every text. Immutable but for ICU's search state: one object per thread.
class LocaleContains
{
public:
    LocaleContains(const QString &query, const QLocale &locale);
    ~LocaleContains();
    LocaleContains(const LocaleContains &) = delete;
    LocaleContains &operator=(const LocaleContains &) = delete;

    [[nodiscard]] bool isEmpty() const { return m_query.isEmpty(); }
    [[nodiscard]] bool isIn(const QString &text) const;

private:
    struct Search;

    QString m_query;
    std::unique_ptr<Search> m_search;
};

// How long before `now` the moment `then` was, in ICU's long relative style in `locale`: the
// largest calendar field (years down to minutes) in which the two differ, "16 hours ago",
// "yesterday", "3 years ago". Empty under a minute and for a `then` after `now`: the caller says
// "just now".
[[nodiscard]] QString relativePast(const QDateTime &then, const QDateTime &now, const QLocale &locale);

// relativePast() for many moments in one locale: ICU's calendar and formatter are made on the first
// moment that needs them and kept, where each relativePast() call makes its own (tens of
// microseconds each, which a list of hundreds of rows pays on every rebuild). One object per
// thread.
class RelativePast
{
public:
    explicit RelativePast(const QLocale &locale);
    ~RelativePast();
    RelativePast(const RelativePast &) = delete;
    RelativePast &operator=(const RelativePast &) = delete;

    [[nodiscard]] const QLocale &locale() const { return m_locale; }
    [[nodiscard]] QString operator()(const QDateTime &then, const QDateTime &now) const;

private:
    struct Icu;

    QLocale m_locale;
    mutable std::unique_ptr<Icu> m_icu;
};

} // namespace daloro
