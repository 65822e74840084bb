// The settings window offscreen, over the real settings in a temporary file, a session with a fake
// translator, and the profile sync of a signed-in account at the local backend: the pages' view
// models as tables, and the pages driven as a user would.
#include "SettingsWindowSupport.h"
#include "ViewTestSupport.h"
#include "backend/BackendJson.h"
#include "backend/ProfileSync.h"
#include "session/SessionTestSupport.h"
#include "support/FileSizeLimit.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/GlossaryModel.h"
#include "ui/MeetingSettingsModel.h"
#include "ui/SettingsWindowModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace daloro;
using namespace daloro::test;
using PackState = GeneralSettingsModel::PackState;
using Tab = SettingsWindowModel::Tab;

namespace {

// Opens once, for one waiting check.
class Gate final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// A translator whose pack checks are each answered when the test says, in any order.
class HeldPackChecks final : public QObject, public TranslationEngine
{
public:
    struct Check
    {
        MeetingLanguage source;
        MeetingLanguage target;
    };

    QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage source, MeetingLanguage target) override
    {
        // Each check waits on a gate of its own, opened by its answer.
        const int id = int(asked.size());
        asked.append({source, target});
        auto *gate = new Gate(this);
        gates.insert(id, gate);
        co_await qCoro(gate, &Gate::opened);
        co_return answers.value(id);
    }
    QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage, MeetingLanguage) override
    {
        co_return Result<void, TranslationPackError>();
    }
    [[nodiscard]] std::optional<QString> packageName(MeetingLanguage, MeetingLanguage) const override
    {
        return std::nullopt;
    }
    std::unique_ptr<TranslationSession> makeSession(MeetingLanguage, MeetingLanguage target,
                                                    std::stop_token) override
    {
        return std::make_unique<FakeTranslation::Session>(target);
    }

    void answer(int id, TranslationPackStatus status)
    {
        answers.insert(id, status);
        gates.value(id)->open();
    }

    QList<Check> asked;
    QHash<int, TranslationPackStatus> answers;
    QHash<int, Gate *> gates;
};

class SettingsWindowTest : public SettingsWindowFixture
{
protected:
    // The window's model in a few regions, to keep it quick.
    void makeModel()
    {
        SettingsWindowFixture::makeModel({{QStringLiteral("FR"), QStringLiteral("France")},
                                          {QStringLiteral("JP"), QStringLiteral("Japan")}});
    }

    // Opens the window on `tab`.
    void open(Tab tab = Tab::Account)
    {
        if (!windowModel)
            makeModel();
        windowModel->setTab(tab);
        build();
        window->show();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }

    void show(Tab tab)
    {
        windowModel->setTab(tab);
        settle();
    }

    // Every key and value of the settings file.
    QVariantMap stored()
    {
        settingsFile->sync();
        QVariantMap all;
        for (const QString &key : settingsFile->allKeys())
            all.insert(key, settingsFile->value(key));
        return all;
    }

    QQuickItem *find(const QString &name) { return item(*window, name); }

    void clickOn(QQuickItem *target, QPointF at = {-1, -1})
    {
        ASSERT_TRUE(target);
        if (at.x() < 0)
            at = QPointF(target->width() / 2, target->height() / 2);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
        settle();
    }
};

// Types `text` into the window's focused item, one key per character (CJK included).
void type(QQuickWindow &window, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
    }
}

QStringList menuTexts(const QVariantList &choices)
{
    QStringList texts;
    for (const QVariant &choice : choices)
        texts.append(choice.toMap().value(QStringLiteral("text")).toString());
    return texts;
}

QVariantList menuValues(const QVariantList &choices)
{
    QVariantList values;
    for (const QVariant &choice : choices)
        values.append(choice.toMap().value(QStringLiteral("value")));
    return values;
}

} // namespace

