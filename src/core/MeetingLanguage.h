#pragma once

#include "core/EnumText.h"

#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace daloro {

// A language in which a meeting is held or into which its lines are translated. Its text
// (`toString`) is the two-letter code, such as "ja" or "zh": it is the stored form (settings,
// meeting files) and the identity in lists.
enum class MeetingLanguage {
    japanese,
    english,
    chinese,
    korean,
    spanish,
    french,
    german,
    italian,
    portuguese,
};

// Every language, in the order the menus list them.
[[nodiscard]] constexpr std::array<MeetingLanguage, 9> allMeetingLanguages()
{
    return {MeetingLanguage::japanese, MeetingLanguage::english, MeetingLanguage::chinese,
            MeetingLanguage::korean,   MeetingLanguage::spanish, MeetingLanguage::french,
            MeetingLanguage::german,   MeetingLanguage::italian, MeetingLanguage::portuguese};
}

// One row per language: its code (the text), the identifier the translator works with and the
// English name.
struct MeetingLanguageNames
{
    MeetingLanguage value;
    QStringView text;
    QStringView identifier;
    QStringView english;
};

constexpr std::array<MeetingLanguageNames, 9> enumTexts(MeetingLanguage)
{
    return {{
        {MeetingLanguage::japanese, u"ja", u"ja", u"Japanese"},
        {MeetingLanguage::english, u"en", u"en", u"English"},
        {MeetingLanguage::chinese, u"zh", u"zh-Hans", u"Chinese"},
        {MeetingLanguage::korean, u"ko", u"ko", u"Korean"},
        {MeetingLanguage::spanish, u"es", u"es", u"Spanish"},
        {MeetingLanguage::french, u"fr", u"fr", u"French"},
        {MeetingLanguage::german, u"de", u"de", u"German"},
        {MeetingLanguage::italian, u"it", u"it", u"Italian"},
        {MeetingLanguage::portuguese, u"pt", u"pt-BR", u"Portuguese"},
    }};
}

// The identifier the translator works with: the code, except "zh-Hans" for Chinese and "pt-BR"
// for Portuguese.
[[nodiscard]] QString localeIdentifier(MeetingLanguage language);

// The locale built from `localeIdentifier`.
[[nodiscard]] QLocale localeLanguage(MeetingLanguage language);

// The English name, also the fallback wherever the locale data has no name.
[[nodiscard]] QString englishName(MeetingLanguage language);

// The language's name in the interface language (`uiLocale`), or in `locale`. Not capitalised:
// a label that starts with it passes it through `capitalizedFirst`.
[[nodiscard]] QString displayName(MeetingLanguage language);
[[nodiscard]] QString displayName(MeetingLanguage language, const QLocale &locale);

// The language's name for itself, with a capital first letter by the rules of `uiLocale` (or of
// `capitalizeIn`).
[[nodiscard]] QString nativeName(MeetingLanguage language);
[[nodiscard]] QString nativeName(MeetingLanguage language, const QLocale &capitalizeIn);

[[nodiscard]] size_t qHash(MeetingLanguage language, size_t seed = 0) noexcept;

// The localisations the application ships, development language first.
[[nodiscard]] QStringList applicationLocalizations();

// The locale of the interface language, built anew at each call: the language of the first
// application localisation that the user prefers ("en" when none matches), with the region and
// formats of the user's own locale. Where the locale data has no locale for that language in the
// user's region, the language's default region is used.
[[nodiscard]] QLocale uiLocale();
// The same from explicit inputs: the application's localisations, the user's preferred languages
// in order (BCP 47 or POSIX form) and the user's locale.
[[nodiscard]] QLocale uiLocale(const QStringList &localizations, const QStringList &preferredLanguages,
                               const QLocale &userLocale);

// The BCP 47 name for number, date and currency formats: the interface language (as uiLocale
// chooses it) with the region of the user's own locale, "en-JP" for English in Japan. Qt's locale
// data lacks most such pairs and would give United States formats; ICU has them, so formats are
// made through ICU with this name. Without a region in the user's locale, the language alone.
[[nodiscard]] QString uiFormatsLocaleName();
// The same from explicit inputs; `userLocaleName` as the system gives it ("en_JP.UTF-8").
[[nodiscard]] QString uiFormatsLocaleName(const QStringList &localizations,
                                          const QStringList &preferredLanguages,
                                          const QString &userLocaleName);

// `text` with its first user-perceived character upper-cased by the rules of `locale` (a Turkish
// "i" becomes "İ"); the rest unchanged. An empty text stays empty.
[[nodiscard]] QString capitalizedFirst(QStringView text, const QLocale &locale);

} // namespace daloro

Q_DECLARE_METATYPE(daloro::MeetingLanguage)
