/*
 * Pins down when a user profile counts as complete, how it travels through JSON and what the
 * static helpers give for choices, regions and name variants. The first three tests change copies
 * of one filled-in sample, so a failure points at the changed field. A profile holds its choices
 * as plain text and meets the enums only through toString and fromString, which is why a text
 * without a matching case can still be stored. Locales are passed in as arguments, so the region
 * tests don't depend on the machine's own settings.
 */
#include "backend/UserProfile.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

UserProfile sample()
{
    // The values go in by position. Several neighbours are plain texts, so a changed member order
    // would still compile and put them in the wrong fields.
    return {"Ada", {"Ada", "Lovelace"}, "Analyst", "work", "engineering", "friend", "GB"};
}

TEST(UserProfile, CompletenessNeedsANameAfterBlanksAndAUse)
{
    // The name is trimmed before it is tested, so " \t " counts as empty. The use only has to be
    // non-empty: "unknown-use" matches no case and still completes the profile.
    const struct
    {
        QString name;
        QString useCase;
        bool complete;
    } cases[] = {
        {"Ada", "work", true}, {"   ", "work", false}, {" \t ", "work", false},
        {"\n", "work", true}, // a line break is not trimmed
        {"Ada", "", false},    {"", "", false},        {"Ada", "unknown-use", true},
    };
    for (const auto &c : cases) {
        UserProfile p = sample();
        p.name = c.name;
        p.useCase = c.useCase;
        // With these two emptied, the complete rows also show that neither field is required.
        p.workField.clear();
        p.region.clear();
        EXPECT_EQ(p.isComplete(), c.complete) << c.name.toStdString() << "/" << c.useCase.toStdString();
    }
}

TEST(UserProfile, JsonHasExactlySevenKeysAllRequired)
{
    const QJsonObject json = sample().toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in member
    // order.
    EXPECT_EQ(json.keys(), (QStringList{"about", "name", "nameVariants", "referralSource", "region",
                                        "useCase", "workField"}));
    EXPECT_EQ(UserProfile::fromJson(json).value(), sample());

    for (const QString &key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(UserProfile::fromJson(missing).ok()) << key.toStdString();
        // The number 7 is the wrong type for every key here, as six hold texts and one holds a
        // list.
        QJsonObject mistyped = json;
        mistyped.insert(key, 7);
        EXPECT_FALSE(UserProfile::fromJson(mistyped).ok()) << key.toStdString();
    }
    // The list's elements are checked too: one number among the texts fails the whole profile.
    QJsonObject variantsWithNumber = json;
    variantsWithNumber.insert("nameVariants", QJsonArray{"Ada", 1});
    EXPECT_FALSE(UserProfile::fromJson(variantsWithNumber).ok());

    // Unknown keys are ignored on reading, so the result still equals the sample.
    QJsonObject extra = json;
    extra.insert("shoeSize", 42);
    EXPECT_EQ(UserProfile::fromJson(extra).value(), sample());
}

TEST(UserProfile, UnknownChoiceTextsSurviveUnchanged)
{
    UserProfile p = sample();
    p.useCase = "astronaut";
    p.referralSource = "carrier-pigeon";
    const auto back = UserProfile::fromJson(p.toJson());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), p);
    EXPECT_FALSE(fromString<UserProfile::UseCase>(back->useCase).has_value());
    EXPECT_FALSE(fromString<UserProfile::ReferralSource>(back->referralSource).has_value());
    // Guards the comparison itself: an equality that skipped the two changed fields would pass the
    // check above but fail here.
    EXPECT_NE(back.value(), sample());
}