// The General page by session state and pack status: the Languages footer and the lock of the
// Languages and Audio cards, the pack row's status and its "Download".
TEST_F(SettingsWindowTest, GeneralPageFollowsTheSessionAndThePack)
{
    makeModel();
    GeneralSettingsModel &general = *windowModel->general();
    const QString idleFooter = QStringLiteral(
        "The pack powers the instant on-device translation. The glossary is shared by every language pair.");
    const QString lockedFooter = QStringLiteral("Stop listening to change languages.");

    EXPECT_EQ(general.packState(), PackState::Checking) << "no check has answered yet";
    EXPECT_EQ(general.packStatusText(), QStringLiteral("Checking…"));
    EXPECT_FALSE(general.canDownload());

    struct PackCase
    {
        TranslationPackStatus status;
        PackState state;
        const char *text;
        bool download;
    };
    for (const PackCase &c : std::vector<PackCase>{
             {TranslationPackStatus::installed, PackState::Installed, "Installed", false},
             {TranslationPackStatus::supported, PackState::NotDownloaded, "Not downloaded", true},
             {TranslationPackStatus::unsupported, PackState::Unsupported, "Unsupported", false},
         }) {
        SCOPED_TRACE(c.text);
        translation->status = c.status;
        run(controller->refreshTranslationPack());
        EXPECT_EQ(general.packState(), c.state);
        EXPECT_EQ(general.packStatusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(general.canDownload(), c.download);
        EXPECT_EQ(general.packTitle(), QStringLiteral("English → Spanish translation pack"));
    }

    EXPECT_FALSE(general.locked());
    EXPECT_EQ(general.languagesFooter(), idleFooter);
    QSignalSpy lockChanges(&general, &GeneralSettingsModel::lockedChanged);
    startListening();
    EXPECT_TRUE(general.locked());
    EXPECT_EQ(general.languagesFooter(), lockedFooter);
    run(controller->pause());
    EXPECT_TRUE(general.locked());
    run(controller->stop());
    EXPECT_FALSE(general.locked());
    EXPECT_EQ(general.languagesFooter(), idleFooter);
    EXPECT_GE(lockChanges.size(), 2);
}

// The menus' items and values; a stored value that no item carries shows no item, and opening every
// page with values outside the controls' ranges writes nothing.
TEST_F(SettingsWindowTest, OpeningEveryPageWithValuesOutsideTheMenusWritesNothing)
{
    makeModel();
    GeneralSettingsModel &general = *windowModel->general();
    EXPECT_EQ(menuValues(general.autoStopChoices()), (QVariantList{0, 2, 5, 10, 15, 30}));
    EXPECT_EQ(menuTexts(general.autoStopChoices()).first(), QStringLiteral("Never"));
    EXPECT_EQ(menuTexts(general.autoStopChoices()).at(1), QStringLiteral("2 min without speech"));
    EXPECT_EQ(menuValues(general.catchUpChoices()), (QVariantList{1, 3, 5, 10}));
    EXPECT_EQ(menuTexts(general.keepDaysChoices()),
              (QStringList{"Forever", "7 days", "30 days", "90 days", "365 days"}));
    EXPECT_EQ(menuValues(general.languageChoices()),
              (QVariantList{"ja", "en", "zh", "ko", "es", "fr", "de", "it", "pt"}));
    EXPECT_EQ(menuTexts(general.languageChoices()).first(), QStringLiteral("Japanese"));

    appSettings->setAutoStopMinutes(7);
    appSettings->setKeepTranscriptsDays(12);
    appSettings->setTranslationFontSize(60);
    appSettings->setOverlayOpacity(0.05);
    appSettings->setOverlayLineCount(9);
    appSettings->setOverlayEarlierCount(-2);
    appSettings->setUseCase(QStringLiteral("pilot"));
    appSettings->setWorkField(QStringLiteral("law"));
    appSettings->setRegion(QStringLiteral("ZZ"));
    const QVariantMap before = stored();

    open(Tab::Account);
    for (Tab tab : {Tab::General, Tab::Meeting, Tab::Subtitles, Tab::Voices, Tab::Account})
        show(tab);
    show(Tab::General);
    EXPECT_EQ(find("autoStopMenu")->property("currentIndex").toInt(), -1);
    EXPECT_EQ(find("keepDaysMenu")->property("currentIndex").toInt(), -1);
    show(Tab::Subtitles);
    // Shown at the nearest end, not written.
    EXPECT_EQ(find("fontSizeSlider")->property("value").toDouble(), 48);
    EXPECT_NEAR(find("opacitySlider")->property("value").toDouble(), 0.2, 1e-9);
    EXPECT_FALSE(items(*window, "stepperIncrease").at(0)->isEnabled()) << "9 lines is past the top";
    show(Tab::Meeting);
    EXPECT_EQ(find("useCaseMenu")->property("currentIndex").toInt(), -1);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(appSettings->translationFontSize(), 60);
    EXPECT_EQ(appSettings->overlayOpacity(), 0.05);
}

// The Meeting page's enabling rules, its "Choose…" items and its Field row.
TEST_F(SettingsWindowTest, MeetingPageRules)
{
    makeModel();
    MeetingSettingsModel &meeting = *windowModel->meeting();
    struct Enabling
    {
        bool onDeviceOnly;
        bool suggestReplies;
        bool replies;
        bool about;
    };
    for (const Enabling &c : std::vector<Enabling>{
             {false, true, true, true},
             {false, false, true, false},
             {true, true, false, false},
             {true, false, false, false},
         }) {
        SCOPED_TRACE(testing::Message() << c.onDeviceOnly << c.suggestReplies);
        appSettings->setOnDeviceOnly(c.onDeviceOnly);
        appSettings->setSuggestReplies(c.suggestReplies);
        EXPECT_EQ(meeting.repliesEnabled(), c.replies);
        EXPECT_EQ(meeting.aboutEnabled(), c.about);
        EXPECT_EQ(appSettings->suggestReplies(), c.suggestReplies) << "values stay as they were";
    }

    struct UseCase
    {
        const char *stored;
        QStringList menu;
        bool field;
    };
    for (const UseCase &c : std::vector<UseCase>{
             {"", {"Choose…", "Personal", "Student", "Work"}, false},
             {"work", {"Personal", "Student", "Work"}, true},
             {"personal", {"Personal", "Student", "Work"}, false},
         }) {
        SCOPED_TRACE(c.stored);
        appSettings->setUseCase(QString::fromUtf8(c.stored));
        EXPECT_EQ(menuTexts(meeting.useCaseChoices()), c.menu);
        EXPECT_EQ(meeting.showsWorkField(), c.field);
    }
    EXPECT_EQ(menuTexts(meeting.workFieldChoices()).first(), QStringLiteral("Choose…"));
    appSettings->setWorkField(QStringLiteral("legal"));
    EXPECT_EQ(menuValues(meeting.workFieldChoices()),
              (QVariantList{"engineering", "business", "healthcare", "legal", "other"}));
    EXPECT_EQ(menuValues(meeting.regionChoices()), (QVariantList{"", "FR", "JP"}));

    // The texts that follow the meeting language.
    appSettings->setSourceLanguage(MeetingLanguage::japanese);
    EXPECT_EQ(meeting.namesCaption(), QStringLiteral("Comma-separated: katakana, kanji, romaji, nicknames."));
    EXPECT_TRUE(meeting.namesPlaceholder().contains(QStringLiteral(", ")));
    EXPECT_TRUE(meeting.glossaryFooter().contains(QStringLiteral("The Japanese side")));
    appSettings->setSourceLanguage(MeetingLanguage::french);
    EXPECT_EQ(meeting.namesCaption(), QStringLiteral("Comma-separated: first name, surname, nicknames."));
    EXPECT_FALSE(meeting.namesPlaceholder().contains(QStringLiteral(",")));

    // On the page: picking "Work" inserts the Field row under "Main use"; "Personal" removes it.
    appSettings->setUseCase(QString());
    open(Tab::Meeting);
    EXPECT_TRUE(items(*window, "workFieldRow").isEmpty());
    QMetaObject::invokeMethod(find("useCaseMenu"), "chosen", Q_ARG(QVariant, QStringLiteral("work")));
    settle();
    EXPECT_EQ(appSettings->useCase(), QStringLiteral("work"));
    EXPECT_EQ(items(*window, "workFieldRow").size(), 1);
    QMetaObject::invokeMethod(find("useCaseMenu"), "chosen", Q_ARG(QVariant, QStringLiteral("personal")));
    settle();
    EXPECT_TRUE(items(*window, "workFieldRow").isEmpty());
}

// The glossary's rows: adding, removing and editing touch one row each, an outside change arrives by
// id, and the headings and placeholders follow the pair.
TEST_F(SettingsWindowTest, GlossaryRowsChangeOneByOne)
{
    GlossaryModel glossary(*appSettings);
    QSignalSpy resets(&glossary, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&glossary, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&glossary, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&glossary, &QAbstractItemModel::rowsRemoved);

    EXPECT_EQ(glossary.addTerm(), 0);
    EXPECT_EQ(glossary.addTerm(), 1);
    EXPECT_EQ(glossary.addTerm(), 2);
    ASSERT_EQ(appSettings->glossary().size(), 3) << "each empty entry is stored";
    glossary.setTerm(1, QStringLiteral("Sato"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 1);
    glossary.setTranslation(1, QStringLiteral("佐藤"));
    EXPECT_EQ(appSettings->glossary().at(1).term, QStringLiteral("Sato"));
    EXPECT_EQ(appSettings->glossary().at(1).translation, QStringLiteral("佐藤"));

    const QString first = glossary.data(glossary.index(0), GlossaryModel::IdRole).toString();
    const QUuid kept = appSettings->glossary().at(1).id;
    glossary.remove(first);
    ASSERT_EQ(appSettings->glossary().size(), 2);
    EXPECT_EQ(appSettings->glossary().at(0).id, kept);
    EXPECT_EQ(removed.size(), 1);

    // Elsewhere: one entry changed, one added in front, the last removed.
    QList<GlossaryEntry> outside = appSettings->glossary();
    outside[0].translation = QStringLiteral("さとう");
    outside.removeLast();
    outside.prepend(GlossaryEntry{QUuid::createUuid(), QStringLiteral("API"), QStringLiteral("API")});
    changes.clear();
    inserted.clear();
    removed.clear();
    appSettings->setGlossary(outside);
    ASSERT_EQ(glossary.rowCount(), 2);
    EXPECT_EQ(glossary.data(glossary.index(0), GlossaryModel::TermRole).toString(), QStringLiteral("API"));
    EXPECT_EQ(glossary.data(glossary.index(1), GlossaryModel::TranslationRole).toString(),
              QStringLiteral("さとう"));
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(removed.size(), 1);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(resets.size(), 0) << "no row is ever rebuilt wholesale";

    struct Pair
    {
        MeetingLanguage source;
        MeetingLanguage target;
        const char *headers;
        bool example;
    };
    for (const Pair &c : std::vector<Pair>{
             {MeetingLanguage::japanese, MeetingLanguage::english, "Japanese English", true},
             {MeetingLanguage::japanese, MeetingLanguage::portuguese, "Japanese Portuguese", true},
             {MeetingLanguage::japanese, MeetingLanguage::chinese, "Japanese Chinese", false},
             {MeetingLanguage::english, MeetingLanguage::japanese, "English Japanese", false},
         }) {
        SCOPED_TRACE(c.headers);
        appSettings->setSourceLanguage(c.source);
        appSettings->setTargetLanguage(c.target);
        EXPECT_EQ(glossary.sourceHeader() + u' ' + glossary.targetHeader(), QString::fromUtf8(c.headers));
        if (c.example) {
            EXPECT_NE(glossary.termPlaceholder(), QStringLiteral("Term"));
            EXPECT_NE(glossary.translationPlaceholder(), QStringLiteral("Translation"));
        } else {
            EXPECT_EQ(glossary.termPlaceholder(), QStringLiteral("Term"));
            EXPECT_EQ(glossary.translationPlaceholder(), QStringLiteral("Translation"));
        }
    }
}

// Typing in a glossary field stores each keystroke and leaves the focus and the caret where they
// were; "Add term" puts the caret in the new row, and "Remove" moves no focus.
TEST_F(SettingsWindowTest, GlossaryTypingKeepsFocusAndCaret)
{
    open(Tab::Meeting);
    clickOn(find("addTermButton"));
    ASSERT_EQ(appSettings->glossary().size(), 1);
    QQuickItem *term = find("glossaryTerm");
    ASSERT_TRUE(term);
    EXPECT_TRUE(term->hasActiveFocus()) << "the new row's term field takes the caret";

    type(*window, QStringLiteral("Tanka"));
    settle();
    EXPECT_EQ(appSettings->glossary().at(0).term, QStringLiteral("Tanka"));
    // Back two places, mend the word: each keystroke is stored, the caret stays in the word.
    QTest::keyClick(window.get(), Qt::Key_Left);
    QTest::keyClick(window.get(), Qt::Key_Left);
    type(*window, QStringLiteral("a"));
    settle();
    EXPECT_EQ(appSettings->glossary().at(0).term, QStringLiteral("Tanaka"));
    EXPECT_EQ(term->property("cursorPosition").toInt(), 4);
    EXPECT_TRUE(term->hasActiveFocus());
    EXPECT_EQ(term, find("glossaryTerm")) << "the row was not rebuilt";

    // A second row; the first one's remove button takes no focus from the field typed in.
    clickOn(find("addTermButton"));
    type(*window, QStringLiteral("東京"));
    settle();
    ASSERT_EQ(appSettings->glossary().size(), 2);
    EXPECT_EQ(appSettings->glossary().at(1).term, QStringLiteral("東京"));
    QQuickItem *second = items(*window, "glossaryTerm").at(1);
    EXPECT_TRUE(second->hasActiveFocus());
    clickOn(items(*window, "glossaryRemove").at(0));
    ASSERT_EQ(appSettings->glossary().size(), 1);
    EXPECT_EQ(appSettings->glossary().at(0).term, QStringLiteral("東京"));
    EXPECT_TRUE(second->hasActiveFocus());
}

// The bounds the settings keep to, said where they apply: "Add term" reads whole on an empty
// glossary and gives way to the count once no more fit; a field at its longest takes no more and
// has a line under it; an edit the settings file has no room for is undone on screen and said.
TEST_F(SettingsWindowTest, TheMeetingPageSaysItsBoundsWhereTheyApply)
{
    // The page is made while another tab shows, as when the window opens on its first tab.
    open(Tab::Account);
    show(Tab::Meeting);
    QQuickItem *add = find("addTermButton");
    QList<QQuickItem *> labels;
    collect(add, QString(), labels);
    QQuickItem *label = nullptr;
    for (QQuickItem *candidate : std::as_const(labels))
        if (candidate->property("text").toString() == QStringLiteral("Add term"))
            label = candidate;
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->property("truncated").toBool()) << "the empty glossary's button reads whole";
    EXPECT_TRUE(items(*window, "glossaryCount").isEmpty());

    const QString longest(AppSettings::kMaxGlossaryTextLength, QChar(0x8A9E));
    QList<GlossaryEntry> full{{QUuid::createUuid(), longest, QStringLiteral("long")}};
    for (qsizetype i = 1; i < AppSettings::kMaxGlossaryEntries; ++i)
        full.append({QUuid::createUuid(), QStringLiteral("t%1").arg(i), QStringLiteral("x")});
    appSettings->setGlossary(full);
    settle();
    EXPECT_FALSE(add->isEnabled());
    ASSERT_EQ(items(*window, "glossaryCount").size(), 1);
    EXPECT_EQ(find("glossaryCount")->property("text").toString(), QStringLiteral("300 of 300 terms"));
    ASSERT_EQ(items(*window, "glossaryLimitNote").size(), 1) << "under the row at its longest only";
    EXPECT_EQ(items(*window, "glossaryLimitNote").at(0)->property("text").toString(),
              QStringLiteral("Only the first 100 characters are kept."));
    QQuickItem *first = items(*window, "glossaryTerm").at(0);
    first->forceActiveFocus();
    first->setProperty("cursorPosition", int(AppSettings::kMaxGlossaryTextLength));
    type(*window, QStringLiteral("語"));
    settle();
    EXPECT_EQ(appSettings->glossary().at(0).term, longest) << "the field takes no more";

    // The notes at their longest.
    appSettings->setGlossary({});
    appSettings->setMeetingNotes(QString(AppSettings::kMaxNotesLength, u'n'));
    settle();
    EXPECT_EQ(items(*window, "notesLimitNote").size(), 1);
    EXPECT_EQ(find("notesLimitNote")->property("text").toString(),
              QStringLiteral("Only the first 10,000 characters are kept."));

    // The file is full: a new row goes again, and the line says why.
    appSettings->setMeetingNotes(QString());
    settingsFile->setValue(QStringLiteral("elsewhere"), QByteArray(AppSettings::kMaxWrittenSize, 'x'));
    appSettings->syncFile();
    click(add);
    settle();
    EXPECT_TRUE(appSettings->glossary().isEmpty());
    EXPECT_TRUE(items(*window, "glossaryTerm").isEmpty());
    ASSERT_EQ(items(*window, "glossaryRefused").size(), 1);
    EXPECT_EQ(find("glossaryRefused")->property("text").toString(),
              QStringLiteral(
                  "There's no more room for settings on this computer, so the last change wasn't saved."));
    settingsFile->remove(QStringLiteral("elsewhere"));
    appSettings->syncFile();
    click(add);
    settle();
    EXPECT_EQ(appSettings->glossary().size(), 1);
    EXPECT_TRUE(items(*window, "glossaryRefused").isEmpty());
}

// A control the user changed still shows what is changed elsewhere afterwards (the subtitles' pin,
// their text-size buttons, a stepper click).
TEST_F(SettingsWindowTest, ControlsTheUserChangedFollowChangesMadeElsewhere)
{
    open(Tab::Subtitles);
    QQuickItem *keepOnTop = items(*window, "settingsSwitch").last();
    ASSERT_TRUE(keepOnTop);
    clickOn(keepOnTop);
    EXPECT_FALSE(appSettings->keepSubtitlesOnTop());
    appSettings->setKeepSubtitlesOnTop(true);
    EXPECT_TRUE(keepOnTop->property("checked").toBool());

    QQuickItem *size = find("fontSizeSlider");
    clickOn(size, QPointF(size->width() - 2, size->height() / 2));
    EXPECT_GE(appSettings->translationFontSize(), 46);
    EXPECT_EQ(appSettings->translationFontSize(), std::round(appSettings->translationFontSize()))
        << "whole points only";
    appSettings->setTranslationFontSize(20);
    EXPECT_EQ(size->property("value").toDouble(), 20);

    appSettings->setOverlayLineCount(2);
    clickOn(items(*window, "stepperIncrease").at(0));
    EXPECT_EQ(appSettings->overlayLineCount(), 3);
    appSettings->setOverlayLineCount(1);
    EXPECT_EQ(items(*window, "stepper").size(), 0);
    EXPECT_FALSE(items(*window, "stepperDecrease").at(0)->isEnabled());
    EXPECT_TRUE(texts(items(*window, "settingsRowTitle")).contains(QStringLiteral("Lines shown: 1")));
}

// While the settings file cannot be written (a full disk, here a file size limit), one line over
// the tabs says so with the reason, whichever page shows; it goes once a write works.
TEST_F(SettingsWindowTest, ALineOverTheTabsSaysWhileTheSettingsCannotBeSaved)
{
    open(Tab::General);
    QQuickItem *line = find("settingsUnsaved");
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->isVisible());
    // A file larger than the limit.
    appSettings->setAboutYou(QString(200, u'a'));
    settle();
    {
        FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        appSettings->setTranslationFontSize(30);
        settle();
    }
    const QQuickItem *tabs = find("settingsTabs");
    for (const Tab tab : {Tab::Account, Tab::General, Tab::Meeting, Tab::Subtitles, Tab::Voices}) {
        show(tab);
        EXPECT_TRUE(line->isVisible()) << int(tab);
        EXPECT_LE(line->mapToScene(QPointF(0, line->height())).y(), tabs->mapToScene(QPointF(0, 0)).y());
    }
    EXPECT_EQ(line->property("text").toString(),
              QStringLiteral("Couldn't save your settings: File too large."));

    appSettings->syncFile();
    settle();
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(windowModel->unsavedNote(), QString());
}

