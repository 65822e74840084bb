/*
 * Turns a user profile into JSON and back, and supplies the choices and texts offered for its
 * fields. toJson() and fromJson() have to agree on the seven keys, since fromJson() fails when one
 * is absent. The lists fix the order of the choices, while label() and detail() give their
 * translated texts. The region functions draw on ICU's country list and on QLocale, and both give
 * two-letter codes. Nothing here keeps state between calls.
 */
#include "backend/UserProfile.h"

#include "backend/BackendJson.h"
#include "core/NameMatching.h"

#include <QCollator>
#include <QCoreApplication>
#include <QJsonArray>

#include <unicode/uloc.h>

#include <algorithm>
#include <cstring>

namespace daloro {

bool UserProfile::isComplete() const
{
    // The name is trimmed here as well because a profile need not come from
    // SettingsProfile::read(): a name of two spaces counts as missing. The use may be any
    // non-empty text, even one that matches no UseCase.
    return !trimmedBlanks(name).isEmpty() && !useCase.isEmpty();
}

QJsonObject UserProfile::toJson() const
{
    // Empty fields are written too, as "" or [], because fromJson() refuses an object that lacks a
    // key.
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("nameVariants"), QJsonArray::fromStringList(nameVariants)},
        {QStringLiteral("about"), about},
        {QStringLiteral("useCase"), useCase},
        {QStringLiteral("workField"), workField},
        {QStringLiteral("referralSource"), referralSource},
        {QStringLiteral("region"), region},
    };
}

Result<UserProfile, QString> UserProfile::fromJson(const QJsonValue &json, const QString &path)
{
    BackendJson::ObjectReader reader(json, path);
    UserProfile profile;
    profile.name = reader.string(QLatin1String("name"));
    profile.nameVariants = reader.strings(QLatin1String("nameVariants"));
    profile.about = reader.string(QLatin1String("about"));
    profile.useCase = reader.string(QLatin1String("useCase"));
    profile.workField = reader.string(QLatin1String("workField"));
    profile.referralSource = reader.string(QLatin1String("referralSource"));
    profile.region = reader.string(QLatin1String("region"));
    // One check after all the reads decides the result, so a partly filled profile is never
    // returned.
    if (!reader.ok())
        return fail(reader.error());
    return profile;
}

QList<UserProfile::UseCase> UserProfile::allUseCases()
{
    // A new enumerator has to be added to this list by hand, as well as to enumTexts() and the
    // switches below; the compiler does not notice its absence here.
    return {UseCase::personal, UseCase::student, UseCase::work};
}

QList<UserProfile::WorkField> UserProfile::allWorkFields()
{
    return {WorkField::engineering, WorkField::business, WorkField::healthcare, WorkField::legal,
            WorkField::other};
}

QList<UserProfile::ReferralSource> UserProfile::allReferralSources()
{
    // The underscore in friend_ only avoids the C++ keyword; the stored text is "friend".
    return {ReferralSource::friend_, ReferralSource::search,  ReferralSource::social,
            ReferralSource::video,   ReferralSource::article, ReferralSource::other};
}

