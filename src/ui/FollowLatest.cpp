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
    if (b.distanceToBottom <= kBottomSlack)
        setFollowing(true);
    else if (a.top > b.top && b.contentHeight >= a.contentHeight && b.containerHeight == a.containerHeight)
        setFollowing(false);
    return m_following && changed;
}

void FollowLatest::followAgain()
{
    setFollowing(true);
}

void FollowLatest::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    Q_EMIT followingChanged();
}

} // namespace daloro
