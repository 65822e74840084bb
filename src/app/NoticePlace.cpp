#include "app/NoticePlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <tuple>

namespace daloro {

namespace {

// Between the notice and the screen's edge, the window beside it or a part kept clear.
constexpr int kNoticeGap = 16;

qint64 area(const QRect &rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

qint64 covered(const QRect &place, const QList<QRect> &parts)
{
    qint64 sum = 0;
    for (const QRect &part : parts)
        sum += area(place.intersected(part));
    return sum;
}

// A notice's places anywhere on the screen, over the window in use or not, for when none beside it
// is free: the corners of the free area, the screen's middle rows, and just below or above each
// part to keep clear or to avoid; the higher first, and at each height the right, the left, then
// the middle.
QList<QRect> overPlaces(const NoticeRoom &room, const QSize &notice)
{
    const QRect &free = room.available;
    const int right = free.right() + 1 - kNoticeGap - notice.width();
    const int left = free.left() + kNoticeGap;
    const int middle = free.left() + (free.width() - notice.width()) / 2;
    QList<int> heights{free.top() + kNoticeGap, free.top() + (free.height() - notice.height()) / 2,
                       free.bottom() + 1 - kNoticeGap - notice.height()};
    for (const QList<QRect> *parts : {&room.keepClear, &room.avoid}) {
        for (const QRect &part : *parts) {
            heights.append(part.bottom() + 1 + kNoticeGap);
            heights.append(part.top() - kNoticeGap - notice.height());
        }
    }
    std::sort(heights.begin(), heights.end());
    heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    QList<QRect> places;
    for (const int y : std::as_const(heights)) {
        for (const int x : {right, left, middle}) {
            const QRect place(QPoint(x, y), notice);
            if (free.contains(place))
                places.append(place);
        }
    }
    return places;
}

} // namespace

QPoint noticePlace(const NoticeRoom &room, const QSize &notice)
{
    const QRect &free = room.available;
    const int top = free.top() + kNoticeGap;
    const QRect atTop(QPoint(free.left() + (free.width() - notice.width()) / 2, top), notice);
    if (!room.inUse)
        return atTop.topLeft();
    const QRect &inUse = *room.inUse;

    // Beside the window, level with its top (moved up as far as the screen's bottom needs), or
    // below or above it, centred on it (moved in from the screen's sides).
    const int level =
        std::clamp(inUse.top(), top, std::max(top, free.bottom() + 1 - kNoticeGap - notice.height()));
    const int across =
        std::clamp(inUse.left() + (inUse.width() - notice.width()) / 2, free.left() + kNoticeGap,
                   std::max(free.left() + kNoticeGap, free.right() + 1 - kNoticeGap - notice.width()));
    QList<QRect> beside;
    for (const QRect &place : {
             atTop,
             QRect(QPoint(inUse.right() + 1 + kNoticeGap, level), notice),
             QRect(QPoint(inUse.left() - kNoticeGap - notice.width(), level), notice),
             QRect(QPoint(across, inUse.bottom() + 1 + kNoticeGap), notice),
             QRect(QPoint(across, inUse.top() - kNoticeGap - notice.height()), notice),
         }) {
        if (free.contains(place) && !place.intersects(inUse))
            beside.append(place);
    }
    const QList<QRect> over = overPlaces(room, notice);

    // Clear of the window and of what to avoid: beside it, else anywhere else on the screen.
    for (const QList<QRect> *places : std::initializer_list<const QList<QRect> *>{&beside, &over}) {
        for (const QRect &place : *places) {
            if (!place.intersects(inUse) && covered(place, room.avoid) == 0)
                return place.topLeft();
        }
    }
    // Over the window where that hides none of its parts kept clear and nothing avoided stands
    // there (a panel kept above would hide the notice whole), as little of it as can be; else
    // beside it where something avoided stands.
    const QRect *best = nullptr;
    for (const QRect &place : over) {
        if (covered(place, room.keepClear) == 0 && covered(place, room.avoid) == 0 &&
            (!best || area(place.intersected(inUse)) < area(best->intersected(inUse))))
            best = &place;
    }
    if (best)
        return best->topLeft();
    if (!beside.isEmpty())
        return beside.first().topLeft();

    // Over the window: as little of the parts kept clear as can be, then of what to avoid, then of
    // the window.
    if (over.isEmpty())
        return {std::max(free.left(), free.right() + 1 - kNoticeGap - notice.width()), top};
    const auto cost = [&](const QRect &place) {
        return std::tuple(covered(place, room.keepClear), covered(place, room.avoid),
                          area(place.intersected(inUse)));
    };
    return std::min_element(over.begin(), over.end(),
                            [&](const QRect &a, const QRect &b) { return cost(a) < cost(b); })
        ->topLeft();
}

namespace {

// The program's window the person uses: the one with the keyboard, shown; none while another
// program is in use (or while the notice itself has the keys).
QWindow *windowInUse(const QWindow &notice)
{
    QWindow *focused = QGuiApplication::focusWindow();
    return focused && focused != &notice && focused->isVisible() ? focused : nullptr;
}

QRect onScreen(const QQuickItem &item)
{
    return QRectF(item.mapToGlobal(QPointF(0, 0)), item.mapToGlobal(QPointF(item.width(), item.height())))
        .toAlignedRect();
}

// The parts `window` lists in its `keepClear`, shown.
QList<QRect> listedParts(QQuickWindow &window)
{
    QList<QRect> parts;
    const QQmlListReference listed(&window, "keepClear");
    for (qsizetype i = 0; listed.isValid() && i < listed.count(); ++i) {
        const auto *item = qobject_cast<const QQuickItem *>(listed.at(i));
        if (item && item->isVisible() && item->width() > 0 && item->height() > 0)
            parts.append(onScreen(*item));
    }
    return parts;
}

// The parts of `window` a notice never covers: those it lists, and the field being typed in.
QList<QRect> partsKeptClear(QWindow *window)
{
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick)
        return {};
    QList<QRect> parts = listedParts(*quick);
    if (const QQuickItem *focused = quick->activeFocusItem();
        focused && focused->flags().testFlag(QQuickItem::ItemAcceptsInputMethod))
        parts.append(onScreen(*focused));
    return parts;
}

// The parts the program's other shown windows list as kept clear (the main window's toolbar and
// banner while the settings are in use): the notice making way for one window hides nothing of
// another one's controls where it can.
QList<QRect> partsKeptClearElsewhere(const QWindow &notice, const QWindow *inUse)
{
    QList<QRect> parts;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && window != &notice && window != inUse && window->isVisible())
            parts += listedParts(*quick);
    }
    return parts;
}

