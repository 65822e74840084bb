#pragma once

#include <QObject>

namespace daloro {

// The desktop's choice between a light and a dark look, where the desktop says one (the
// freedesktop settings portal's "color-scheme"). The platform library implements it over D-Bus;
// views fall back to the lightness of the palette while the answer is noPreference.
//
// Main thread only. The first answer may come after construction: schemeChanged() says so.
class ColorSchemeSource : public QObject
{
    Q_OBJECT
public:
    enum class Scheme { noPreference, dark, light };

    using QObject::QObject;

    [[nodiscard]] virtual Scheme scheme() const = 0;

Q_SIGNALS:
    void schemeChanged();
};

} // namespace daloro
