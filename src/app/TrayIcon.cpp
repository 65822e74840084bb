#include "app/TrayIcon.h"

#include "app/TrayMenu.h"
#include "app/WidgetLook.h"
#include "ui/Appearance.h"
#include "ui/SymbolItem.h"
#include "ui/ThemeColor.h"
#include "ui/WidgetPalette.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QToolTip>

namespace daloro {

namespace {

// A symbol at the sizes trays ask for. Panels are dark on most desktops and light on some: the
// accent's lighter member reads on both.
QIcon symbolIcon(const QString &name)
{
    const QByteArray svg =
        SymbolItem::symbolSvg(name, ThemeColor::accent.color(ThemeColor::Appearance::dark));
    QSvgRenderer renderer(svg);
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

TrayIcon::TrayIcon(TrayMenu &menu, Appearance *look, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_qmenu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    if (look) {
        followLook(*m_qmenu, *look);
        drawSeparatorsInLook(*m_qmenu);
        // The icon's tooltip is one of Qt's own, which take their palette from QToolTip alone.
        const auto tooltips = [look] { QToolTip::setPalette(widgetPalette(look->look())); };
        tooltips();
        connect(look, &Appearance::darkChanged, this, tooltips);
    }
    m_icon->setContextMenu(m_qmenu.get());
    m_icon->setToolTip(QStringLiteral("Tovi?"));
    // Later, not within the change: a change may come from an item's own action, which a rebuild
    // deletes.
    connect(&menu, &TrayMenu::changed, this, [this] {
        if (!std::exchange(m_refreshPending, true))
            QMetaObject::invokeMethod(this, &TrayIcon::refresh, Qt::QueuedConnection);
    });
    refresh();
    m_icon->show();
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::refresh()
{
    m_refreshPending = false;
    const QString symbol = m_menu.symbol();
    if (symbol != m_symbol) {
        m_symbol = symbol;
        m_icon->setIcon(symbolIcon(symbol));
    }
    // Rebuilt whole: a handful of items, and only when something they show changed.
    m_qmenu->clear();
    for (const TrayMenu::Item &item : m_menu.items()) {
        if (item.isSeparator()) {
            m_qmenu->addSeparator();
            continue;
        }
        QAction *action = m_qmenu->addAction(item.title);
        action->setEnabled(item.enabled);
        if (item.action) {
            const TrayMenu::Action which = *item.action;
            connect(action, &QAction::triggered, &m_menu, [this, which] { m_menu.trigger(which); });
        }
    }
}

} // namespace daloro
