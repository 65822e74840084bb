/*
 * Checks which Noto Sans CJK family is chosen for a locale or a meeting language. Each table
 * locale is tried with a predicate that accepts any family and one that refuses all, so these
 * results don't hang on the machine's fonts. The closing checks pass no predicate and need the
 * real fonts installed.
 */
#include "ui/LanguageFont.h"

#include <gtest/gtest.h>

using namespace daloro;

// The face per language and script, with the fonts installed that scripts/bootstrap installs, and
// none where the family is missing.
TEST(LanguageFont, PicksTheFaceOfTheLanguagesGlyphForms)
{
    struct Case
    {
        const char *locale;
        // Empty where no CJK face is expected.
        const char *family;
    };
    // Region refines script: zh-Hant alone expects TC, zh-Hant-MO expects HK, and bare zh counts
    // as simplified.
    const Case cases[] = {
        {"zh-Hans", "Noto Sans CJK SC"},
        {"zh_CN", "Noto Sans CJK SC"},
        {"zh_SG", "Noto Sans CJK SC"},
        {"zh", "Noto Sans CJK SC"},
        {"zh-Hant", "Noto Sans CJK TC"},
        {"zh_TW", "Noto Sans CJK TC"},
        {"zh_HK", "Noto Sans CJK HK"},
        {"zh-Hant-MO", "Noto Sans CJK HK"},
        {"ja", "Noto Sans CJK JP"},
        {"ja_JP", "Noto Sans CJK JP"},
        {"ko_KR", "Noto Sans CJK KR"},
        {"en_US", ""},
        {"de", ""},
        {"C", ""},
    };
    const auto everything = [](const QString &) { return true; };
    const auto nothing = [](const QString &) { return false; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(LanguageFont::family(locale, everything), QString::fromLatin1(c.family));
        // A refused family yields an empty name, not another region's face.
        EXPECT_EQ(LanguageFont::family(locale, nothing), QString());
    }
    // The meeting languages, against the font database.
    EXPECT_EQ(LanguageFont::family(MeetingLanguage::chinese), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(LanguageFont::family(MeetingLanguage::japanese), QStringLiteral("Noto Sans CJK JP"));
    EXPECT_EQ(LanguageFont::family(MeetingLanguage::korean), QStringLiteral("Noto Sans CJK KR"));
    EXPECT_EQ(LanguageFont::family(MeetingLanguage::portuguese), QString());
}
