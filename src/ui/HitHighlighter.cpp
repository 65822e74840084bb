#include "ui/HitHighlighter.h"

#include <QTextDocument>

#include <algorithm>

namespace daloro {

class HitHighlighter::Painter : public QSyntaxHighlighter
{
public:
    Painter(QTextDocument *document, const HitHighlighter &owner)
        : QSyntaxHighlighter(document)
        , m_owner(owner)
    {}

protected:
    void highlightBlock(const QString &text) override
    {
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + int(text.size());
        QTextCharFormat format;
        format.setBackground(m_owner.m_color);
        for (const QVariant &hit : m_owner.m_hits) {
            const QVariantList pair = hit.toList();
            if (pair.size() != 2)
                continue;
            const int start = std::max(pair[0].toInt(), blockStart);
            const int end = std::min(pair[0].toInt() + pair[1].toInt(), blockEnd);
            if (end > start)
                setFormat(start - blockStart, end - start, format);
        }
    }

private:
    const HitHighlighter &m_owner;
};

HitHighlighter::HitHighlighter(QObject *parent)
    : QObject(parent)
{}

HitHighlighter::~HitHighlighter() = default;

void HitHighlighter::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    delete m_painter;
    m_painter = nullptr;
    m_document = document;
    Q_EMIT documentChanged();
    repaint();
}

void HitHighlighter::setHits(const QVariantList &hits)
{
    if (hits == m_hits)
        return;
    m_hits = hits;
    Q_EMIT hitsChanged();
    repaint();
}

void HitHighlighter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    repaint();
}

void HitHighlighter::repaint()
{
    // The painter is made only once there is something to paint: most lines have no hits.
    if (!m_document)
        return;
    if (!m_painter) {
        if (m_hits.isEmpty())
            return;
        // Owned by the document, which goes with its text item.
        m_painter = new Painter(m_document->textDocument(), *this);
        connect(m_painter, &QObject::destroyed, this, [this] { m_painter = nullptr; });
        return;
    }
    m_painter->rehighlight();
}

} // namespace daloro
