#include "app/WindowBackdrop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

namespace daloro {

namespace {

// Set on a window from its show to its exposure: its first frame after being shown is still to come.
constexpr char kUndrawn[] = "daloroBackdropUndrawn";

} // namespace

WindowBackdrop::WindowBackdrop(Paint paint, std::function<void()> catchUp, QObject *parent)
    : QObject(parent)
    , m_paint(std::move(paint))
    , m_catchUp(std::move(catchUp))
{
    QCoreApplication::instance()->installEventFilter(this);
}

WindowBackdrop::~WindowBackdrop()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool WindowBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Expose)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    if (type == QEvent::Show) {
        m_catchUp();
        m_paint(*window, window->color());
        connect(window, &QQuickWindow::colorChanged, this, &WindowBackdrop::colourChanged,
                Qt::UniqueConnection);
        window->setProperty(kUndrawn, true);
    } else if (window->isExposed() && window->property(kUndrawn).toBool()) {
        // Qt Quick draws the frame from within its handling of this event.
        window->setProperty(kUndrawn, QVariant());
        m_catchUp();
    }
    return false;
}

void WindowBackdrop::colourChanged()
{
    if (auto *window = qobject_cast<QQuickWindow *>(sender()))
        m_paint(*window, window->color());
}

} // namespace daloro
