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
    // Parts of the window in use that the notice never covers, where it has to go over the window:
    // its menus and toolbar, a banner's buttons, the field being typed in.
    QList<QRect> keepClear;
    // Other windows of the program that would stand over the notice (the subtitle panel, kept above
    // other windows): a place clear of them is taken where there is one.
    QList<QRect> avoid;
};

// Where a notice whose frame is `notice` goes so that it hides nothing the person uses: never over
// the window in use, whose fields they may be typing in. In order: the top of the screen's free
// area, centred, where that is clear of the window; else beside the window, right then left, level
// with its top; else below it, then above it, centred on it. Of those, the first clear of the
// windows to avoid, else the first. Where none is free (the window fills the screen), it goes over
// the window where it covers none of the parts to keep clear, and as little of the window as it
// can: a corner of the screen, or just below a part to keep clear, the higher first, the right
// before the left. The answer is the frame's top left corner, inside the free area wherever the
// notice fits.
[[nodiscard]] QPoint noticePlace(const NoticeRoom &room, const QSize &notice);

// Keeps a notice window of the program's own (the update notice) where noticePlace puts it: placed
// before it first shows, and placed again while the person has not touched it whenever the window
// in use changes and the notice stands over it (the main window opening in place of the sign-in
// window), or the window in use is moved or grows under it. Touched, it stays where the person has
// it: they clicked it or gave it the keyboard (touch()), moved it, or clicked a window of the
// program that it stood over, which the window manager brings in front of it. Until the person
// moves it, it is placed again for each size it takes (it fits itself to its text once that is
// laid out). A window tells which
// of its parts a notice never covers in its QML property `keepClear`, a list of items; the field
// being typed in is one of them in any window. The program's windows that stay above others (the
// subtitle panel) are avoided where a place allows.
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
    // Places the untouched notice again if it stands over the window in use.
    void recheck();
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