// The literals stay inside the translate() calls because lupdate collects them from the source,
// and the "//:" line above each is handed to the translators.
QString UserProfile::label(UseCase useCase)
{
    switch (useCase) {
    case UseCase::personal:
        //: What Tovi? is used for: personal life (family, friends, travel)
        return QCoreApplication::translate("UserProfile", "Personal");
    case UseCase::student:
        //: What Tovi? is used for: studying (lectures, classes)
        return QCoreApplication::translate("UserProfile", "Student");
    case UseCase::work:
        //: What Tovi? is used for: work meetings
        return QCoreApplication::translate("UserProfile", "Work");
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new enumerator has no text.
    return QString();
}

QString UserProfile::detail(UseCase useCase)
{
    switch (useCase) {
    case UseCase::personal:
        return QCoreApplication::translate("UserProfile", "Family, friends, appointments, travel");
    case UseCase::student:
        return QCoreApplication::translate("UserProfile", "Lectures, classes, study groups");
    case UseCase::work:
        return QCoreApplication::translate("UserProfile", "Meetings with colleagues and clients");
    }
    return QString();
}

QString UserProfile::label(WorkField workField)
{
    switch (workField) {
    case WorkField::engineering:
        //: A field of work
        return QCoreApplication::translate("UserProfile", "Engineering and tech");
    case WorkField::business:
        //: A field of work
        return QCoreApplication::translate("UserProfile", "Business and sales");
    case WorkField::healthcare:
        //: A field of work
        return QCoreApplication::translate("UserProfile", "Healthcare");
    case WorkField::legal:
        //: A field of work
        return QCoreApplication::translate("UserProfile", "Legal");
    case WorkField::other:
        //: A field of work not in the list
        return QCoreApplication::translate("UserProfile", "Something else");
    }
    return QString();
}

QString UserProfile::label(ReferralSource source)
{
    switch (source) {
    case ReferralSource::friend_:
        //: How the user heard about Tovi?
        return QCoreApplication::translate("UserProfile", "A friend or colleague");
    case ReferralSource::search:
        //: How the user heard about Tovi?
        return QCoreApplication::translate("UserProfile", "A web search");
    case ReferralSource::social:
        //: How the user heard about Tovi?
        return QCoreApplication::translate("UserProfile", "Social media");
    case ReferralSource::video:
        //: How the user heard about Tovi?
        return QCoreApplication::translate("UserProfile", "A video");
    case ReferralSource::article:
        //: How the user heard about Tovi?
        return QCoreApplication::translate("UserProfile", "An article or blog");
    case ReferralSource::other:
        //: How the user heard about Tovi?
        return QCoreApplication::translate("UserProfile", "Somewhere else");
    }
    return QString();
}

namespace {

// Unlike std::isalpha, this does not depend on the C locale and accepts negative char values.
bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Asks ICU for the region's name in the given locale and falls back to the code. For "DE" the id
// is "und_DE", which an English locale names "Germany".
QString regionName(const char *code, const QByteArray &localeName)
{
    // ICU names a region through a locale id that carries only the region ("und_XX").
    const QByteArray id = QByteArray("und_") + code;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(id.constData(), localeName.constData(), buffer,
                                                  int32_t(std::size(buffer)), &status);
    // U_FAILURE is false for warnings, so the default warning, which ICU gives when it has no name
    // for the region, needs its own test. A name too long for the buffer is a failure and also
    // yields the code.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return QString::fromLatin1(code);
    // The length is passed because a name that exactly fills the buffer has no terminating zero.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length);
}

} // namespace

QList<UserProfile::RegionChoice> UserProfile::regionChoices(const QLocale &uiLocale)
{
    const QByteArray localeName = uiLocale.name().toUtf8();
    QList<RegionChoice> choices;
    // ICU's array ends with a null pointer; the first test covers getting no array at all.
    for (const char *const *code = uloc_getISOCountries(); code && *code; ++code) {
        const char *c = *code;
        if (std::strlen(c) != 2 || !isAsciiLetter(c[0]) || !isAsciiLetter(c[1]))
            continue;
        choices.append({QString::fromLatin1(c), regionName(c, localeName)});
    }

    // File-browser order: the locale's collation, case ignored, digits by numeric value.
    QCollator collator(uiLocale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // Names that compare equal keep the order of ICU's list, so the result is the same at each
    // call.
    std::stable_sort(choices.begin(), choices.end(),
                     [&collator](const RegionChoice &a, const RegionChoice &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return choices;
}

QString UserProfile::defaultRegion(const QLocale &systemLocale)
{
    if (systemLocale.territory() == QLocale::AnyTerritory)
        return QString();
    const QString code = QLocale::territoryToCode(systemLocale.territory());
    // Some QLocale territories are wider areas with three-digit codes, such as "419" for Latin
    // America; they give no region.
    return code.size() == 2 ? code : QString();
}

QStringList UserProfile::splitNameVariants(QStringView name)
{
    QStringList words;
    // Index where the current word began, or -1 between words. Runs of white space therefore add
    // no empty words.
    qsizetype start = -1;
    // Runs one step past the end, where the end counts as white space and closes the last word.
    // "Ana Lima" has size 8: i = 3 closes "Ana", i = 4 opens the next word and i = 8 closes
    // "Lima". The size test comes first, so at(8) is never read.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const bool space = i == name.size() || name.at(i).isSpace();
        if (space && start >= 0) {
            words.append(name.sliced(start, i - start).toString());
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    // A single word would only repeat the name itself, so "Ana" gives an empty list.
    return words.size() < 2 ? QStringList() : words;
}

} // namespace daloro
