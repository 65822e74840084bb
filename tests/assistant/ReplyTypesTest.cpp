/*
 * Checks the value types behind reply suggestions. Tones must survive the trip to text and back,
 * and their labels depend on the meeting language. Replies compare by content, so copies are equal
 * and a change deep inside a composed reply shows.
 */
#include "assistant/ComposedReply.h"
#include "assistant/SuggestedReply.h"
#include "core/ReplyTone.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace daloro;

TEST(ReplyTone, StoredNamesAreExactAndOrdered)
{
    const auto tones = allReplyTones();
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0], ReplyTone::casual);
    EXPECT_EQ(tones[1], ReplyTone::polite);
    EXPECT_EQ(tones[2], ReplyTone::formal);
    for (const ReplyTone tone : tones)
        EXPECT_EQ(fromString<ReplyTone>(toString(tone)), tone);
    // Parsing must give no value for near misses: it neither folds case nor trims the trailing
    // space.
    for (const char16_t *text : {u"Casual", u"FORMAL", u"", u"polite "})
        EXPECT_FALSE(fromString<ReplyTone>(QStringView(text))) << QString::fromUtf16(text).toStdString();
}

TEST(ReplyTone, LabelsAddHonorificsOnlyForJapanese)
{
    EXPECT_EQ(label(ReplyTone::casual, MeetingLanguage::japanese), QStringLiteral("Casual"));
    EXPECT_EQ(label(ReplyTone::polite, MeetingLanguage::english), QStringLiteral("Polite"));
    EXPECT_EQ(label(ReplyTone::formal, MeetingLanguage::japanese), QStringLiteral("Formal 敬語"));
    for (const MeetingLanguage language : allMeetingLanguages()) {
        if (language == MeetingLanguage::japanese)
            continue;
        EXPECT_EQ(label(ReplyTone::formal, language), QStringLiteral("Formal"))
            << toString(language).toStdString();
    }
}

TEST(SuggestedReply, AbsentRomanizationDiffersFromEmpty)
{
    // The optional tells "no romanization" (nullopt) from one that is present but empty, and
    // equality must keep the two apart.
    const SuggestedReply none{QStringLiteral("はい"), std::nullopt, QStringLiteral("Yes")};
    const SuggestedReply empty{QStringLiteral("はい"), QString(), QStringLiteral("Yes")};
    const SuggestedReply roman{QStringLiteral("はい"), QStringLiteral("hai"), QStringLiteral("Yes")};
    EXPECT_NE(none, empty);
    EXPECT_NE(empty, roman);
    EXPECT_EQ(qHash(roman, 7), qHash(SuggestedReply(roman), 7));
    // Four values go in; the repeated roman collapses, which leaves 3.
    const QSet<SuggestedReply> set{none, empty, roman, roman};
    EXPECT_EQ(set.size(), 3);

    const ComposedReply a{none, empty, roman};
    ComposedReply b = a;
    EXPECT_EQ(a, b);
    // All three replies mean "Yes", so this alters a single nested field.
    b.formal.meaning = QStringLiteral("Yes!");
    EXPECT_NE(a, b);
}
