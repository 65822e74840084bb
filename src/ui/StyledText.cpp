/*
 * Builds the markup for rich and styled texts from plain strings. Both public functions send
 * outside characters through one escaping helper, and the bold tags are added around its output,
 * so input can never form a tag of its own.
 */
#include "ui/StyledText.h"

namespace daloro::StyledText {

namespace {

void appendEscaped(QString &out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\n':
            out += QLatin1String("<br>");
            break;
        default:
            out += c;
        }
    }
}

} // namespace

QString escaped(QStringView text)
{
    QString out;
    // A guess with an eighth to spare, so 80 characters reserve 90; more entities than that just
    // make the string grow.
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text);
    return out;
}

QString bold(QStringView marked)
{
    static constexpr QStringView kMark = u"**";
    QString out;
    out.reserve(marked.size() + 16);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = marked.indexOf(kMark, from);
        // The search starts past the opening mark, so three asterisks in a row hold no pair.
        const qsizetype close = open < 0 ? -1 : marked.indexOf(kMark, open + kMark.size());
        if (close < 0) {
            // No pair left: the rest, a lone mark included, is plain text.
            appendEscaped(out, marked.mid(from));
            return out;
        }
        appendEscaped(out, marked.mid(from, open - from));
        out += QLatin1String("<b>");
        appendEscaped(out, marked.mid(open + kMark.size(), close - open - kMark.size()));
        out += QLatin1String("</b>");
        // In "a **b** c" the marks are at 2 and 5, so the scan resumes at 7.
        from = close + kMark.size();
    }
}

} // namespace daloro::StyledText
