#include "app/NoticePlace.h"

#include <algorithm>

namespace daloro {

namespace {

// Between the notice and the screen's edge or the window beside it.
constexpr int kNoticeGap = 16;

} // namespace

QPoint noticePlace(const QRect &available, const QSize &notice, const std::optional<QRect> &inUse)
{
    const int top = available.top() + kNoticeGap;
    const QRect atTop(QPoint(available.left() + (available.width() - notice.width()) / 2, top), notice);
    if (!inUse || !atTop.intersects(*inUse))
        return atTop.topLeft();

    // Level with the window's top (which lies near the screen's: the top place was not clear).
    const int level = std::max(inUse->top(), top);
    const QRect right(QPoint(inUse->right() + 1 + kNoticeGap, level), notice);
    if (available.contains(right))
        return right.topLeft();
    const QRect left(QPoint(inUse->left() - kNoticeGap - notice.width(), level), notice);
    if (available.contains(left))
        return left.topLeft();
    return {std::max(available.left(), available.right() + 1 - kNoticeGap - notice.width()), top};
}

} // namespace daloro
