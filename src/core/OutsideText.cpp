#include "core/OutsideText.h"

namespace daloro {

QString plainOutsideText(QStringView text, qsizetype maxLength)
{
    // Blanks collapse, so a long run of them followed by words must still yield words: the input
    // is read only until the output is full (plus one character to know whether to cut).
    QString plain;
    plain.reserve(maxLength + 2);
    bool pendingBlank = false;
    bool cut = false;
    // Whole code points: a character beyond the basic plane is two UTF-16 units, neither of which
    // is printable on its own.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // half a pair stands for a character that is not there
        // Line breaks, tabs, other controls and invisible format characters would let a crafted
        // text reshape the line it is shown in.
        if (!QChar::isPrint(c) || QChar::isSpace(c)) {
            pendingBlank = !plain.isEmpty();
            continue;
        }
        const qsizetype width = QChar::requiresSurrogates(c) ? 2 : 1;
        if (plain.size() + (pendingBlank ? 1 : 0) + width > maxLength) {
            cut = true;
            break;
        }
        if (pendingBlank)
            plain.append(QLatin1Char(' '));
        pendingBlank = false;
        if (width == 2) {
            plain.append(QChar(QChar::highSurrogate(c)));
            plain.append(QChar(QChar::lowSurrogate(c)));
        } else {
            plain.append(QChar(char16_t(c)));
        }
    }
    if (cut) {
        // Room for the ellipsis, without splitting a surrogate pair.
        while (plain.size() > maxLength - 1) {
            const bool pair = plain.back().isLowSurrogate();
            plain.chop(pair ? 2 : 1);
        }
        plain.append(QChar(0x2026));
    }
    return plain;
}

} // namespace daloro
