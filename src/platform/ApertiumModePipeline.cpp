/*
 * Splits a mode's command line into programs and arguments in one pass from left to right, without
 * a shell. Characters collect in a word, a blank or `|` closes the word into the current stage,
 * and `|` or the end of the line closes the stage. Quotes, backslashes and parameters add to the
 * open word without ending it, so `a'b c'd` is one word. The first construct it cannot read makes
 * the whole result empty; no partial pipeline is returned.
 */
#include "platform/ApertiumModePipeline.h"

namespace daloro {

namespace {

// Good for one read(), since the position and collected stages are not reset. It refers to the
// caller's line and parameters without copying them, so both must outlive it.
class Reader
{
public:
    Reader(QStringView line, const QStringList &parameters)
        : m_line(line)
        , m_parameters(parameters)
    {}

    std::optional<QList<QStringList>> read()
    {
        while (m_at < m_line.size()) {
            const QChar c = m_line[m_at];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                endWord();
                ++m_at;
            } else if (c == u'|') {
                endWord();
                if (!endStage())
                    return std::nullopt;
                ++m_at;
            } else if (c == u'\'') {
                if (!readSingleQuoted())
                    return std::nullopt;
            } else if (c == u'"') {
                if (!readDoubleQuoted())
                    return std::nullopt;
            } else if (c == u'\\') {
                if (m_at + 1 >= m_line.size())
                    return std::nullopt;
                append(m_line[m_at + 1]);
                m_at += 2;
            } else if (c == u'$') {
                if (!readParameter(false))
                    return std::nullopt;
            } else if (QStringView(u";&<>()`{}*?[]~#").contains(c)) {
                // Passing these on literally would give a program other arguments than the shell
                // would. Inside quotes most of them are plain text.
                return std::nullopt;
            } else {
                append(c);
                ++m_at;
            }
        }
        endWord();
        // The last stage has no `|` after it to close it. An empty line, or one that ends in `|`,
        // fails here.
        if (!endStage())
            return std::nullopt;
        return m_stages;
    }

private:
    void append(QChar c)
    {
        m_word.append(c);
        m_inWord = true;
    }
    void endWord()
    {
        // The flag, not the word's length, decides: `''` is an empty argument and must be kept,
        // while a run of blanks adds nothing.
        if (m_inWord)
            m_stage.append(m_word);
        m_word.clear();
        m_inWord = false;
    }
    bool endStage()
    {
        if (m_stage.isEmpty())
            return false;
        m_stages.append(m_stage);
        m_stage.clear();
        return true;
    }

    bool readSingleQuoted()
    {
        const qsizetype close = m_line.indexOf(u'\'', m_at + 1);
        if (close < 0)
            return false;
        m_word.append(m_line.mid(m_at + 1, close - m_at - 1));
        m_inWord = true;
        m_at = close + 1;
        return true;
    }

    bool readDoubleQuoted()
    {
        m_inWord = true;
        ++m_at;
        while (m_at < m_line.size()) {
            const QChar c = m_line[m_at];
            if (c == u'"') {
                ++m_at;
                return true;
            }
            // Within double quotes a backslash escapes only these four; before any other character
            // it stays in the word, so "a\n" keeps both the backslash and the n.
            if (c == u'\\' && m_at + 1 < m_line.size() && QStringView(u"\"\\$`").contains(m_line[m_at + 1])) {
                m_word.append(m_line[m_at + 1]);
                m_at += 2;
            } else if (c == u'$') {
                if (!readParameter(true))
                    return false;
            } else if (c == u'`') {
                return false;
            } else {
                m_word.append(c);
                ++m_at;
            }
        }
        return false;
    }

    // `$1` … `$9`, at m_at.
    bool readParameter(bool quoted)
    {
        if (m_at + 1 >= m_line.size())
            return false;
        // digitValue() is -1 for a non-digit, so `$(`, `$HOME` and `$0` are all refused. One digit
        // is read: `$12` is the first parameter followed by a 2.
        const int index = m_line[m_at + 1].digitValue();
        if (index < 1)
            return false;
        const QString value = index <= m_parameters.size() ? m_parameters[index - 1] : QString();
        m_word.append(value);
        // With the parameters "-n" and "", a bare `$2` leaves no word, but a quoted one leaves an
        // empty argument. The value goes in whole and is not split at blanks.
        if (quoted || !value.isEmpty())
            m_inWord = true;
        m_at += 2;
        return true;
    }

    QStringView m_line;
    const QStringList &m_parameters;
    qsizetype m_at = 0;
    QString m_word;
    bool m_inWord = false;
    QStringList m_stage;
    QList<QStringList> m_stages;
};

} // namespace

std::optional<QList<QStringList>> parseModePipeline(QStringView line, const QStringList &parameters)
{
    return Reader(line, parameters).read();
}

} // namespace daloro
