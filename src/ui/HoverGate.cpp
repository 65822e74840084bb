/*
 * Brings the target item's hover acceptance in line with `accepts` whenever either one is set.
 */
#include "ui/HoverGate.h"

namespace daloro {

HoverGate::HoverGate(QObject *parent)
    : QObject(parent)
{}

HoverGate::~HoverGate() = default;

void HoverGate::setTarget(QQuickItem *target)
{
    if (m_target == target)
        return;
    m_target = target;
    // `accepts` starts false, so a new target stops taking hover here even if `accepts` is never
    // set.
    apply();
    Q_EMIT targetChanged();
}

void HoverGate::setAccepts(bool accepts)
{
    if (m_accepts == accepts)
        return;
    m_accepts = accepts;
    apply();
    Q_EMIT acceptsChanged();
}

void HoverGate::apply()
{
    if (m_target && m_target->acceptHoverEvents() != m_accepts)
        m_target->setAcceptHoverEvents(m_accepts);
}

} // namespace daloro
