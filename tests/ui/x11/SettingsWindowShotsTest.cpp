#include "Shots.h"
#include "X11Support.h"
#include "support/FileSizeLimit.h"
#include "ui/SettingsWindowSupport.h"

#include <QProcess>

using namespace daloro;
using namespace daloro::test;
using Tab = SettingsWindowModel::Tab;

// The settings window on the virtual X server with its window manager: its fixed size, and
// pictures of every tab in both looks, with CJK glossary terms, a long profile error and the
// General page locked while listening.
namespace {

class SettingsWindowShotsTest : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        if (!HasFatalFailure())
            makeModel(UserProfile::regionChoices(QLocale(QLocale::English)));
    }

    void open(ThemeColor::Appearance look)
    {
        views.appearance.force(look);
        build();
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    }

    // Scrolls the page shown to its end, once its layout has settled.
    void scrollToEnd()
    {
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::processEvents();
            for (QQuickItem *flick : items(*window, "settingsPageFlick"))
                flick->setProperty(
                    "contentY", std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
        }
    }

    // Every tab, then the Meeting page scrolled to its end (the "You" card).
    void shootTabs(const QString &suffix)
    {
        for (auto [tab, name] : {std::pair{Tab::Account, "account"}, std::pair{Tab::General, "general"},
                                 std::pair{Tab::Meeting, "meeting"}, std::pair{Tab::Subtitles, "subtitles"},
                                 std::pair{Tab::Voices, "voices"}}) {
            windowModel->setTab(tab);
            EXPECT_TRUE(
                drawn(shoot(*window, QStringLiteral("settings-%1-%2").arg(QLatin1String(name), suffix))));
        }
        windowModel->setTab(Tab::Meeting);
        scrollToEnd();
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("settings-meeting-you-") + suffix)));
        for (QQuickItem *flick : items(*window, "settingsPageFlick"))
            flick->setProperty("contentY", 0);
    }

    MesaDrawing drawing;
    X11 x;
};

} // namespace

// The window keeps its 600 × 640 when something asks the window manager to resize it.
TEST_F(SettingsWindowShotsTest, KeepsItsSizeWhenAskedToResize)
{
    DALORO_REQUIRE_X11();
    open(ThemeColor::Appearance::light);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->winId() != 0; }));
    const QString id = QString::number(window->winId());
    const QPoint before = window->position();
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowsize"), id, QStringLiteral("900"), QStringLiteral("300")});
    // The window manager answers requests in order: once the move asked after the resize has
    // arrived, so has whatever it made of the resize.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowmove"), id, QString::number(before.x() + 40),
                       QString::number(before.y() + 40)});
    ASSERT_TRUE(waitUntil([&] { return window->position() != before; }));
    EXPECT_EQ(window->size(), QSize(600, 640));
}

TEST_F(SettingsWindowShotsTest, EveryTabLightAndDark)
{
    DALORO_REQUIRE_X11();
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    appSettings->setDisplayName(QStringLiteral("Ann"));
    appSettings->setUseCase(QStringLiteral("work"));
    appSettings->setMeetingNotes(
        QStringLiteral("Quarterly planning with the Osaka team: 田中さん, 佐藤さん."));
    appSettings->setGlossary({
        {QUuid::createUuid(), QStringLiteral("田中"), QStringLiteral("Tanaka")},
        {QUuid::createUuid(), QStringLiteral("前向きに検討します"), QStringLiteral("we will consider it")},
        {QUuid::createUuid(), QString(), QString()},
    });
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        open(look);
        shootTabs(suffix);
        window.reset();
    }
}

