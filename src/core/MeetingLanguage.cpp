#include "core/MeetingLanguage.h"

#include "core/IcuText.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace daloro {

namespace {

const MeetingLanguageNames &info(MeetingLanguage language)
{
    return enumTextRow(language);
}

// The development language; also the interface language when none of the user's matches.
constexpr QStringView kDevelopmentLocalization = u"en";

// The name of `code` in `in`, or the English name when the locale data has none (ICU then answers
// with the code itself).
QString languageName(MeetingLanguage language, const icu::Locale &in)
{
    const QByteArray code = info(language).text.toLatin1();
    icu::UnicodeString name;
    icu::Locale(code.constData()).getDisplayLanguage(in, name);
    const QString result = icu_text::fromIcu(name);
    if (result.isEmpty() || result == info(language).text)
        return info(language).english.toString();
    return result;
}

// "pt-BR", "fr_CA.UTF-8" or "de_DE@euro" → its language and script, as QLocale understands them.
QString bareTag(QStringView identifier);

QLocale languageOf(QStringView identifier)
{
    return QLocale(bareTag(identifier));
}

// The bare POSIX or BCP 47 form of a locale name: "fr_CA.UTF-8" and "de_DE@euro" lose what
// follows the dot or the at sign.
QString bareTag(QStringView identifier)
{
    QString tag = identifier.toString();
    tag.truncate(tag.indexOf(QLatin1Char('.')) < 0 ? tag.size() : tag.indexOf(QLatin1Char('.')));
    tag.truncate(tag.indexOf(QLatin1Char('@')) < 0 ? tag.size() : tag.indexOf(QLatin1Char('@')));
    return tag.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// The region of a locale name as written ("JP" of "en_JP.UTF-8", "419" of "es-419"), even where
// Qt's locale data has no locale for it; empty when it names none.
QString regionOf(QStringView identifier)
{
    const QStringList parts = bareTag(identifier).split(QLatin1Char('-'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        const bool letters = part.size() == 2 && part[0].isLetter() && part[1].isLetter();
        const bool digits = part.size() == 3 && std::all_of(part.begin(), part.end(),
                                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (letters || digits)
            return part.toUpper();
    }
    return {};
}

// The first of `localizations` that serves one of the user's preferred languages, in the user's
// order: the same language (and script, when the localisation names one). The development
// localisation when none does.
QString chosenLocalization(const QStringList &localizations, const QStringList &preferredLanguages)
{
    for (const QString &preferred : preferredLanguages) {
        const QLocale wanted = languageOf(preferred);
        if (wanted.language() == QLocale::C || wanted.language() == QLocale::AnyLanguage)
            continue;
        for (const QString &localization : localizations) {
            const QLocale offered = languageOf(localization);
            const bool scriptFits =
                !localization.contains(QLatin1Char('-')) || offered.script() == wanted.script();
            if (offered.language() == wanted.language() && scriptFits)
                return localization;
        }
    }
    return kDevelopmentLocalization.toString();
}

// The locale name the system gives for formats: LC_ALL, else LC_NUMERIC, else LANG.
QString systemFormatsLocaleName()
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

} // namespace

QString localeIdentifier(MeetingLanguage language)
{
    return info(language).identifier.toString();
}

QLocale localeLanguage(MeetingLanguage language)
{
    return QLocale(info(language).identifier.toString());
}

QString englishName(MeetingLanguage language)
{
    return info(language).english.toString();
}

QString displayName(MeetingLanguage language)
{
    return displayName(language, uiLocale());
}

QString displayName(MeetingLanguage language, const QLocale &locale)
{
    return languageName(language, icu_text::locale(locale));
}

QString nativeName(MeetingLanguage language)
{
    return nativeName(language, uiLocale());
}

QString nativeName(MeetingLanguage language, const QLocale &capitalizeIn)
{
    const QByteArray code = info(language).text.toLatin1();
    return capitalizedFirst(languageName(language, icu::Locale(code.constData())), capitalizeIn);
}

size_t qHash(MeetingLanguage language, size_t seed) noexcept
{
    return ::qHash(info(language).text, seed);
}

QStringList applicationLocalizations()
{
    // Add a code here with each translation the application ships.
    return {kDevelopmentLocalization.toString()};
}

QLocale uiLocale()
{
    const QLocale user = QLocale::system();
    return uiLocale(applicationLocalizations(), user.uiLanguages(), user);
}

QLocale uiLocale(const QStringList &localizations, const QStringList &preferredLanguages,
                 const QLocale &userLocale)
{
    const QLocale language = languageOf(chosenLocalization(localizations, preferredLanguages));
    const QLocale::Territory territory =
        userLocale.language() == QLocale::C ? QLocale::AnyTerritory : userLocale.territory();
    return QLocale(language.language(), language.script(), territory);
}

QString uiFormatsLocaleName()
{
    return uiFormatsLocaleName(applicationLocalizations(), QLocale::system().uiLanguages(),
                               systemFormatsLocaleName());
}

QString uiFormatsLocaleName(const QStringList &localizations, const QStringList &preferredLanguages,
                            const QString &userLocaleName)
{
    const QString chosen = chosenLocalization(localizations, preferredLanguages);
    const QLocale language = languageOf(chosen);
    QString name = QLocale::languageToCode(language.language());
    if (chosen.contains(QLatin1Char('-')))
        name += QLatin1Char('-') + QLocale::scriptToCode(language.script());
    if (const QString region = regionOf(userLocaleName); !region.isEmpty())
        name += QLatin1Char('-') + region;
    return name;
}

QString capitalizedFirst(QStringView text, const QLocale &locale)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype firstEnd = finder.toNextBoundary();
    icu::UnicodeString first = icu_text::toIcu(text.first(firstEnd));
    first.toUpper(icu_text::locale(locale));
    QString result = icu_text::fromIcu(first);
    result.append(text.sliced(firstEnd));
    return result;
}

} // namespace daloro
