#include "core/OutsideText.h"

#include <algorithm>

namespace daloro {

namespace {

bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// Both forms: one line (every break a blank), or lines (a break kept as a line feed; at most one
// empty line in a row, none at the start or the end).
QString plainText(QStringView text, qsizetype maxLength, bool keepLineBreaks)
{
    // Blanks collapse, so a long run of them followed by words must still yield words: the input
    // is read only until the output is full (plus one character to know whether to cut).
    QString plain;
    plain.reserve(maxLength + 2);
    bool pendingBlank = false;
    int pendingBreaks = 0;
    bool cut = false;
    // Whole code points: a character beyond the basic plane is two UTF-16 units, neither of which
    // is printable on its own.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // half a pair stands for a character that is not there
        if (keepLineBreaks && isLineBreak(c)) {
            // "\r\n" is one break.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            if (!plain.isEmpty())
                pendingBreaks = std::min(pendingBreaks + 1, 2);
            pendingBlank = false;
            continue;
        }
        // Tabs, other controls and invisible format characters (and, in one line, line breaks)
        // would let a crafted text reshape what it is shown in.
        if (!QChar::isPrint(c) || QChar::isSpace(c)) {
            pendingBlank = !plain.isEmpty() && pendingBreaks == 0;
            continue;
        }
        const qsizetype width = QChar::requiresSurrogates(c) ? 2 : 1;
        const qsizetype before = pendingBreaks > 0 ? pendingBreaks : (pendingBlank ? 1 : 0);
        if (plain.size() + before + width > maxLength) {
            cut = true;
            break;
        }
        if (pendingBreaks > 0)
            plain.append(QString(pendingBreaks, QLatin1Char('\n')));
        else if (pendingBlank)
            plain.append(QLatin1Char(' '));
        pendingBlank = false;
        pendingBreaks = 0;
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

} // namespace

QString plainOutsideText(QStringView text, qsizetype maxLength)
{
    return plainText(text, maxLength, false);
}

QString plainOutsideLines(QStringView text, qsizetype maxLength)
{
    return plainText(text, maxLength, true);
}

} // namespace daloro