// While the session is not idle the Languages and Audio cards are locked, swap and menus included;
// the other cards stay editable.
TEST_F(SettingsWindowTest, GeneralPageLocksWhileListening)
{
    open(Tab::General);
    EXPECT_TRUE(find("languagesCard")->isEnabled());
    startListening();
    settle();
    EXPECT_FALSE(find("languagesCard")->isEnabled());
    EXPECT_FALSE(find("audioCard")->isEnabled());
    EXPECT_FALSE(find("swapButton")->isEnabled());
    EXPECT_FALSE(find("sourceMenu")->isEnabled());
    EXPECT_TRUE(find("privacyCard")->isEnabled());
    EXPECT_TRUE(texts(items(*window, "settingsCardFooter"))
                    .contains(QStringLiteral("Stop listening to change languages.")));
    run(controller->stop());
    settle();
    EXPECT_TRUE(find("swapButton")->isEnabled());
}

// "Download" first asks for the transcript window (whose offer asks the user), then has the
// session offer the pack there; nothing is installed here.
TEST_F(SettingsWindowTest, DownloadAsksForTheTranscriptWindowFirst)
{
    translation->status = TranslationPackStatus::supported;
    run(controller->refreshTranslationPack());
    open(Tab::General);
    QStringList order;
    QObject::connect(windowModel.get(), &SettingsWindowModel::windowRequested, windowModel.get(),
                     [&](const QString &id) { order.append(QStringLiteral("window ") + id); });
    QObject::connect(controller.get(), &SessionController::translationDownloadOfferChanged, windowModel.get(),
                     [&] { order.append(QStringLiteral("offer")); });
    QQuickItem *download = find("downloadButton");
    ASSERT_TRUE(download && download->isVisible());
    clickOn(download);
    EXPECT_EQ(order, (QStringList{"window transcript", "offer"}));
    EXPECT_EQ(translation->installs, 0);
}

