#pragma once

#include <QObject>

class QQuickWindow;

namespace daloro {

// A window of the program's own that comes up without taking the keyboard from where it goes (the
// update notice), and is otherwise an ordinary window of the program: it comes up in front of the
// program's windows while the person uses the program, and a window of the program the person
// clicks comes in front of it. While they use another program it comes up below that program's
// windows, hiding nothing of them, and comes in front once they are back in the program. It takes
// the keyboard only when the person turns to it: when it is presented (they asked for it while
// typing nowhere) or clicked. Taking the keyboard as it comes up is not the person turning to it:
// only a click, or the keys given to it later, is. Otherwise the window manager is told that it takes no
// keyboard, so that it never gets it by itself: not as it maps, and not when another window closes and the
// window manager looks for one to give the keys to. Once it has lost the keys to another window it takes none
// again until it is turned to anew.
//
// One per window, a child of it. Main thread.
class QuietWindow : public QObject
{
    Q_OBJECT

public:
    explicit QuietWindow(QQuickWindow &window);

    // Shows the window without taking the keyboard, in front of the program's windows (below those
    // of another program in use); a window that has the keyboard now keeps it.
    void showQuietly();
    // Shows the window in front and gives it the keyboard.
    void present();
    // Puts the window behind the others, as a click on another window does.
    void sendBehind();

Q_SIGNALS:
    // The person clicked the window, or it took the keyboard other than as it was presented.
    void turnedTo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeKeys(bool take);

    QQuickWindow &m_window;
    // Shown while another program was in use: it comes in front once the person is back.
    bool m_awaitingProgram = false;
    // Presented and not yet active: the keyboard it takes next comes with its arrival.
    bool m_arriving = false;
};

} // namespace daloro
