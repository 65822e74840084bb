#include "core/Log.h"

#include <gtest/gtest.h>

using daloro::Log::redact;

TEST(LogRedaction, CountsUserPerceivedCharactersWhenOff)
{
    struct Case
    {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("<0 chars>")},
        {QStringLiteral("abc"), QStringLiteral("<3 chars>")},
        // "e" followed by a combining acute accent is one character to the reader.
        {QStringLiteral("ae\u0301b"), QStringLiteral("<3 chars>")},
        {QStringLiteral("会議です"), QStringLiteral("<4 chars>")},
        // A flag is two code points (four UTF-16 units) and one character.
        {QStringLiteral("\U0001F1EF\U0001F1F5!"), QStringLiteral("<2 chars>")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redact(c.text, false), c.expected) << c.text.toStdString();
}

TEST(LogRedaction, PassesTextThroughWhenOn)
{
    EXPECT_EQ(redact(u"Hello, Akiko", true), QStringLiteral("Hello, Akiko"));
    EXPECT_EQ(redact(u"", true), QString());
}
