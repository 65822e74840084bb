#include "core/Log.h"
#include "core/SettingsFileFormat.h"

#include "support/TempHome.h"

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

using daloro::Log::redact;

namespace {

// Points the user's settings file of this process, where the developer switches are read, at a
// folder of its own for as long as it lives.
// ctest runs the cases of this file in parallel processes; with the shared settings file, one
// case's write or clean-up could land between another's write and its first read of the switch,
// or leave the switch on for every later process of the run.
class PrivateSettings
{
public:
    PrivateSettings()
    {
        QSettings::setPath(daloro::SettingsFileFormat::format(), QSettings::UserScope, m_home.path());
    }
    ~PrivateSettings()
    {
        QSettings::setPath(daloro::SettingsFileFormat::format(), QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    PrivateSettings(const PrivateSettings &) = delete;
    PrivateSettings &operator=(const PrivateSettings &) = delete;

private:
    daloro::test::TempHome m_home;
};

} // namespace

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
    const PrivateSettings isolated;
    const bool atLaunch = daloro::Log::logTranscripts();
    {
        const auto settings = daloro::SettingsFileFormat::openUserSettings();
        settings->setValue(QStringLiteral("logTranscripts"), !atLaunch);
        settings->sync();
        ASSERT_EQ(settings->status(), QSettings::NoError);
    }

    EXPECT_EQ(daloro::Log::logTranscripts(), atLaunch);
    EXPECT_EQ(redact(u"Akiko"), atLaunch ? QStringLiteral("Akiko") : QStringLiteral("<5 chars>"));
}

TEST(LogSwitch, TurnsRedactionOffWhenSetBeforeFirstUse)
{
    // A fresh process, so that the switch is read for the first time after the setting is written.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool passesThrough = false;
            {
                const PrivateSettings isolated;
                {
                    const auto settings = daloro::SettingsFileFormat::openUserSettings();
                    settings->setValue(QStringLiteral("logTranscripts"), true);
                    settings->sync();
                }
                passesThrough = daloro::Log::logTranscripts() && redact(u"Akiko") == QStringLiteral("Akiko");
            }
            std::exit(passesThrough ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
