#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace daloro {

class Appearance;
class TrayMenu;

// The tray icon with its menu, drawn from a TrayMenu: the icon shows the session state with our
// bundled symbols, the menu is rebuilt whenever the items change. Only made where the desktop
// shows a tray (available()); elsewhere the panel's controls and the hot keys remain the way in.
//
// Where the program draws the menu and the icon's tooltip (an XEmbed tray), they take the program's
// light or dark look from `look`, following it; a StatusNotifier host draws the menu itself, in the
// desktop's look, from the items alone.
//
// Main thread. The menu model and the look outlive the icon.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(TrayMenu &menu, Appearance *look, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop shows tray icons now.
    [[nodiscard]] static bool available();

    // The menu as the program draws it.
    [[nodiscard]] QMenu &menu() const { return *m_qmenu; }

private:
    void refresh();

    TrayMenu &m_menu;
    std::unique_ptr<QMenu> m_qmenu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QString m_symbol;
    bool m_refreshPending = false;
};

} // namespace daloro
