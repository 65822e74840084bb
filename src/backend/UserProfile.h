#pragma once

#include "core/EnumText.h"
#include "core/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

namespace daloro {

// What the user tells the application about themselves. It travels to and from the backend (with
// the shared snake_case coders) and is kept on the device as the last synced copy.
//
// The three choice fields hold plain text, not enumerations: whatever the backend sends is kept
// and sent back unchanged, and a text that is no case's text (`fromString`) simply converts to no case.
struct UserProfile
{
    enum class UseCase { personal, student, work };
    enum class WorkField { engineering, business, healthcare, legal, other };
    enum class ReferralSource { friend_, search, social, video, article, other };

    struct RegionChoice
    {
        QString code;
        QString name;
        bool operator==(const RegionChoice &) const = default;
    };

    QString name;
    QStringList nameVariants;
    QString about;
    QString useCase;
    QString workField;
    QString referralSource;
    QString region;

    bool operator==(const UserProfile &) const = default;

    // The name, without spaces and tabs at either end (line breaks count), is not empty, and a use
    // is chosen. The other fields do not count.
    [[nodiscard]] bool isComplete() const;

    // The object with exactly the seven program-side keys "name", "nameVariants", "about",
    // "useCase", "workField", "referralSource", "region", all of them always written.
    [[nodiscard]] QJsonObject toJson() const;
    // Reads that object: all seven keys are required with the right type; extra keys are ignored.
    // The failure text names the offending key, never a value. `path` prefixes it.
    [[nodiscard]] static Result<UserProfile, QString> fromJson(const QJsonValue &json,
                                                               const QString &path = QString());

    // Every case of each choice, in the order in which they are offered.
    [[nodiscard]] static QList<UseCase> allUseCases();
    [[nodiscard]] static QList<WorkField> allWorkFields();
    [[nodiscard]] static QList<ReferralSource> allReferralSources();

    // Localised texts, looked up at each call.
    [[nodiscard]] static QString label(UseCase useCase);
    [[nodiscard]] static QString detail(UseCase useCase);
    [[nodiscard]] static QString label(WorkField workField);
    [[nodiscard]] static QString label(ReferralSource source);

    // Every two-letter ISO region code with its name in `uiLocale` (the code itself where the locale
    // has no name), ordered by name as a file browser orders names in that locale.
    [[nodiscard]] static QList<RegionChoice> regionChoices(const QLocale &uiLocale);
    // The two-letter region of `systemLocale` (the system locale, not the interface one), or empty.
    [[nodiscard]] static QString defaultRegion(const QLocale &systemLocale = QLocale::system());
    // The words of a typed name as suggested name variants; none for fewer than two words.
    [[nodiscard]] static QStringList splitNameVariants(QStringView name);
};

// The texts the backend stores for each choice.
constexpr std::array<EnumText<UserProfile::UseCase>, 3> enumTexts(UserProfile::UseCase)
{
    using enum UserProfile::UseCase;
    return {{{personal, u"personal"}, {student, u"student"}, {work, u"work"}}};
}

constexpr std::array<EnumText<UserProfile::WorkField>, 5> enumTexts(UserProfile::WorkField)
{
    using enum UserProfile::WorkField;
    return {{{engineering, u"engineering"},
             {business, u"business"},
             {healthcare, u"healthcare"},
             {legal, u"legal"},
             {other, u"other"}}};
}

constexpr std::array<EnumText<UserProfile::ReferralSource>, 6> enumTexts(UserProfile::ReferralSource)
{
    using enum UserProfile::ReferralSource;
    return {{{friend_, u"friend"},
             {search, u"search"},
             {social, u"social"},
             {video, u"video"},
             {article, u"article"},
             {other, u"other"}}};
}

} // namespace daloro

Q_DECLARE_METATYPE(daloro::UserProfile)
