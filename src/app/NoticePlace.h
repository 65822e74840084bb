#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class QQuickWindow;
class QWindow;

namespace daloro {

// What a notice of the program's own is placed among, in screen coordinates.
struct NoticeRoom
{
    // The screen's free area.
    QRect available;
    // The frame of the window the person uses; none when no window of the program has the keyboard.
    std::optional<QRect> inUse;
    // Parts of the window in use that the notice keeps clear of where it has to go over the window:
    // its menus and toolbar, a banner's buttons, the field being typed in.
    QList<QRect> keepClear;
    // What the notice keeps clear of where a place allows: the program's windows that would stand
    // over it (the subtitle panel, kept above other windows) and the parts of its other windows
    // that it would hide (the main window's toolbar and banner while the settings are in use).
    QList<QRect> avoid;
};

// Where a notice whose frame is `notice` goes so that it hides nothing the person uses: never over
// the window in use, whose fields they may be typing in, where the screen has room. In order: the
// top of the screen's free area, centred, where that is clear of the window; else beside the
// window, right then left, level with its top; else below it, then above it, centred on it; of
// those the first clear of what to avoid, else the first such place elsewhere on the screen (as
// listed below). Where none is clear of both the window and what to avoid, it goes over the window
// where it covers none of the parts kept clear and nothing to avoid, as little of the window as it
// can; else beside the window though something to avoid stands there; else over the window where
// it covers as little as it can of the parts kept clear, then of what to avoid, then of the window.
// The places elsewhere and over the window are a corner or the middle row of the screen, or just
// below or above a part to keep clear or to avoid, the higher first, the right before the left.
// The answer is the frame's top left corner, inside the free area wherever the notice fits.
[[nodiscard]] QPoint noticePlace(const NoticeRoom &room, const QSize &notice);

// Keeps a notice window of the program's own (the update notice) where noticePlace puts it: placed
// before it first shows, and placed again while the person has not touched it whenever it stands
// where the window in use comes to be (the main window opening in place of the sign-in window, the
// window in use moved or grown under it), or where a window that stays above the others comes to
// be (the subtitle panel shown as listening starts, or moved over it), whether or not it took the
// keyboard as it came. Touched, it stays where the person has it: they clicked it or gave it the
// keyboard later (touch()), moved it, or clicked a window of the program that it stood over, which
// the window manager brings in front of it. Until the
// person moves it, it is placed again for each size it takes (it fits itself to its text once that
// is laid out). A window tells which of its parts a notice never covers in its QML property
// `keepClear`, a list of items; the field being typed in is one of them in any window. The
// program's windows that stay above others (the subtitle panel) and the parts its other windows
// keep clear are avoided where a place allows.
//
// One per notice window, a child of it. Main thread.
class NoticePlacement : public QObject
{
    Q_OBJECT

public:
    explicit NoticePlacement(QQuickWindow &notice);
    ~NoticePlacement() override;

    // Places the notice now, where it hides nothing of the window in use.
    void place();
    // The person turned to the notice (or sent it behind): it is placed no more by itself.
    void touch() { m_touched = true; }
    [[nodiscard]] bool touched() const { return m_touched; }

Q_SIGNALS:
    // The notice, untouched, was placed again for the window in use.
    void placedAgain();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window the person uses: the program's window with the keyboard, or the one they turned
    // to the notice from; none while another program is in use.
    [[nodiscard]] QWindow *inUse() const;
    void inUseChanged(QWindow *focused);
    // Places the untouched notice again if it stands where `window` is.
    void recheck(const QWindow &window);
    void placeAt(const QMargins &frame);
    [[nodiscard]] QRect noticeFrame() const;

    QQuickWindow &m_notice;
    QPointer<QWindow> m_inUse;
    QList<QMetaObject::Connection> m_watching;
    bool m_touched = false;
    // The person moved it: it stays where they put it, whatever its size.
    bool m_moved = false;
    // The notice's position as last asked for, and whether the window manager has still to move it
    // there: a move after that is the person's.
    QPoint m_asked;
    bool m_moving = false;
    // Until its first exposure the notice's frame is a guess.
    bool m_framed = false;
    QMargins m_frameGuess;
};

} // namespace daloro
