#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace daloro {

// Whether the desktop's sound server answers, which every capture needs: the checklist and the
// first-run setup say so before listening is tried, rather than show the audio as ready and let
// the start fail. The program fills it with the platform's watch (PulseServerWatch); tests with a
// fake. Main thread.
class SoundServerStatus : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // One plain line for the user while no sound server answers, with what the connection said;
    // none while one answers, and before the first try has ended.
    [[nodiscard]] virtual std::optional<QString> problem() const = 0;

    // That line: that no sound server answers, what the connection said (`reason`, such as
    // "Connection refused (error 6)") and what to do about it. The watch and a capture that could
    // not reach the server say the same.
    [[nodiscard]] static QString noServerText(const QString &reason);

Q_SIGNALS:
    void problemChanged();
};

} // namespace daloro
