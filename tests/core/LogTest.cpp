#include "core/Log.h"

#include <QSettings>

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
        // So is a family joined by zero-width joiners, and a CR LF line break.
        {QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467 ok"), QStringLiteral("<4 chars>")},
        {QStringLiteral("a\r\nb"), QStringLiteral("<3 chars>")},
        {QStringLiteral("한국어"), QStringLiteral("<3 chars>")},
        // A syllable spelt as three conjoining jamo is one character.
        {QStringLiteral("\u1112\u1161\u11AB"), QStringLiteral("<1 chars>")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redact(c.text, false), c.expected) << c.text.toStdString();
}

TEST(LogRedaction, PassesTextThroughWhenOn)
{
    EXPECT_EQ(redact(u"Hello, Akiko", true), QStringLiteral("Hello, Akiko"));
    EXPECT_EQ(redact(u"", true), QString());
}

TEST(LogSwitch, IsReadOnceForTheLifeOfTheProcess)
{
    // Whatever the switch was at first use, flipping the setting now changes nothing.
    const bool atLaunch = daloro::Log::logTranscripts();
    QSettings settings;
    const QVariant saved = settings.value(QStringLiteral("logTranscripts"));
    settings.setValue(QStringLiteral("logTranscripts"), !atLaunch);
    settings.sync();

    EXPECT_EQ(daloro::Log::logTranscripts(), atLaunch);
    EXPECT_EQ(redact(u"Akiko"), atLaunch ? QStringLiteral("Akiko") : QStringLiteral("<5 chars>"));

    if (saved.isValid())
        settings.setValue(QStringLiteral("logTranscripts"), saved);
    else
        settings.remove(QStringLiteral("logTranscripts"));
}

TEST(LogSwitch, TurnsRedactionOffWhenSetBeforeFirstUse)
{
    // A fresh process, so that the switch is read for the first time after the setting is written.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QSettings settings;
            const QVariant saved = settings.value(QStringLiteral("logTranscripts"));
            settings.setValue(QStringLiteral("logTranscripts"), true);
            settings.sync();
            const bool passesThrough =
                daloro::Log::logTranscripts() && redact(u"Akiko") == QStringLiteral("Akiko");
            if (saved.isValid())
                settings.setValue(QStringLiteral("logTranscripts"), saved);
            else
                settings.remove(QStringLiteral("logTranscripts"));
            settings.sync();
            std::exit(passesThrough ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
