#pragma once

#include <QByteArrayView>
#include <QObject>

#include <optional>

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

    // A scheme's name where it is written down (the settings, the colour-scheme helper's reports):
    // "dark", "light" or "noPreference"; and the scheme a name stands for, none for any other text.
    [[nodiscard]] static const char *name(Scheme scheme)
    {
        switch (scheme) {
        case Scheme::dark:
            return "dark";
        case Scheme::light:
            return "light";
        case Scheme::noPreference:
            break;
        }
        return "noPreference";
    }
    [[nodiscard]] static std::optional<Scheme> named(QByteArrayView name)
    {
        for (const Scheme scheme : {Scheme::noPreference, Scheme::dark, Scheme::light}) {
            if (name == ColorSchemeSource::name(scheme))
                return scheme;
        }
        return std::nullopt;
    }

Q_SIGNALS:
    void schemeChanged();
};

} // namespace daloro
