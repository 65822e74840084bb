#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Paints search hits behind the text of a read-only TextEdit: the ranges ([start, length] pairs of
// UTF-16 offsets into the whole text, as TranscriptLines gives them) get a background colour. The
// text stays plain: no markup is made from what a meeting said.
//
// Main thread; one per text.
class HitHighlighter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariantList hits READ hits WRITE setHits NOTIFY hitsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit HitHighlighter(QObject *parent = nullptr);
    ~HitHighlighter() override;

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] const QVariantList &hits() const { return m_hits; }
    void setHits(const QVariantList &hits);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void documentChanged();
    void hitsChanged();
    void colorChanged();

private:
    class Painter;
    void repaint();

    QPointer<QQuickTextDocument> m_document;
    QVariantList m_hits;
    QColor m_color;
    Painter *m_painter = nullptr;
};

} // namespace daloro
