#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace daloro {

// Keeps a scrolling list on its newest (bottom) line while lines arrive, stops as soon as the user
// scrolls up, and resumes when the user comes back within 24 px of the bottom or asks for the
// latest line. The list feeds it every change of its geometry; it answers whether to jump to the
// bottom. A pure scroll (neither height changed) never jumps, and a move up that comes with
// shrinking content (its end moving up) or a resized view does not stop following. The content
// height may be a version of the content that rises at every change of it (a list whose heights
// are estimates): growth and shrinking are then told apart by the content's end.
//
// Main thread; the view that owns the list owns this object.
class FollowLatest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    // One sample of the list's geometry, in logical pixels.
    struct Metrics
    {
        double top = 0;              // the visible region's top, in content coordinates
        double distanceToBottom = 0; // content height minus the visible region's bottom
        double contentHeight = 0;
        double containerHeight = 0;
        bool operator==(const Metrics &) const = default;
    };
    static constexpr double kBottomSlack = 24;

    using QObject::QObject;

    [[nodiscard]] bool following() const { return m_following; }

    // A new sample; true when the list must be put at its bottom now (without animation). The
    // first sample puts a new list at its bottom.
    bool update(const Metrics &sample);
    Q_INVOKABLE bool update(double top, double distanceToBottom, double contentHeight, double containerHeight)
    {
        return update(Metrics{top, distanceToBottom, contentHeight, containerHeight});
    }
    // The "Latest" button: follow again (the list then scrolls to its bottom).
    Q_INVOKABLE void followAgain();
    // A line shown from elsewhere: stop following at once, so that no growth or estimate corrected
    // while the list scrolls to that line puts it back at its bottom. Samples still at `top`, where
    // the list is now (the scroll has not begun), do not follow again; once the list has moved,
    // coming back within the slack of the bottom follows again, as after a scroll up.
    Q_INVOKABLE void stopFollowing(double top);

Q_SIGNALS:
    void followingChanged();

private:
    void setFollowing(bool following);

    std::optional<Metrics> m_last;
    // The top where stopFollowing() found the list, until a sample leaves it.
    std::optional<double> m_heldAt;
    bool m_following = true;
};

} // namespace daloro
