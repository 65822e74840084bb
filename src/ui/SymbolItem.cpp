#include "ui/SymbolItem.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace daloro {

namespace {

constexpr qint64 kMaxSymbolSize = 64 * 1024;

// The parsed symbols in use, by name and colour: rows of a list show the same few symbols over and
// over, and each row made would otherwise read and parse the same file again. An entry lives as
// long as a symbol draws with it. Main thread only (paint() reads a renderer on the render thread
// while the main thread waits in the synchronisation).
std::shared_ptr<QSvgRenderer> sharedRenderer(const QString &name, const QColor &color)
{
    using Parsed = QHash<QPair<QString, QRgb>, std::weak_ptr<QSvgRenderer>>;
    static Parsed parsed;
    const QPair<QString, QRgb> key{name, color.rgba()};
    if (std::shared_ptr<QSvgRenderer> known = parsed.value(key).lock())
        return known;
    if (parsed.size() >= 256)
        parsed.removeIf([](Parsed::iterator entry) { return entry.value().expired(); });
    const QByteArray svg = SymbolItem::symbolSvg(name, color);
    if (svg.isEmpty())
        return nullptr;
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (!renderer->isValid())
        return nullptr;
    renderer->setAspectRatioMode(Qt::KeepAspectRatio);
    parsed.insert(key, renderer);
    return renderer;
}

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
    // Drawn again with what is parsed now: a symbol that was hidden when it changed may have been
    // drawn empty meanwhile.
    update();
    m_renderer = sharedRenderer(m_name, m_color);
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
