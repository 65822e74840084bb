#include "core/MeetingLanguage.h"

#include <QSet>
#include <gtest/gtest.h>

#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>

using namespace daloro;

TEST(MeetingLanguageTest, OrderCodesAndTranslationIdentifiers)
{
    struct Row
    {
        MeetingLanguage language;
        const char *code;
        const char *identifier;
        const char *english;
    };
    const Row rows[] = {
        {MeetingLanguage::japanese, "ja", "ja", "Japanese"},
        {MeetingLanguage::english, "en", "en", "English"},
        {MeetingLanguage::chinese, "zh", "zh-Hans", "Chinese"},
        {MeetingLanguage::korean, "ko", "ko", "Korean"},
        {MeetingLanguage::spanish, "es", "es", "Spanish"},
        {MeetingLanguage::french, "fr", "fr", "French"},
        {MeetingLanguage::german, "de", "de", "German"},
        {MeetingLanguage::italian, "it", "it", "Italian"},
        {MeetingLanguage::portuguese, "pt", "pt-BR", "Portuguese"},
    };
    const auto all = allMeetingLanguages();
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        const Row &row = rows[i];
        EXPECT_EQ(all[i], row.language) << i;
        EXPECT_EQ(toString(row.language), QLatin1String(row.code));
        EXPECT_EQ(fromString<MeetingLanguage>(QString::fromLatin1(row.code)), row.language);
        EXPECT_EQ(localeIdentifier(row.language), QLatin1String(row.identifier));
        EXPECT_EQ(englishName(row.language), QLatin1String(row.english));
    }
    EXPECT_EQ(localeLanguage(MeetingLanguage::chinese).script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(localeLanguage(MeetingLanguage::portuguese).territory(), QLocale::Brazil);
}

