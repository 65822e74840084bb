#pragma once

#include <QObject>

#include <functional>

class QWindow;

namespace daloro {

// Tells a window of fixed size (the settings) how much of its lower part the subtitle panel covers
// while the panel stays above the other windows, so that the window's content can end above it: a
// page scrolled to its end then shows its last rows in sight. The window reads the height in its
// QML property `panelCover` (an int, in pixels; 0 while nothing is covered, and never more than
// half the window, which would leave too little to scroll through). Kept up to date as either
// window moves, is resized, shows or hides.
//
// One per window, a child of it. Main thread.
class PanelCover : public QObject
{
public:
    // `panel` gives the panel's window; none while there is no panel.
    PanelCover(QWindow &window, std::function<QWindow *()> panel);
    ~PanelCover() override;

    // The part of `window`'s height, from its bottom, that a panel standing at `panel` covers (both
    // in screen coordinates; `window` without its frame).
    [[nodiscard]] static int covered(const QRect &window, const QRect &panel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QWindow &m_window;
    std::function<QWindow *()> m_panel;
    bool m_pending = false;
};

} // namespace daloro
