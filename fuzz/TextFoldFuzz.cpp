// Feeds arbitrary needles and texts to the search's comparison. The first byte says how many of
// the following bytes are the needle; the rest is the text. Both are taken as UTF-8 (bytes that
// are not become replacement characters, as a decoder hands them out).
//
// The fold of a text as UTF-16 and as UTF-8 must find the same, the marked hits must be there
// exactly when the needle is, and the quick test over long texts may say "maybe" too often but
// never "no" where the fold finds the needle: a "no" there would drop a meeting from the results.

#include "FuzzCheck.h"
#include "core/TextFold.h"

#include <QString>

#include <cstdint>
#include <string_view>

using namespace daloro;
using daloro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t needleBytes = std::min<size_t>(data[0], size - 1);
    const QString needle =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(needleBytes));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1 + needleBytes),
                                           qsizetype(size - 1 - needleBytes));
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));

    const TextFold fold(needle);
    const bool found = fold.isIn(text);
    check(fold.isInUtf8(bytes) == found);
    check(fold.hits(text).isEmpty() == (!found || fold.isEmpty()));
    if (found)
        check(fold.mayBeInUtf8(bytes));
    // A needle cut from the text's own fold is always there.
    const QString folded = TextFold::fold(text);
    if (!folded.isEmpty()) {
        const qsizetype from = qsizetype(size % std::size_t(folded.size()));
        const QString cut = folded.mid(from, 1 + qsizetype(needleBytes % 6));
        const TextFold piece(cut);
        // (A cut through a surrogate pair, or one whose fold is not itself, may not be there.)
        if (piece.isIn(text))
            check(piece.mayBeInUtf8(bytes));
    }
    return 0;
}
