#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace daloro {

// One glossary entry: a word or name as people say it in the meeting language and how it is to be
// translated. The glossary is an ordered list of these, shared by every language pair; lists and
// editors key their rows on `id`. A plain value; a new entry gets a fresh random id.
struct GlossaryEntry
{
    QUuid id = QUuid::createUuid();
    QString term;
    QString translation;

    friend bool operator==(const GlossaryEntry &, const GlossaryEntry &) = default;
};

// Feeds the id, the term and the translation, in this order.
[[nodiscard]] inline size_t qHash(const GlossaryEntry &entry, size_t seed = 0) noexcept
{
    return qHashMulti(seed, entry.id, entry.term, entry.translation);
}

} // namespace daloro

Q_DECLARE_METATYPE(daloro::GlossaryEntry)
