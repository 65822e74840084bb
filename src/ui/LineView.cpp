/*
 * Works out everything the line view draws for one segment in a single pass, so the result is
 * plain data with no link back to the model. The same unmodified translation feeds the compact
 * test and the search, while only the view's copy gets the placeholder.
 */
#include "ui/LineView.h"

#include "core/Graphemes.h"

#include <QCoreApplication>

namespace daloro {

namespace {
constexpr qsizetype kCompactWords = 3;
constexpr qsizetype kCompactCharacters = 12;
} // namespace

LineView LineView::of(const Segment &segment, const TextFold *needle)
{
    LineView view;
    const QString translation = segment.shownTranslation();
    // The local `translation` stays empty here, so the "…" is neither counted as a word nor
    // searched below.
    view.translation = translation.isEmpty() ? QStringLiteral("…") : translation;
    view.original = segment.original;
    view.note = segment.note.value_or(QString());
    view.alertLabel = segment.badge().value_or(QString());
    view.toUser = segment.toUser;
    view.bookmarked = segment.bookmarked;
    view.compact =
        isCompact(translation, segment.original, segment.note.has_value(), segment.badge().has_value());
    switch (segment.status.kind()) {
    case SegmentStatus::Kind::refining:
        view.status = Status::refining;
        //: Tooltip of the "Instant" pill of a line whose enhanced translation is awaited
        view.statusHelp = QCoreApplication::translate("LineContent", "Enhanced translation on its way");
        break;
    case SegmentStatus::Kind::failed:
        view.status = Status::failed;
        //: Tooltip of the "Instant" pill of a line whose enhanced translation failed; the argument is the
        //: error
        view.statusHelp = QCoreApplication::translate("LineContent", "Enhanced translation failed: %1")
                              .arg(segment.status.message());
        break;
    case SegmentStatus::Kind::draft:
    case SegmentStatus::Kind::refined:
        break;
    }
    if (needle && !needle->isEmpty()) {
        if (!translation.isEmpty())
            view.translationHits = needle->hits(translation);
        view.originalHits = needle->hits(segment.original);
    }
    return view;
}

qsizetype LineView::wordCount(QStringView text)
{
    // Counts the steps from white space into text: "  a b " gives 2. Text written without spaces,
    // such as a Japanese sentence, is one word however long it is.
    qsizetype words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        const bool space = QChar::isSpace(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
        // Moves by the whole code point, so a surrogate pair is not read as two halves.
        i += length;
    }
    return words;
}

bool LineView::isCompact(QStringView translation, QStringView original, bool hasNote, bool hasAlert)
{
    if (hasNote || hasAlert || wordCount(translation) > kCompactWords)
        return false;
    // Counting stops past the limit: the recognised text may be long.
    GraphemeCursor cursor(original);
    qsizetype characters = 0;
    // Twelve characters still pass; the thirteenth ends the count.
    while (cursor.next() >= 0)
        if (++characters > kCompactCharacters)
            return false;
    return true;
}

QString LineView::copyText(const Segment &segment)
{
    return segment.shownTranslation() + u'\n' + segment.original;
}

QVariantList LineView::toVariant(const QList<TextFold::Hit> &hits)
{
    QVariantList list;
    list.reserve(hits.size());
    // The QVariant wrapper keeps each pair nested. Appending the bare list would join its elements
    // to the outer one, giving [0, 2, 5, 2] instead of [[0, 2], [5, 2]].
    for (const TextFold::Hit &hit : hits)
        list.append(QVariant(QVariantList{hit.start, hit.length}));
    return list;
}

} // namespace daloro
