#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace daloro {

class TrayMenu;

// The tray icon with its menu, drawn from a TrayMenu: the icon shows the session state with our
// bundled symbols, the menu is rebuilt whenever the items change. Only made where the desktop
// shows a tray (available()); elsewhere the panel's controls and the hot keys remain the way in.
//
// Main thread. The menu model outlives the icon.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    explicit TrayIcon(TrayMenu &menu, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop shows tray icons now.
    [[nodiscard]] static bool available();

private:
    void refresh();

    TrayMenu &m_menu;
    std::unique_ptr<QMenu> m_qmenu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QString m_symbol;
    bool m_refreshPending = false;
};

} // namespace daloro
