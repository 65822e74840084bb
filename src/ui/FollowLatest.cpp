#include "ui/FollowLatest.h"

namespace daloro {

bool FollowLatest::update(const Metrics &b)
{
    if (!m_last) {
        m_last = b;
        return m_following;
    }
    const Metrics a = *m_last;
    if (a == b)
        return false;
    m_last = b;

    const bool changed = b.contentHeight != a.contentHeight || b.containerHeight != a.containerHeight;
    // The content's end, in content coordinates. A move up that comes with a change of the content
    // and its end moving up (lines removed, a search narrowing them) is the list's own, not a
    // scroll: the content height a list passes may be a version of its content, which only rises.
    const double endA = a.top + a.containerHeight + a.distanceToBottom;
    const double endB = b.top + b.containerHeight + b.distanceToBottom;
    const bool shrank = b.contentHeight != a.contentHeight && endB < endA;
    if (m_heldAt && b.top != *m_heldAt)
        m_heldAt.reset();
    if (m_heldAt)
        return false;
    if (b.distanceToBottom <= kBottomSlack)
        setFollowing(true);
    else if (a.top > b.top && !shrank && b.contentHeight >= a.contentHeight &&
             b.containerHeight == a.containerHeight)
        setFollowing(false);
    return m_following && changed;
}

void FollowLatest::followAgain()
{
    m_heldAt.reset();
    setFollowing(true);
}

void FollowLatest::stopFollowing(double top)
{
    m_heldAt = top;
    setFollowing(false);
}

void FollowLatest::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    Q_EMIT followingChanged();
}

} // namespace daloro
