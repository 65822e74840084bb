#pragma once

#include <QObject>

class QQuickWindow;

namespace daloro {

// A window of the program's own that comes up without taking the keyboard from where it goes (the
// update notice). While the person uses the program (one of its windows has the keyboard) it stays
// above the program's windows, where nothing the person uses lies over it; while they use another
// program it stays below that program's windows, hiding nothing of them. It takes the keyboard only
// when the person turns to it: when it is presented (they asked for it while typing nowhere) or
// clicked. Otherwise the window manager is told that it takes no keyboard, so that it never gets it
// by itself: not as it maps, and not when another window closes and the window manager looks for
// one to give the keys to. Once it has lost the keys to another window it takes none again until it
// is turned to anew.
//
// One per window, a child of it. Main thread.
class QuietWindow : public QObject
{
public:
    explicit QuietWindow(QQuickWindow &window);

    // Shows the window without taking the keyboard, in front of the program's windows (below those
    // of another program in use); a window that has the keyboard now keeps it.
    void showQuietly();
    // Shows the window in front and gives it the keyboard.
    void present();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeKeys(bool take);
    void keepAbove(bool above);

    QQuickWindow &m_window;
};

} // namespace daloro
