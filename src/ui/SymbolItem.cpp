#include "ui/SymbolItem.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace daloro {

namespace {

constexpr qint64 kMaxSymbolSize = 64 * 1024;

} // namespace

SymbolItem::SymbolItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // A hidden symbol (an avatar's ring, a mark shown only in some states) is parsed when it
    // first shows, not when it is made.
    connect(this, &QQuickItem::visibleChanged, this, [this] {
        if (m_stale && isVisible())
            polish();
    });
}

SymbolItem::~SymbolItem() = default;

void SymbolItem::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    changed();
    Q_EMIT nameChanged();
}

void SymbolItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    changed();
    Q_EMIT colorChanged();
}

void SymbolItem::changed()
{
    m_stale = true;
    polish();
    update();
}

void SymbolItem::updatePolish()
{
    if (!m_stale || !isVisible())
        return;
    m_stale = false;
    m_renderer.reset();
    // Drawn again with what is parsed now: a symbol that was hidden when it changed may have been
    // drawn empty meanwhile.
    update();
    const QByteArray svg = symbolSvg(m_name, m_color);
    if (svg.isEmpty())
        return;
    auto renderer = std::make_unique<QSvgRenderer>(svg);
    if (!renderer->isValid())
        return;
    renderer->setAspectRatioMode(Qt::KeepAspectRatio);
    m_renderer = std::move(renderer);
}

QByteArray SymbolItem::symbolSvg(const QString &name, const QColor &color)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9][a-z0-9.-]*$"));
    if (!valid.match(name).hasMatch() || !color.isValid())
        return {};
    QFile file(QStringLiteral(":/qt/qml/Daloro/Kit/kit/symbols/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSymbolSize)
        return {};
    QByteArray svg = file.readAll();
    svg.replace("currentOpacity", QByteArray::number(color.alphaF(), 'f', 3));
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

void SymbolItem::paint(QPainter *painter)
{
    if (!m_renderer)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    m_renderer->render(painter, QRectF(0, 0, width(), height()));
}

} // namespace daloro
