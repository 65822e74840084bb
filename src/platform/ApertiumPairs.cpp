/*
 * Holds the fixed table of directions Apertium can translate here, and the pure functions that
 * read it. apertiumPack() is the one lookup into the table, and apertiumPackStatus() combines it
 * with the mode names that parseApertiumModeList() extracts from a listing. The warm-up sentences
 * are kept apart from the table and depend on the source language alone, so the two must be
 * extended together.
 */
#include "platform/ApertiumPairs.h"

#include <array>

namespace daloro {

namespace {

// One row per direction, not per pair. Plain character pointers let the table be constexpr;
// apertiumPack() converts them to QString.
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
    // Both ends must match in order. Spanish to French finds "es-fr" and the reverse finds
    // "fr-es", while English to French has no row and falls through to nothing.
    for (const Direction &direction : kDirections) {
        if (direction.source == source && direction.target == target)
            return ApertiumPack{QString::fromLatin1(direction.package), QString::fromLatin1(direction.mode)};
    }
    return std::nullopt;
}

QString apertiumWarmUpText(MeetingLanguage source)
{
    // Questions, numbers, names, past and future forms and a subordinate clause: most of the
    // transfer rules and the dictionaries' common sections, in one line of meeting speech.
    switch (source) {
    case MeetingLanguage::english:
        return QStringLiteral("Good morning, could we check the numbers from last week before Anna "
                              "sends the new plan to the team on Friday?");
    case MeetingLanguage::spanish:
        return QStringLiteral("Buenos días, ¿podemos revisar los números de la semana pasada antes de "
                              "que Ana envíe el nuevo plan al equipo el viernes?");
    case MeetingLanguage::french:
        return QStringLiteral("Bonjour, pouvons-nous vérifier les chiffres de la semaine dernière avant "
                              "qu'Anne envoie le nouveau plan à l'équipe vendredi ?");
    case MeetingLanguage::portuguese:
        return QStringLiteral("Bom dia, podemos conferir os números da semana passada antes que a Ana "
                              "mande o novo plano para a equipe na sexta-feira?");
    case MeetingLanguage::italian:
        return QStringLiteral("Buongiorno, possiamo controllare i numeri della settimana scorsa prima che "
                              "Anna mandi il nuovo piano alla squadra venerdì?");
    // None of these is the source of a row in kDirections, so they get an empty text. A new row
    // that starts from one of them needs a sentence above. Without a default label, compilers can
    // warn when a new language is not handled.
    case MeetingLanguage::japanese:
    case MeetingLanguage::chinese:
    case MeetingLanguage::korean:
    case MeetingLanguage::german:
        break;
    }
    return {};
}

QStringList parseApertiumModeList(const QByteArray &listing)
{
    QStringList modes;
    for (const QByteArray &line : listing.split('\n')) {
        // Trimming removes the indentation, which would otherwise defeat the exact comparison in
        // apertiumPackStatus(). A listing of "  eng-spa\n  spa-eng\n" splits into three pieces;
        // the last is empty and is dropped, leaving two modes.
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
    // The whole name must match, including case: a listed "es-pt" does not make Spanish to
    // Portuguese installed, because its mode is "es-pt_BR". An empty list, as after a failed
    // listing, gives supported.
    return listedModes.contains(pack->mode) ? TranslationPackStatus::installed
                                            : TranslationPackStatus::supported;
}

} // namespace daloro