// Whether `window` stays above the program's other windows (the subtitle panel while kept on top).
bool staysAboveOthers(const QWindow &window)
{
    return window.isVisible() && window.flags().testFlag(Qt::WindowStaysOnTopHint);
}

// The frames of the program's shown windows that stay above others, which would hide the notice.
QList<QRect> staysAbove(const QWindow &notice)
{
    QList<QRect> frames;
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window != &notice && staysAboveOthers(*window))
            frames.append(window->frameGeometry());
    }
    return frames;
}

// The frame of another shown window of the program, taken to be like the notice's until the window
// manager has framed it.
QMargins framedElsewhere(const QWindow &notice, const QWindow *inUse)
{
    if (inUse && !inUse->frameMargins().isNull())
        return inUse->frameMargins();
    for (const QWindow *other : QGuiApplication::topLevelWindows()) {
        if (other != &notice && other->isVisible() && !other->frameMargins().isNull())
            return other->frameMargins();
    }
    return {};
}

} // namespace

NoticePlacement::NoticePlacement(QQuickWindow &notice)
    : QObject(&notice)
    , m_notice(notice)
{
    // The notice's own exposure and moves, and clicks on the program's other windows, which bring
    // the clicked one in front of the notice.
    qGuiApp->installEventFilter(this);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &NoticePlacement::inUseChanged);
    // The notice fits its size to its text once that is laid out, after it was first placed: it is
    // placed again for the size it has.
    for (auto signal : {&QWindow::widthChanged, &QWindow::heightChanged})
        connect(&notice, signal, this, [this] {
            if (!m_moved)
                place();
        });
    m_inUse = windowInUse(notice);
}

