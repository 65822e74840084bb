#include "core/Clock.h"
#include "ui/FormatElapsed.h"
#include "ui/LanguagePairNames.h"
#include "ui/SaveToFile.h"

#include "support/FileSizeLimit.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace daloro;

TEST(FormatElapsed, MinutesBelowAnHourHoursFromOneAndNothingBelowZero)
{
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "00:00"},
        {59.9, "00:59"}, // fractions are dropped, never rounded up
        {61, "01:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3661, "1:01:01"},
        {36000, "10:00:00"},
        {90000, "25:00:00"}, // hours are not capped at a day
        // The wall clock set back under a running meeting, and values that are not times.
        {-5, "00:00"},
        {-0.5, "00:00"},
        {-4000, "00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatElapsed(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    // A huge but finite value still gives hours, not undefined behaviour.
    EXPECT_TRUE(formatElapsed(1e300).endsWith(QStringLiteral(":00")));
}

TEST(LanguagePairNames, ChipsNameEachLanguageInItselfAndTheDescriptionInTheInterfaceLanguage)
{
    LanguagePairNames chips;
    QSignalSpy changed(&chips, &LanguagePairNames::pairChanged);
    EXPECT_EQ(chips.sourceName(), QStringLiteral("日本語"));
    EXPECT_EQ(chips.targetName(), QStringLiteral("English"));

    chips.setSourceCode(QStringLiteral("es"));
    chips.setTargetCode(QStringLiteral("ko"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(chips.sourceName(), QStringLiteral("Español"));
    EXPECT_EQ(chips.targetName(), QStringLiteral("한국어"));
    EXPECT_EQ(chips.accessibleName(), QStringLiteral("Languages: Spanish to Korean"));

    // The same values again change nothing; an unknown code falls back to the default.
    chips.setSourceCode(QStringLiteral("es"));
    EXPECT_EQ(changed.count(), 2);
    chips.setSourceCode(QStringLiteral("xx"));
    EXPECT_EQ(chips.source(), MeetingLanguage::japanese);
}

namespace {

// Answers the save dialog with a path (or a cancel) and records what it was asked and shown.
class FakeDialogs final : public SaveDialogs
{
public:
    explicit FakeDialogs(std::optional<QString> answer)
        : m_answer(std::move(answer))
    {}

    QCoro::Task<std::optional<QString>> chooseFile(SaveRequest request) override
    {
        asked.append(request);
        co_return m_answer;
    }
    QCoro::Task<void> showFailure(QString text, QString reason) override
    {
        failures.append(text + QLatin1Char('|') + reason);
        co_return;
    }

    QList<SaveRequest> asked;
    QStringList failures;

private:
    std::optional<QString> m_answer;
};

// An environment variable set for a scope, then put back.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QString &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

QDateTime at(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

} // namespace

TEST(SaveToFile, SuggestsTheMeetingsDateWithOneFilterAndSuffixPerFormat)
{
    FakeClock clock;
    clock.setWallTime(at("2026-12-14T09:30:00Z"));
    using F = TranscriptExporter::Format;
    EXPECT_EQ(saveRequest(at("2026-10-06T14:03:59Z"), F::markdown, clock),
              (SaveRequest{QStringLiteral("Meeting 2026-10-06.md"), QStringLiteral("Markdown (*.md)"),
                           QStringLiteral("md")}));
    EXPECT_EQ(saveRequest(std::nullopt, F::plainText, clock),
              (SaveRequest{QStringLiteral("Meeting 2026-12-14.txt"), QStringLiteral("Plain text (*.txt)"),
                           QStringLiteral("txt")}));
}

// Save dialogs open in the folder last chosen while it is still there; else in the user's Documents
// folder (as the desktop names it) where it exists; else at home. Never in the program's working
// folder.
TEST(SaveToFile, DialogsOpenInTheLastFolderElseDocumentsElseHome)
{
    test::TempHome home;
    const ScopedVariable homeVariable("HOME", home.path());
    const ScopedVariable configVariable("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    const QString documents = home.filePath(QStringLiteral("Documents"));
    const QString dokumente = home.filePath(QStringLiteral("Dokumente"));
    const QString chosen = home.filePath(QStringLiteral("exports/march"));

    SaveFolder folder;
    EXPECT_EQ(folder.current(), home.path()) << "no Documents folder: home";
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(folder.current(), documents);

    // The desktop's own name for it.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config"))));
    ASSERT_TRUE(QDir().mkpath(dokumente));
    {
        QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    }
    EXPECT_EQ(folder.current(), dokumente);

    // A file chosen: its folder, for this dialog and any other, until that folder goes.
    ASSERT_TRUE(QDir().mkpath(chosen));
    folder.chose(chosen + QStringLiteral("/Meeting 2026-03-02.md"));
    EXPECT_EQ(folder.current(), chosen);
    EXPECT_NE(folder.current(), QDir::currentPath());
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    EXPECT_EQ(folder.current(), dokumente);
}

TEST(SaveToFile, WritesTheRenderedTextOrNothingAndShowsWhy)
{
    test::TempHome home;
    FakeClock clock;
    const QString text = QStringLiteral("# Meeting\n\nこんにちは\n");
    using F = TranscriptExporter::Format;

    // Saved: the UTF-8 text, replacing what was there.
    const QString target = home.filePath(QStringLiteral("out.md"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older, longer export that must not show through");
    }
    auto saving = std::make_shared<FakeDialogs>(target);
    EXPECT_EQ(test::runTask(saveToFile(saving, text, std::nullopt, F::markdown, clock)), SaveOutcome::saved);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), text.toUtf8());
    EXPECT_TRUE(saving->failures.isEmpty());

    // Cancelled: nothing written, nothing shown.
    auto cancelling = std::make_shared<FakeDialogs>(std::nullopt);
    EXPECT_EQ(test::runTask(saveToFile(cancelling, text, std::nullopt, F::plainText, clock)),
              SaveOutcome::cancelled);
    EXPECT_EQ(cancelling->asked.size(), 1);
    EXPECT_TRUE(cancelling->failures.isEmpty());

    // A full disk: the failure names the file, and neither a file nor a leftover stays.
    const QString full = home.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    auto refused = std::make_shared<FakeDialogs>(full + QStringLiteral("/Meeting.md"));
    {
        test::FileSizeLimit limit(8);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(test::runTask(saveToFile(refused, text, std::nullopt, F::markdown, clock)),
                  SaveOutcome::failed);
    }
    ASSERT_EQ(refused->failures.size(), 1);
    EXPECT_TRUE(refused->failures[0].startsWith(QStringLiteral("Couldn't save “Meeting.md”.|")))
        << refused->failures[0].toStdString();
    EXPECT_TRUE(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // A chosen name that is a link is refused, and the file it points at is left alone.
    const QString aside = home.filePath(QStringLiteral("aside.txt"));
    {
        QFile file(aside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QString link = home.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(aside, link));
    auto linked = std::make_shared<FakeDialogs>(link);
    EXPECT_EQ(test::runTask(saveToFile(linked, text, std::nullopt, F::plainText, clock)),
              SaveOutcome::failed);
    EXPECT_EQ(linked->failures.size(), 1);
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
}
