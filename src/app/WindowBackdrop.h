#pragma once

#include <QObject>

#include <functional>

class QColor;
class QQuickWindow;
class QWindow;

namespace daloro {

// What a window of the program shows from the moment it is mapped until it has drawn its first
// frame: its own colour, in the look already said. Left to itself the window system shows an
// undrawn window as whatever lay there (black, with the remains of the window before it), and a
// loaded machine takes a second or more to draw the first frame.
//
// Watches every Qt Quick window of the application (an event filter on it). As a window is shown
// (just before it asks to be mapped), it first calls `catchUp` (the program's: take an answer of the
// desktop's look already waiting to be read, so that the window is shown in it), then gives
// `paint` the window's colour (the program's: x11::setBackground), and again whenever the colour
// changes. When the window is exposed after being shown, just before it draws that first frame,
// `catchUp` is called once more, so that the frame is drawn in an answer that came while the window
// was built and mapped.
//
// Main thread, made before the first window is shown.
class WindowBackdrop : public QObject
{
    Q_OBJECT

public:
    using Paint = std::function<void(QWindow &, const QColor &)>;

    WindowBackdrop(Paint paint, std::function<void()> catchUp, QObject *parent = nullptr);
    ~WindowBackdrop() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void colourChanged();

    Paint m_paint;
    std::function<void()> m_catchUp;
};

} // namespace daloro