// The glossary empty, then full with a CJK term at its longest, then refused for want of room in
// the settings file (with the meeting notes), in both looks.
TEST_F(SettingsWindowShotsTest, GlossaryEmptyFullAndRefusedInBothLooks)
{
    DALORO_REQUIRE_X11();
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    // Scrolls the Meeting page until the bottom of `objectName` shows, and shoots.
    const auto showBottomOf = [&](const char *objectName, const QString &name) {
        windowModel->setTab(Tab::Meeting);
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::processEvents();
            QQuickItem *target = item(*window, objectName);
            for (QQuickItem *flick : items(*window, "settingsPageFlick")) {
                auto *content = flick->property("contentItem").value<QQuickItem *>();
                const qreal bottom = target->mapToItem(content, QPointF(0, target->height())).y();
                flick->setProperty(
                    "contentY",
                    std::clamp(bottom + 80 - flick->height(), 0.0,
                               std::max(0.0, flick->property("contentHeight").toReal() - flick->height())));
            }
        }
        EXPECT_TRUE(drawn(shoot(*window, name)));
    };
    const auto showGlossary = [&](const QString &name) { showBottomOf("addTermButton", name); };
    QList<GlossaryEntry> full;
    full.append({QUuid::createUuid(), QString(AppSettings::kMaxGlossaryTextLength, QChar(0x8A9E)),
                 QStringLiteral("a term as long as one can be")});
    for (qsizetype i = 1; i < AppSettings::kMaxGlossaryEntries - 1; ++i)
        full.append({QUuid::createUuid(), QStringLiteral("用語%1").arg(i), QStringLiteral("term %1").arg(i)});
    full.append(
        {QUuid::createUuid(), QStringLiteral("前向きに検討します"),
         QString(AppSettings::kMaxGlossaryTextLength - 20, u'w') + QStringLiteral(" we will consider it")});
    for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        appSettings->setGlossary({});
        open(look);
        showGlossary(QStringLiteral("settings-glossary-empty-") + suffix);
        appSettings->setGlossary(full);
        showGlossary(QStringLiteral("settings-glossary-full-") + suffix);
        // The notes and the name at their longest, each with its line.
        appSettings->setMeetingNotes(
            QString(AppSettings::kMaxNotesLength / 40, u'n') +
            QString(AppSettings::kMaxNotesLength - AppSettings::kMaxNotesLength / 40, QChar(0x8A9E)));
        appSettings->setDisplayName(QString(AppSettings::kMaxProfileFieldLength, QChar(0x7530)));
        scrollToEnd();
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("settings-meeting-limits-you-") + suffix)));
        for (QQuickItem *flick : items(*window, "settingsPageFlick"))
            flick->setProperty("contentY", 0);
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("settings-meeting-limits-") + suffix)));
        showBottomOf("notesLimitNote", QStringLiteral("settings-meeting-limits-notes-") + suffix);
        appSettings->setMeetingNotes(QString());
        appSettings->setDisplayName(QString());
        window.reset();
    }

    // Another program's values (or an older version's) fill the settings file: the next edits
    // that take more room are refused and said.
    appSettings->setGlossary(full.mid(0, 3));
    appSettings->setMeetingNotes(QStringLiteral("Quarterly planning"));
    settingsFile->setValue(QStringLiteral("elsewhere"), QByteArray(AppSettings::kMaxWrittenSize, 'x'));
    appSettings->syncFile();
    for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        open(look);
        QList<GlossaryEntry> more = appSettings->glossary();
        more.append({QUuid::createUuid(), QStringLiteral("稟議"), QStringLiteral("approval request")});
        appSettings->setGlossary(more);
        appSettings->setMeetingNotes(QStringLiteral("Quarterly planning with the Osaka team"));
        ASSERT_TRUE(appSettings->glossaryRefused());
        ASSERT_TRUE(appSettings->notesRefused());
        windowModel->setTab(Tab::Meeting);
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("settings-meeting-refused-") + suffix)));
        showGlossary(QStringLiteral("settings-glossary-refused-") + suffix);
        window.reset();
    }
    settingsFile->remove(QStringLiteral("elsewhere"));
}

// The settings could not be written (a full disk, here a file size limit): the line over the tabs
// on the General and Meeting pages and on the Voices tab, in both looks. The pictures are taken
// once the limit is gone (the line stays until a write works).
TEST_F(SettingsWindowShotsTest, TheLineOfUnsavedSettingsInBothLooks)
{
    DALORO_REQUIRE_X11();
    appSettings->setDisplayName(QStringLiteral("Ann"));
    appSettings->setMeetingNotes(
        QStringLiteral("Quarterly planning with the Osaka team: 田中さん, 佐藤さん."));
    QCoreApplication::processEvents();
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        appSettings->setTranslationFontSize(30);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(appSettings->unsaved());
    for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        open(look);
        for (auto [tab, name] : {std::pair{Tab::General, "general"}, std::pair{Tab::Meeting, "meeting"},
                                 std::pair{Tab::Voices, "voices"}}) {
            windowModel->setTab(tab);
            EXPECT_TRUE(drawn(
                shoot(*window, QStringLiteral("settings-unsaved-%1-%2").arg(QLatin1String(name), suffix))));
        }
        window.reset();
    }
    appSettings->syncFile();
    EXPECT_FALSE(appSettings->unsaved());
}

// The "You" card with a long upload error, and the General page while listening (locked).
TEST_F(SettingsWindowShotsTest, LongProfileErrorAndLockedGeneralPage)
{
    DALORO_REQUIRE_X11();
    appSettings->setUseCase(QStringLiteral("personal"));
    // A failed upload's error, as long as a backend message can make it.
    backend.script("v1/me/profile", emu::BackendEmulator::error(
                                        500, "SERVER_ERROR",
                                        "The service could not store the profile because the database "
                                        "was being moved to another region; try again in a few minutes."));
    appSettings->setDisplayName(QStringLiteral("Ann"));
    EXPECT_FALSE(runTask(sync->save()).value_or(true));
    ASSERT_TRUE(sync->error().has_value());

    for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        open(look);
        windowModel->setTab(Tab::Meeting);
        scrollToEnd();
        EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("settings-profile-error-") + suffix)));
        window.reset();
    }

    startListening();
    open(ThemeColor::Appearance::light);
    windowModel->setTab(Tab::General);
    EXPECT_TRUE(drawn(shoot(*window, QStringLiteral("settings-general-locked-light"))));
    run(controller->stop());
}