TEST(MeetingLanguageTest, OnlyTheExactCodesConvert)
{
    for (const char *text : {"", "JA", "Ja", "zh-Hans", "pt-BR", "jp", " ja", "english"})
        EXPECT_EQ(fromString<MeetingLanguage>(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(MeetingLanguageTest, HashFollowsTheCode)
{
    QSet<MeetingLanguage> seen;
    for (const MeetingLanguage language : allMeetingLanguages()) {
        seen.insert(language);
        EXPECT_EQ(qHash(language, 11), qHash(toString(language), 11));
    }
    seen.insert(MeetingLanguage::german);
    EXPECT_EQ(seen.size(), 9);
}

TEST(MeetingLanguageTest, NamesInTheInterfaceLanguage)
{
    struct Case
    {
        const char *uiLocale;
        MeetingLanguage language;
        const char *name;
    };
    const Case cases[] = {
        {"en_US", MeetingLanguage::japanese, "Japanese"},
        {"en_GB", MeetingLanguage::chinese, "Chinese"},
        {"fr_FR", MeetingLanguage::german, "allemand"},
        {"fr_CA", MeetingLanguage::korean, "coréen"},
        {"de_DE", MeetingLanguage::french, "Französisch"},
        {"ja_JP", MeetingLanguage::english, "英語"},
        {"es_ES", MeetingLanguage::portuguese, "portugués"},
        // The script of the interface language counts, not only its language.
        {"sr_Cyrl_RS", MeetingLanguage::german, "немачки"},
        {"sr_Latn_RS", MeetingLanguage::german, "nemački"},
        {"zh_CN", MeetingLanguage::japanese, "日语"},
        {"zh_TW", MeetingLanguage::japanese, "日文"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayName(c.language, QLocale(QLatin1String(c.uiLocale))), QString::fromUtf8(c.name))
            << c.uiLocale << " " << toString(c.language).toStdString();
    }
}

TEST(MeetingLanguageTest, NativeNamesStartWithACapital)
{
    // The locale data spells several of these with a small letter ("español", "français").
    const QLocale english(QStringLiteral("en_US"));
    const char *expected[] = {"日本語",   "English", "中文",     "한국어",   "Español",
                              "Français", "Deutsch", "Italiano", "Português"};
    const auto all = allMeetingLanguages();
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(nativeName(all[i], english), QString::fromUtf8(expected[i])) << expected[i];
}

TEST(MeetingLanguageTest, CapitalizedFirst)
{
    struct Case
    {
        const char *text;
        const char *locale;
        const char *expected;
    };
    const Case cases[] = {
        {"", "en_US", ""},
        {"español", "en_US", "Español"},
        {"élan vital", "fr_FR", "Élan vital"},
        {"e\u0301lan", "fr_FR", "E\u0301lan"}, // first character of two code points
        {"9 lives", "en_US", "9 lives"},       // a digit stays
        {"Already Capital", "en_US", "Already Capital"},
        {"mIXED cASE", "en_US", "MIXED cASE"},  // the rest keeps its case
        {"istanbul", "tr_TR", "\u0130stanbul"}, // dotted capital I in Turkish
        {"istanbul", "en_US", "Istanbul"},
        {"ǆungla", "hr_HR", "Ǆungla"},  // upper case, not title case
        {"ßtraße", "de_DE", "SStraße"}, // full case mapping may lengthen the character
        {"日本語", "ja_JP", "日本語"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(capitalizedFirst(QString::fromUtf8(c.text), QLocale(QLatin1String(c.locale))),
                  QString::fromUtf8(c.expected))
            << c.text << " in " << c.locale;
    }
}

TEST(MeetingLanguageTest, UiLocaleTakesTheLanguageFromTheApplicationAndTheRegionFromTheUser)
{
    struct Case
    {
        QStringList localizations;
        QStringList preferred;
        const char *user;
        QLocale::Language language;
        QLocale::Territory territory;
    };
    const Case cases[] = {
        // Localised in English only, the user in French Canada.
        {{"en"}, {"fr-CA", "fr"}, "fr_CA", QLocale::English, QLocale::Canada},
        // A localisation the user prefers wins over the development language.
        {{"en", "de"}, {"fr-CH", "de-AT", "en"}, "fr_CH", QLocale::German, QLocale::Switzerland},
        {{"en", "de"}, {"de_AT.UTF-8"}, "de_AT", QLocale::German, QLocale::Austria},
        // No preference matches, or no preferences at all: "en".
        {{"de", "ja"}, {"fr"}, "fr_BE", QLocale::English, QLocale::Belgium},
        {{}, {}, "de_DE", QLocale::English, QLocale::Germany},
    };
    for (const Case &c : cases) {
        const QLocale locale = uiLocale(c.localizations, c.preferred, QLocale(QLatin1String(c.user)));
        EXPECT_EQ(locale.language(), c.language) << c.user << " " << c.preferred.join(',').toStdString();
        EXPECT_EQ(locale.territory(), c.territory) << c.user << " " << c.preferred.join(',').toStdString();
    }
    // The application's own inputs give a real locale, English as long as only English ships.
    EXPECT_EQ(uiLocale().language(), QLocale::English);
}

// Formats follow the user's region even where Qt has no locale for the interface language there
// (English in Japan, France or Korea would otherwise get United States formats).
TEST(MeetingLanguageTest, FormatsKeepTheUsersRegion)
{
    struct Case
    {
        QStringList localizations;
        QStringList preferred;
        const char *user;
        const char *expected;
    };
    const Case cases[] = {
        {{"en"}, {"en-JP", "en"}, "en_JP.UTF-8", "en-JP"},
        {{"en"}, {"fr-FR", "fr"}, "fr_FR.UTF-8", "en-FR"},
        {{"en"}, {"ko-KR"}, "ko_KR.UTF-8@euro", "en-KR"},
        {{"en", "de"}, {"de-AT"}, "de_AT", "de-AT"},
        {{"en"}, {"es-419"}, "es-419", "en-419"},
        {{"en", "sr-Latn"}, {"sr-Latn-RS"}, "sr_RS@latin", "sr-Latn-RS"},
        // No region to keep.
        {{"en"}, {}, "C", "en"},
        {{"en"}, {}, "", "en"},
        {{"en"}, {"fr"}, "fr", "en"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(uiFormatsLocaleName(c.localizations, c.preferred, QString::fromLatin1(c.user)),
                  QString::fromLatin1(c.expected))
            << c.user;
    }

    // ICU keeps the region's own conventions for such a pair even where it has no locale data of
    // it: a Japanese clock is a 24-hour one, in English too.
    const auto hourAndMinute = [](const char *tag) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        std::string pattern;
        if (U_SUCCESS(status))
            generator->getBestPattern(u"jm", status).toUTF8String(pattern);
        return pattern;
    };
    EXPECT_EQ(hourAndMinute("en-JP"), "HH:mm");
    EXPECT_NE(hourAndMinute("en-US"), hourAndMinute("en-JP"));
}