NoticePlacement::~NoticePlacement()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

void NoticePlacement::place()
{
    if (!m_framed)
        m_frameGuess = framedElsewhere(m_notice, inUse());
    placeAt(m_framed ? m_notice.frameMargins() : m_frameGuess);
}

QWindow *NoticePlacement::inUse() const
{
    // While the notice has the keys, the window the person came from.
    if (QGuiApplication::focusWindow() == &m_notice)
        return m_inUse && m_inUse->isVisible() ? m_inUse.data() : nullptr;
    return windowInUse(m_notice);
}

void NoticePlacement::placeAt(const QMargins &frame)
{
    QWindow *inUse = this->inUse();
    QScreen *screen = inUse ? inUse->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    NoticeRoom room;
    room.available = screen->availableGeometry();
    if (inUse)
        room.inUse = inUse->frameGeometry();
    room.keepClear = partsKeptClear(inUse);
    room.avoid = staysAbove(m_notice) + partsKeptClearElsewhere(m_notice, inUse);
    const QPoint corner = noticePlace(room, m_notice.size().grownBy(frame));
    m_asked = corner + QPoint(frame.left(), frame.top());
    m_moving = m_framed && m_notice.position() != m_asked;
    m_notice.setPosition(m_asked);
}

QRect NoticePlacement::noticeFrame() const
{
    if (m_framed)
        return m_notice.frameGeometry();
    return m_notice.geometry().marginsAdded(m_frameGuess);
}

void NoticePlacement::inUseChanged(QWindow *focused)
{
    if (!focused || focused == &m_notice || focused == m_inUse)
        return;
    m_inUse = focused;
    recheck(*focused);
}

void NoticePlacement::recheck(const QWindow &window)
{
    if (m_touched || !m_notice.isVisible() || !window.isVisible())
        return;
    if (!noticeFrame().intersects(window.frameGeometry()))
        return;
    placeAt(m_framed ? m_notice.frameMargins() : m_frameGuess);
    Q_EMIT placedAgain();
}

bool NoticePlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_notice) {
        if (event->type() == QEvent::Expose && !m_framed && m_notice.isExposed() &&
            !m_notice.frameMargins().isNull()) {
            // Framed now: placed again if the frame was not as guessed.
            m_framed = true;
            if (!m_moved && m_notice.frameMargins() != m_frameGuess)
                placeAt(m_notice.frameMargins());
        } else if (event->type() == QEvent::Move && m_framed) {
            // The first move after an ask is the window manager's answer to it; any other, the
            // person's (or the window manager's at their bidding).
            if (std::exchange(m_moving, false)) {
                m_asked = m_notice.position();
            } else if (m_notice.position() != m_asked) {
                m_moved = true;
                touch();
            }
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // The window in use moved or grew under the notice, or a window that stays above the others
        // (the subtitle panel as listening starts) came over it, or was moved there.
        if (const auto *window = qobject_cast<const QWindow *>(watched);
            window && !m_touched && (window == m_inUse || staysAboveOthers(*window)))
            recheck(*window);
        return false;
    default:
        break;
    }
    if (event->type() == QEvent::MouseButtonPress && !m_touched) {
        // A window of the program clicked where the notice stands over it comes in front of it:
        // sent behind, the notice stays where it is.
        const auto *clicked = qobject_cast<const QWindow *>(watched);
        if (clicked && clicked != &m_notice && m_notice.isVisible() &&
            clicked->frameGeometry().intersects(noticeFrame()))
            touch();
    }
    return false;
}

} // namespace daloro