// Each language change starts a pack check on the next turn (a swap starts two); checks that end
// out of order leave the row showing the status of the pair it names.
TEST_F(SettingsWindowTest, PackChecksEndingOutOfOrder)
{
    auto held = std::make_shared<HeldPackChecks>();
    controller.reset();
    otherTranslation = held;
    makeController();
    makeModel();
    GeneralSettingsModel &general = *windowModel->general();

    general.swapLanguages();
    EXPECT_TRUE(held->asked.isEmpty()) << "the checks start on the next turn";
    settle();
    ASSERT_EQ(held->asked.size(), 2);

    general.chooseTarget(QStringLiteral("fr"));
    settle();
    ASSERT_EQ(held->asked.size(), 3);
    EXPECT_EQ(held->asked.last().source, MeetingLanguage::spanish);
    EXPECT_EQ(held->asked.last().target, MeetingLanguage::french);

    held->answer(2, TranslationPackStatus::installed);
    settle();
    held->answer(0, TranslationPackStatus::unsupported);
    held->answer(1, TranslationPackStatus::supported);
    settle();
    EXPECT_EQ(general.packTitle(), QStringLiteral("Spanish → French translation pack"));
    EXPECT_EQ(general.packState(), PackState::Installed);
}

// A Meeting-page edit reaches the backend as one PATCH once the typing has rested.
TEST_F(SettingsWindowTest, MeetingPageEditIsUploadedOnceAfterTheTypingRests)
{
    auto account = backend.account();
    UserProfile server;
    server.name = QStringLiteral("Ann");
    server.useCase = QStringLiteral("personal");
    server.region = QStringLiteral("GB");
    account.profile = BackendJson::encodeKeys(server.toJson()).toObject();
    backend.setAccount(account);
    appSettings->setCompletedSetup(2);
    ASSERT_TRUE(runTask(model->load()));
    settle();
    ASSERT_EQ(appSettings->displayName(), QStringLiteral("Ann"));

    open(Tab::Meeting);
    QQuickItem *name = find("nameField");
    clickOn(name);
    QTest::keyClick(window.get(), Qt::Key_End);
    type(*window, QStringLiteral("a B"));
    settle();
    EXPECT_EQ(appSettings->displayName(), QStringLiteral("Anna B"));
    EXPECT_TRUE(backend.requests(QStringLiteral("v1/me/profile")).isEmpty());
    clock->advance(ProfileSync::kDebounce);
    ASSERT_TRUE(waitUntil([&] { return backend.requests(QStringLiteral("v1/me/profile")).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !sync->isSaving(); }));
    clock->advance(std::chrono::seconds(5));
    settle();
    const auto uploads = backend.requests(QStringLiteral("v1/me/profile"));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].method, QByteArray("PATCH"));
    EXPECT_EQ(uploads[0].json().value(QStringLiteral("name")).toString(), QStringLiteral("Anna B"));
    EXPECT_FALSE(windowModel->meeting()->youFooterIsError());
}

#include "SettingsWindowTest.moc"
