#pragma once

#include <QColor>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace daloro {

// Gives a read-only TextEdit its text and paints search hits behind it: the ranges ([start, length]
// pairs of UTF-16 offsets into the whole text, as TranscriptLines gives them) get a background
// colour. The text stays plain: no markup is made from what a meeting said.
//
// The text and its hits are laid out together: the hits of a new text are painted in the same
// layout as the text (a text item lays out its whole text on every change of its document, and the
// text is the dear part of a row that a list gives its next line). While `pooled` (the row is kept
// aside for its next line) the shown text is emptied and what comes for the next line waits, so that
// the text, its hits and the width it gets on the way come in one layout when the pooling ends.
//
// Main thread; one per text, set on the TextEdit whose `textDocument` it is given (the TextEdit's
// own text is set only through it).
class HitHighlighter : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QVariantList hits READ hits WRITE setHits NOTIFY hitsChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool pooled READ pooled WRITE setPooled NOTIFY pooledChanged)

public:
    explicit HitHighlighter(QObject *parent = nullptr);
    ~HitHighlighter() override;

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] const QVariantList &hits() const { return m_hits; }
    void setHits(const QVariantList &hits);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] bool pooled() const { return m_pooled; }
    void setPooled(bool pooled);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void documentChanged();
    void textChanged();
    void hitsChanged();
    void colorChanged();
    void pooledChanged();

private:
    // Whether what is set can reach the text item now.
    [[nodiscard]] bool applying() const;
    // Brings the text item to the text and hits: the text (with its hits painted as it is laid out)
    // when it differs, else the hits alone.
    void apply();
    // The shown text changed (from `from`, `added` characters): its blocks there get the hits'
    // formats, taken into the text's own layout.
    void contentsChanged(int from, int removed, int added);
    // Sets the hits' formats on the document's blocks that meet [from, to); whether any block's
    // formats changed.
    bool paint(int from, int to);
    void repaint();

    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_contentsChange;
    QString m_text;
    QVariantList m_hits;
    QColor m_color;
    bool m_pooled = false;
    bool m_complete = false;
    // Some block of the document has hit formats (a line without hits has none to clear).
    bool m_painted = false;
};

} // namespace daloro
