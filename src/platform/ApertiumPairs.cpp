#include "platform/ApertiumPairs.h"

#include <array>

namespace daloro {

namespace {

struct Direction
{
    MeetingLanguage source;
    MeetingLanguage target;
    const char *package;
    const char *mode;
};

// Each pair's package installs both of its directions. Our Portuguese is Brazilian, hence the
// Brazilian mode of the Spanish–Portuguese pair.
constexpr std::array kDirections{
    Direction{MeetingLanguage::english, MeetingLanguage::spanish, "apertium-eng-spa", "eng-spa"},
    Direction{MeetingLanguage::spanish, MeetingLanguage::english, "apertium-eng-spa", "spa-eng"},
    Direction{MeetingLanguage::spanish, MeetingLanguage::french, "apertium-fr-es", "es-fr"},
    Direction{MeetingLanguage::french, MeetingLanguage::spanish, "apertium-fr-es", "fr-es"},
    Direction{MeetingLanguage::spanish, MeetingLanguage::portuguese, "apertium-es-pt", "es-pt_BR"},
    Direction{MeetingLanguage::portuguese, MeetingLanguage::spanish, "apertium-es-pt", "pt-es"},
    Direction{MeetingLanguage::spanish, MeetingLanguage::italian, "apertium-spa-ita", "spa-ita"},
    Direction{MeetingLanguage::italian, MeetingLanguage::spanish, "apertium-spa-ita", "ita-spa"},
};

} // namespace

std::optional<ApertiumPack> apertiumPack(MeetingLanguage source, MeetingLanguage target)
{
    for (const Direction &direction : kDirections) {
        if (direction.source == source && direction.target == target)
            return ApertiumPack{QString::fromLatin1(direction.package), QString::fromLatin1(direction.mode)};
    }
    return std::nullopt;
}

QStringList parseApertiumModeList(const QByteArray &listing)
{
    QStringList modes;
    for (const QByteArray &line : listing.split('\n')) {
        const QString mode = QString::fromUtf8(line.trimmed());
        if (!mode.isEmpty())
            modes.append(mode);
    }
    return modes;
}

TranslationPackStatus apertiumPackStatus(MeetingLanguage source, MeetingLanguage target,
                                         const QStringList &listedModes)
{
    const std::optional<ApertiumPack> pack = apertiumPack(source, target);
    if (!pack)
        return TranslationPackStatus::unsupported;
    return listedModes.contains(pack->mode) ? TranslationPackStatus::installed
                                            : TranslationPackStatus::supported;
}

} // namespace daloro