TEST(UserProfile, ChoicesListTheirCasesInOrderAndConvertByTheirStoredNames)
{
    QStringList uses, fields, referrals;
    for (auto c : UserProfile::allUseCases()) {
        uses.append(toString(c));
        // fromString gives an optional, so a name it doesn't know fails this comparison as well as
        // one mapped to another case.
        EXPECT_EQ(fromString<UserProfile::UseCase>(toString(c)), c);
        EXPECT_FALSE(UserProfile::label(c).isEmpty());
        EXPECT_FALSE(UserProfile::detail(c).isEmpty());
    }
    for (auto c : UserProfile::allWorkFields()) {
        fields.append(toString(c));
        EXPECT_EQ(fromString<UserProfile::WorkField>(toString(c)), c);
    }
    for (auto c : UserProfile::allReferralSources()) {
        referrals.append(toString(c));
        EXPECT_EQ(fromString<UserProfile::ReferralSource>(toString(c)), c);
    }
    // These texts are what a profile stores, so renaming one would leave saved profiles with a
    // text that no longer converts.
    EXPECT_EQ(uses, (QStringList{"personal", "student", "work"}));
    EXPECT_EQ(fields, (QStringList{"engineering", "business", "healthcare", "legal", "other"}));
    EXPECT_EQ(referrals, (QStringList{"friend", "search", "social", "video", "article", "other"}));
    // Matching is case-sensitive: "work" converts, "Work" does not.
    EXPECT_FALSE(fromString<UserProfile::UseCase>(u"Work").has_value());
    EXPECT_EQ(UserProfile::label(UserProfile::ReferralSource::friend_),
              QStringLiteral("A friend or colleague"));
    EXPECT_EQ(UserProfile::label(UserProfile::WorkField::other), QStringLiteral("Something else"));
}

TEST(UserProfile, RegionChoicesAreTwoLetterCodesOrderedByLocalisedName)
{
    const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
    for (const QLocale &locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        const auto choices = UserProfile::regionChoices(locale);
        ASSERT_GT(choices.size(), 200);
        QStringList codes;
        for (const auto &choice : choices) {
            EXPECT_TRUE(twoLetters.match(choice.code).hasMatch()) << choice.code.toStdString();
            EXPECT_FALSE(choice.name.isEmpty());
            codes.append(choice.code);
        }
        EXPECT_FALSE(codes.contains(QStringLiteral("001")));
        EXPECT_TRUE(codes.contains(QStringLiteral("DE")));
        // The list is checked with case ignored and digits compared as numbers. Two names that
        // compare equal may stand in either order, hence the test for at most 0.
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        for (qsizetype i = 1; i < choices.size(); ++i) {
            EXPECT_LE(collator.compare(choices[i - 1].name, choices[i].name), 0)
                << choices[i - 1].name.toStdString() << " before " << choices[i].name.toStdString();
        }
    }
    const auto german = UserProfile::regionChoices(QLocale(QLocale::German));
    const auto de = std::find_if(german.begin(), german.end(), [](const auto &c) { return c.code == "DE"; });
    // Stops the test before the next line would dereference the end iterator.
    ASSERT_NE(de, german.end());
    EXPECT_EQ(de->name, QStringLiteral("Deutschland"));
}

TEST(UserProfile, DefaultRegionIsTheSystemLocalesTwoLetterRegion)
{
    EXPECT_EQ(UserProfile::defaultRegion(QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("US"));
    EXPECT_EQ(UserProfile::defaultRegion(QLocale(QLocale::Japanese, QLocale::Japan)), QStringLiteral("JP"));
    // The C locale has no region, so the default is an empty text.
    EXPECT_EQ(UserProfile::defaultRegion(QLocale::c()), QString());
    // "419" (Latin America) is a region of three characters: no default.
    EXPECT_EQ(UserProfile::defaultRegion(QLocale(QLocale::Spanish, QLocale::LatinAmerica)), QString());
}

TEST(UserProfile, NameVariantsAreTheWordsOfANameOfTwoOrMore)
{
    // A single word gives no variants at all. Runs of blanks split only once, and line breaks
    // separate words here: "Ada  \t Lovelace\n" gives two words and no empty piece.
    const std::pair<QString, QStringList> cases[] = {
        {"", {}},
        {"Ada", {}},
        {"   Ada  ", {}},
        {"Ada  \t Lovelace\n", {"Ada", "Lovelace"}},
        {"Ada Byron\nLovelace", {"Ada", "Byron", "Lovelace"}},
    };
    for (const auto &[name, variants] : cases)
        EXPECT_EQ(UserProfile::splitNameVariants(name), variants) << name.toStdString();
}

} // namespace
