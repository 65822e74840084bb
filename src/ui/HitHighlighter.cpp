#include "ui/HitHighlighter.h"

#include <QQuickItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace daloro {

HitHighlighter::HitHighlighter(QObject *parent)
    : QObject(parent)
{}

HitHighlighter::~HitHighlighter()
{
    disconnect(m_contentsChange);
}

void HitHighlighter::componentComplete()
{
    // The properties of a new text item come one by one: its text is laid out once, with all of them.
    m_complete = true;
    apply();
}

bool HitHighlighter::applying() const
{
    return m_complete && !m_pooled && m_document;
}

void HitHighlighter::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    disconnect(m_contentsChange);
    m_painted = false;
    m_document = document;
    if (m_document)
        m_contentsChange = connect(m_document->textDocument(), &QTextDocument::contentsChange, this,
                                   &HitHighlighter::contentsChanged);
    Q_EMIT documentChanged();
    apply();
}

void HitHighlighter::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    apply();
}

void HitHighlighter::setHits(const QVariantList &hits)
{
    if (hits == m_hits)
        return;
    m_hits = hits;
    Q_EMIT hitsChanged();
    if (applying() && !(m_hits.isEmpty() && !m_painted))
        apply();
}

void HitHighlighter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    if (applying() && m_painted)
        repaint();
}

void HitHighlighter::setPooled(bool pooled)
{
    if (pooled == m_pooled)
        return;
    m_pooled = pooled;
    Q_EMIT pooledChanged();
    if (m_pooled && m_document && m_complete) {
        // Laying out nothing costs nothing: whatever comes while pooled (a width, a font) then
        // lays out no text that is about to go.
        if (auto *item = qobject_cast<QQuickItem *>(m_document->parent()))
            item->setProperty("text", QString());
    }
    apply();
}

void HitHighlighter::apply()
{
    if (!applying())
        return;
    auto *item = qobject_cast<QQuickItem *>(m_document->parent());
    if (item && item->property("text").toString() != m_text) {
        // Painted in the layout of the new text (see contentsChanged()).
        item->setProperty("text", m_text);
        return;
    }
    repaint();
}

void HitHighlighter::repaint()
{
    QTextDocument *document = m_document ? m_document->textDocument() : nullptr;
    if (!document || (!m_painted && m_hits.isEmpty()))
        return;
    const int length = document->characterCount();
    if (!paint(0, length))
        return;
    document->markContentsDirty(0, length);
    // Formats alone change no text, and the document tells its text item of no change: told as a
    // change of the whole text (no character differs), the item draws its blocks again.
    Q_EMIT document->contentsChange(0, length, length);
}

void HitHighlighter::contentsChanged(int from, int removed, int added)
{
    Q_UNUSED(removed);
    // A new text or a new width lays out within this signal: formats set here go into that layout.
    if (!m_painted && m_hits.isEmpty())
        return;
    QTextDocument *document = m_document->textDocument();
    if (paint(from, from + std::max(added, 1)))
        document->markContentsDirty(from, std::max(added, 1));
}

bool HitHighlighter::paint(int from, int to)
{
    QTextDocument *document = m_document->textDocument();
    QTextCharFormat format;
    format.setBackground(m_color);
    bool changed = false;
    bool painted = false;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        const int blockStart = block.position();
        const int blockEnd = blockStart + block.length();
        QList<QTextLayout::FormatRange> ranges;
        for (const QVariant &hit : std::as_const(m_hits)) {
            const QVariantList pair = hit.toList();
            if (pair.size() != 2)
                continue;
            const int start = std::max(pair[0].toInt(), blockStart);
            const int end = std::min(pair[0].toInt() + pair[1].toInt(), blockEnd);
            if (end > start)
                ranges.append({start - blockStart, end - start, format});
        }
        QTextLayout *layout = block.layout();
        if (layout->formats() != ranges) {
            layout->setFormats(ranges);
            changed = true;
        }
        painted = painted || !ranges.isEmpty();
    }
    // Blocks outside [from, to) keep what they had: only a whole repaint says none is left.
    if (from == 0 && to >= document->characterCount())
        m_painted = painted;
    else
        m_painted = m_painted || painted;
    return changed;
}

} // namespace daloro
