#include "core/AppSettings.h"

#include "core/Clock.h"
#include "core/GlossaryWriteDelay.h"
#include "core/SecretStore.h"
#include "core/SettingsFileFormat.h"

#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace daloro {
namespace {

const QString kAccountA = QStringLiteral("4f0b8a4e-1d2c-4c55-9d3e-0a1b2c3d4e5f");
const QString kAccountB = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

QString scoped(const char *base, const QString &account)
{
    return QString::fromLatin1(base) + u'.' + account;
}

// The permission bits of a file.
unsigned modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

GlossaryEntry entry(const char *term, const char *translation)
{
    return GlossaryEntry{QUuid::createUuid(), QString::fromUtf8(term), QString::fromUtf8(translation)};
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the file at `path` is the one of `bytes`, byte for byte; its size where it is not (a copy
// cut on a full disk is shorter).
::testing::AssertionResult holds(const QString &path, const QByteArray &bytes)
{
    const QByteArray onDisk = bytesOf(path);
    if (onDisk == bytes)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "a file of " << onDisk.size() << " bytes in place of the one of " << bytes.size();
}

// The settings file at `path` as a new process reads it, in `format`: from a copy, since the
// QSettings objects of one process share what they hold of a file (changes not yet written
// included), so that only the bytes on disk count.
std::unique_ptr<QSettings> readBack(const QString &path,
                                    QSettings::Format format = SettingsFileFormat::format())
{
    const QString copy = path + QStringLiteral(".reread-") + QUuid::createUuid().toString(QUuid::Id128);
    EXPECT_TRUE(QFile::copy(path, copy));
    return std::make_unique<QSettings>(copy, format);
}

// A settings file in a private folder, opened the way the program opens the user's, and the
// settings made from it.
class AppSettingsTest : public ::testing::Test
{
protected:
    AppSettingsTest()
    {
        auto opened = AppSettings::openFile(path());
        EXPECT_TRUE(opened.ok());
        m_store = std::move(opened).value();
    }

    QString path() const { return m_home.filePath(QStringLiteral("config/Halvane/Daloro.conf")); }
    QSettings &store() { return *m_store; }

    // Settings made from what the store holds now.
    AppSettings &start(SecretStore *secrets = nullptr)
    {
        m_settings = std::make_unique<AppSettings>(*m_store, secrets);
        return *m_settings;
    }

    // The store as a fresh process would read it back from the file.
    std::unique_ptr<QSettings> reopen()
    {
        m_store->sync();
        return readBack(path());
    }

    test::TempHome m_home;
    std::unique_ptr<QSettings> m_store;
    std::unique_ptr<AppSettings> m_settings;
};

TEST_F(AppSettingsTest, AFirstStartReadsTheDefaultsAndWritesNothing)
{
    AppSettings &s = start();
    EXPECT_EQ(s.sourceLanguage(), MeetingLanguage::japanese);
    EXPECT_EQ(s.targetLanguage(), MeetingLanguage::english);
    EXPECT_FALSE(s.recognizeVoices());
    EXPECT_EQ(s.completedSetup(), 0);
    EXPECT_TRUE(s.captureMeeting());
    EXPECT_FALSE(s.captureMic());
    EXPECT_EQ(s.translationFontSize(), 24.0);
    EXPECT_TRUE(s.showOriginal());
    EXPECT_EQ(s.overlayOpacity(), 0.78);
    EXPECT_EQ(s.overlayLineCount(), 2);
    EXPECT_EQ(s.overlayEarlierCount(), 2);
    EXPECT_TRUE(s.meetingNotes().isEmpty());
    for (const QString &text : {s.displayName(), s.userNames(), s.useCase(), s.workField(),
                                s.referralSource(), s.region(), s.aboutYou()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(s.suggestReplies());
    EXPECT_EQ(s.replyTone(), ReplyTone::polite);
    EXPECT_TRUE(s.keepSubtitlesOnTop());
    EXPECT_TRUE(s.explainSubtext());
    EXPECT_FALSE(s.onDeviceOnly());
    EXPECT_TRUE(s.alertSound());
    EXPECT_EQ(s.catchUpMinutes(), 3);
    EXPECT_TRUE(s.saveTranscripts());
    EXPECT_EQ(s.keepTranscriptsDays(), 0);
    EXPECT_EQ(s.autoStopMinutes(), 5);
    EXPECT_TRUE(s.glossary().isEmpty());
    EXPECT_FALSE(s.accountId());
    EXPECT_TRUE(s.hasAnsweredVoiceConsent());
    // Defaults live in memory: the file stays empty until something is assigned.
    EXPECT_TRUE(store().allKeys().isEmpty());
    EXPECT_TRUE(reopen()->allKeys().isEmpty());
}

// What is stored, as read at start: the language pair made two languages, the reply tone by its
// exact code, the catch-up length snapped to the nearest offered one (ties to the smaller). The
// fixed-up values stay in memory; the stored ones are left as they were.
TEST_F(AppSettingsTest, StoredValuesAreFixedUpInMemoryOnly)
{
    struct Case
    {
        const char *key;
        QVariant stored;
        QVariant otherKeyStored; // for the language pair: the stored target
        std::function<bool(const AppSettings &)> reads;
    };
    using L = MeetingLanguage;
    const auto pair = [](L source, L target) {
        return [=](const AppSettings &s) {
            return s.sourceLanguage() == source && s.targetLanguage() == target;
        };
    };
    const auto catchUp = [](int minutes) {
        return [=](const AppSettings &s) { return s.catchUpMinutes() == minutes; };
    };
    const auto tone = [](ReplyTone t) { return [=](const AppSettings &s) { return s.replyTone() == t; }; };
    const Case cases[] = {
        {"sourceLanguage", "de", "de", pair(L::german, L::english)},
        {"sourceLanguage", "en", "en", pair(L::english, L::japanese)},
        {"sourceLanguage", "xx", "ja", pair(L::japanese, L::english)},
        {"sourceLanguage", "ko", "JA", pair(L::korean, L::english)},
        {"sourceLanguage", "fr", "pt", pair(L::french, L::portuguese)},
        {"catchUpMinutes", 2, {}, catchUp(1)},
        {"catchUpMinutes", 4, {}, catchUp(3)},
        {"catchUpMinutes", 7, {}, catchUp(5)},
        {"catchUpMinutes", 8, {}, catchUp(10)},
        {"catchUpMinutes", 0, {}, catchUp(1)},
        {"catchUpMinutes", -3, {}, catchUp(1)},
        {"catchUpMinutes", 1000, {}, catchUp(10)},
        {"catchUpMinutes", QStringLiteral("99999999999999999999"), {}, catchUp(1)},
        {"catchUpMinutes", 5, {}, catchUp(5)},
        {"replyTone", "Formal", {}, tone(ReplyTone::polite)},
        {"replyTone", "formal", {}, tone(ReplyTone::formal)},
        {"replyTone", "casual", {}, tone(ReplyTone::casual)},
        {"replyTone", 7, {}, tone(ReplyTone::polite)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored.toString().toStdString());
        store().clear();
        store().setValue(QString::fromLatin1(c.key), c.stored);
        if (c.otherKeyStored.isValid())
            store().setValue(QStringLiteral("targetLanguage"), c.otherKeyStored);
        // Through the file, so that the values come back as a new process reads them.
        auto reread = reopen();
        AppSettings settings(*reread);
        EXPECT_TRUE(c.reads(settings));
        EXPECT_EQ(reread->value(QString::fromLatin1(c.key)).toString(), c.stored.toString());
    }
}

TEST_F(AppSettingsTest, ObsoleteKeysAndLegacySecretsAreRemovedAtEveryStart)
{
    MemorySecretStore secrets;
    for (const QString &account : AppSettings::legacySecretAccounts())
        secrets.set(QStringLiteral("sk-old"), account);
    secrets.set(QStringLiteral("{}"), QStringLiteral("supabase-session"));
    for (const QString &key : AppSettings::obsoleteKeys())
        store().setValue(key, true);
    store().setValue(QStringLiteral("recognizeVoicesConsented"), true);
    store().setValue(QStringLiteral("captureMic"), true);

    ASSERT_EQ(AppSettings::obsoleteKeys().size(), 12);
    EXPECT_EQ(AppSettings::obsoleteKeys().last(), QStringLiteral("recognizeVoices"));
    start(&secrets);
    for (const QString &key : AppSettings::obsoleteKeys())
        EXPECT_FALSE(reopen()->contains(key)) << key.toStdString();
    // The current keys stay, the unscoped consent among them (the migration's business).
    EXPECT_TRUE(store().contains(QStringLiteral("recognizeVoicesConsented")));
    EXPECT_TRUE(m_settings->captureMic());
    EXPECT_EQ(secrets.items().keys(), QStringList{QStringLiteral("supabase-session")});

    // Without a store to purge, the secrets are not touched.
    for (const QString &account : AppSettings::legacySecretAccounts())
        secrets.set(QStringLiteral("sk-old"), account);
    start();
    EXPECT_EQ(secrets.items().size(), 3);
}

TEST_F(AppSettingsTest, EveryAssignmentWritesButOnlyAChangeNotifies)
{
    AppSettings &s = start();
    QSignalSpy showOriginal(&s, &AppSettings::showOriginalChanged);
    QSignalSpy fontSize(&s, &AppSettings::translationFontSizeChanged);
    QSignalSpy onDevice(&s, &AppSettings::onDeviceOnlyChanged);

    // The default assigned again: written, nobody told.
    s.setShowOriginal(true);
    EXPECT_EQ(showOriginal.count(), 0);
    EXPECT_EQ(store().value(QStringLiteral("showJapanese")), QVariant(true));

    // Not clamped.
    s.setTranslationFontSize(60.0);
    s.setTranslationFontSize(60.0);
    EXPECT_EQ(fontSize.count(), 1);
    EXPECT_EQ(s.translationFontSize(), 60.0);

    // NaN never equals anything, so it notifies every time.
    s.setTranslationFontSize(std::numeric_limits<double>::quiet_NaN());
    s.setTranslationFontSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(fontSize.count(), 3);

    // No registered default: absent until first assigned.
    EXPECT_FALSE(store().contains(QStringLiteral("onDeviceOnly")));
    s.setOnDeviceOnly(false);
    EXPECT_TRUE(store().contains(QStringLiteral("onDeviceOnly")));
    EXPECT_EQ(onDevice.count(), 0);

    s.setCatchUpMinutes(7);
    s.setReplyTone(ReplyTone::formal);

    // Each value read back by a new process, with the key names older versions used.
    auto reread = reopen();
    EXPECT_EQ(reread->value(QStringLiteral("showJapanese")).toBool(), true);
    EXPECT_EQ(reread->value(QStringLiteral("catchUpMinutes")).toInt(), 7);
    EXPECT_EQ(reread->value(QStringLiteral("replyTone")).toString(), QStringLiteral("formal"));
    AppSettings again(*reread);
    EXPECT_EQ(again.catchUpMinutes(), 5);
    EXPECT_EQ(again.replyTone(), ReplyTone::formal);
}

TEST_F(AppSettingsTest, PickingTheOtherSidesLanguageSwapsThePairWritingTheOtherSideFirst)
{
    AppSettings &s = start();
    QSignalSpy source(&s, &AppSettings::sourceLanguageChanged);
    QSignalSpy target(&s, &AppSettings::targetLanguageChanged);
    // When the target hears of its change, only its own key has been written yet.
    std::optional<QVariant> sourceKeyWhenTargetChanged;
    const auto watch = QObject::connect(&s, &AppSettings::targetLanguageChanged, &s, [&] {
        sourceKeyWhenTargetChanged = store().value(QStringLiteral("sourceLanguage"));
        EXPECT_EQ(store().value(QStringLiteral("targetLanguage")), QVariant(QStringLiteral("ja")));
        EXPECT_NE(s.sourceLanguage(), s.targetLanguage());
    });

    s.setSourceLanguage(MeetingLanguage::english);
    EXPECT_EQ(s.sourceLanguage(), MeetingLanguage::english);
    EXPECT_EQ(s.targetLanguage(), MeetingLanguage::japanese);
    EXPECT_EQ(source.count(), 1);
    EXPECT_EQ(target.count(), 1);
    ASSERT_TRUE(sourceKeyWhenTargetChanged);
    EXPECT_FALSE(sourceKeyWhenTargetChanged->isValid());
    EXPECT_EQ(store().value(QStringLiteral("sourceLanguage")), QVariant(QStringLiteral("en")));
    QObject::disconnect(watch);

    // From the other side, and a plain change that swaps nothing.
    s.setTargetLanguage(MeetingLanguage::english);
    EXPECT_EQ(s.sourceLanguage(), MeetingLanguage::japanese);
    s.setTargetLanguage(MeetingLanguage::german);
    EXPECT_EQ(s.sourceLanguage(), MeetingLanguage::japanese);
    EXPECT_EQ(s.targetLanguage(), MeetingLanguage::german);
    auto reread = reopen();
    EXPECT_EQ(reread->value(QStringLiteral("sourceLanguage")).toString(), QStringLiteral("ja"));
    EXPECT_EQ(reread->value(QStringLiteral("targetLanguage")).toString(), QStringLiteral("de"));
}

TEST_F(AppSettingsTest, NameVariantsPutTheDisplayNameFirstWithoutRepeatsAndAtMostTen)
{
    AppSettings &s = start();
    QSignalSpy variants(&s, &AppSettings::nameVariantsChanged);
    s.setDisplayName(QStringLiteral(" \tAnna Berg\u3000"));
    s.setUserNames(QStringLiteral("anna berg, Annie"));
    EXPECT_EQ(s.nameVariants(), (QStringList{QStringLiteral("Anna Berg"), QStringLiteral("Annie")}));
    EXPECT_EQ(variants.count(), 2);
    // A change that leaves the names as they were is no change of the names.
    s.setUserNames(QStringLiteral("ANNA BERG, Annie"));
    EXPECT_EQ(variants.count(), 2);

    s.setDisplayName(QString());
    s.setUserNames(QStringLiteral("a,b,c,d,e,f,g,h,i,j,k,l"));
    EXPECT_EQ(s.nameVariants(), QStringLiteral("a,b,c,d,e,f,g,h,i,j").split(u','));
    // A display name of line breaks is kept as a name: only spaces and tabs are trimmed from it.
    s.setDisplayName(QStringLiteral("\n"));
    EXPECT_EQ(s.nameVariants().first(), QStringLiteral("\n"));
}

TEST_F(AppSettingsTest, PerAccountKeysMoveFromTheUnscopedOnesOnFirstUse)
{
    const QByteArray older = AppSettings::encodeGlossary({entry("会議", "meeting")});
    const QByteArray own = AppSettings::encodeGlossary({entry("締切", "deadline")});
    store().setValue(QStringLiteral("meetingNotes"), QStringLiteral("Q3 planning"));
    store().setValue(QStringLiteral("recognizeVoicesConsented"), true);
    store().setValue(QStringLiteral("glossary"), older);
    store().setValue(scoped("glossary", kAccountA), own);
    AppSettings &s = start();

    // No account: the older values stay where they are, and the account's settings are empty.
    s.useAccount(std::nullopt);
    EXPECT_TRUE(store().contains(QStringLiteral("meetingNotes")));
    EXPECT_TRUE(s.meetingNotes().isEmpty());

    QSignalSpy notes(&s, &AppSettings::meetingNotesChanged);
    QSignalSpy switching(&s, &AppSettings::switchingAccountChanged);
    s.useAccount(kAccountA);
    EXPECT_EQ(s.accountId(), kAccountA);
    EXPECT_FALSE(s.switchingAccount());
    EXPECT_EQ(switching.count(), 2);
    EXPECT_EQ(notes.count(), 1);
    EXPECT_EQ(s.meetingNotes(), QStringLiteral("Q3 planning"));
    EXPECT_TRUE(s.recognizeVoices());
    // An account that had its own value keeps it; the older one is dropped.
    ASSERT_EQ(s.glossary().size(), 1);
    EXPECT_EQ(s.glossary().first().term, QStringLiteral("締切"));
    auto reread = reopen();
    for (const char *base : {"meetingNotes", "recognizeVoicesConsented", "glossary"})
        EXPECT_FALSE(reread->contains(QString::fromLatin1(base))) << base;
    EXPECT_EQ(reread->value(scoped("meetingNotes", kAccountA)).toString(), QStringLiteral("Q3 planning"));
    EXPECT_EQ(reread->value(scoped("recognizeVoicesConsented", kAccountA)).toBool(), true);
    EXPECT_EQ(reread->value(scoped("glossary", kAccountA)).toByteArray(), own);
}

TEST_F(AppSettingsTest, SwitchingAccountsLoadsEachOnesValuesAndWritesNothing)
{
    AppSettings &s = start();
    // Typed with no account shown: kept in memory, never written.
    s.setMeetingNotes(QStringLiteral("draft"));
    s.setRecognizeVoices(true);
    EXPECT_TRUE(store().allKeys().isEmpty());
    EXPECT_TRUE(s.hasAnsweredVoiceConsent());

    s.useAccount(kAccountA);
    EXPECT_TRUE(s.meetingNotes().isEmpty());
    EXPECT_FALSE(s.recognizeVoices());
    EXPECT_FALSE(s.hasAnsweredVoiceConsent());
    EXPECT_TRUE(store().allKeys().isEmpty());
    s.setRecognizeVoices(false);
    EXPECT_TRUE(s.hasAnsweredVoiceConsent()); // a stored "no" is an answer
    s.setMeetingNotes(QStringLiteral("A's notes"));
    s.setGlossary({entry("甲", "A")});
    const QStringList keysWithA = store().allKeys();

    QSignalSpy notes(&s, &AppSettings::meetingNotesChanged);
    QSignalSpy voices(&s, &AppSettings::recognizeVoicesChanged);
    QSignalSpy glossary(&s, &AppSettings::glossaryChanged);
    s.useAccount(kAccountB);
    EXPECT_EQ(notes.count(), 1);
    EXPECT_EQ(voices.count(), 0); // false before and after
    EXPECT_EQ(glossary.count(), 1);
    EXPECT_EQ(store().allKeys(), keysWithA);
    EXPECT_FALSE(s.hasAnsweredVoiceConsent());

    s.useAccount(kAccountA);
    EXPECT_EQ(s.meetingNotes(), QStringLiteral("A's notes"));
    EXPECT_EQ(s.glossary().first().term, QStringLiteral("甲"));
}

// The voice answer is observable: views that wait for it (the setup sheet's presenter) hear its
// first answer, an account switch that changes it and the forgetting of the shown account, once
// each, and nothing for a repeated answer or a switch that leaves it as it was.
TEST_F(AppSettingsTest, TheVoiceAnswerSignalsWhenItChanges)
{
    AppSettings &s = start();
    QSignalSpy answered(&s, &AppSettings::hasAnsweredVoiceConsentChanged);
    const auto step = [&](const char *what, const std::function<void()> &act, bool expected, int emitted) {
        SCOPED_TRACE(what);
        answered.clear();
        act();
        EXPECT_EQ(s.hasAnsweredVoiceConsent(), expected);
        EXPECT_EQ(answered.count(), emitted);
    };
    step(
        "A, not answered", [&] { s.useAccount(kAccountA); }, false, 1);
    step(
        "first answer, no", [&] { s.setRecognizeVoices(false); }, true, 1);
    step(
        "answered again", [&] { s.setRecognizeVoices(true); }, true, 0);
    step(
        "B, not answered", [&] { s.useAccount(kAccountB); }, false, 1);
    step(
        "B again", [&] { s.useAccount(kAccountB); }, false, 0);
    step(
        "back to A", [&] { s.useAccount(kAccountA); }, true, 1);
    step(
        "A forgotten", [&] { s.forgetAccount(kAccountA); }, false, 1);
    step(
        "signed out", [&] { s.useAccount(std::nullopt); }, true, 1);
}

TEST_F(AppSettingsTest, ForgettingAnAccountRemovesItsKeysOnly)
{
    AppSettings &s = start();
    s.useAccount(kAccountA);
    s.setMeetingNotes(QStringLiteral("notes"));
    s.setRecognizeVoices(true);
    s.setGlossary({entry("甲", "A")});
    s.useAccount(kAccountB);
    s.setMeetingNotes(QStringLiteral("B"));
    s.useAccount(kAccountA);

    s.forgetAccount(QStringLiteral("nobody"));
    s.forgetAccount(kAccountA);
    auto reread = reopen();
    EXPECT_EQ(reread->allKeys(), QStringList{scoped("meetingNotes", kAccountB)});
    // What is shown stays until the shown account changes.
    EXPECT_EQ(s.meetingNotes(), QStringLiteral("notes"));
    EXPECT_TRUE(s.recognizeVoices());
}

TEST_F(AppSettingsTest, GlossaryRoundTripsInOrderWithItsIds)
{
    AppSettings &s = start();
    s.useAccount(kAccountA);
    const QList<GlossaryEntry> glossary{entry("締め切り", "deadline"), entry("稟議", "approval request")};
    s.setGlossary(glossary);

    const QByteArray data = store().value(scoped("glossary", kAccountA)).toByteArray();
    const QJsonArray json = QJsonDocument::fromJson(data).array();
    ASSERT_EQ(json.size(), 2);
    EXPECT_EQ(json.at(0).toObject().value(QStringLiteral("id")).toString(),
              glossary.at(0).id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.at(0).toObject().value(QStringLiteral("japanese")).toString(), QStringLiteral("締め切り"));
    EXPECT_EQ(json.at(1).toObject().value(QStringLiteral("english")).toString(),
              QStringLiteral("approval request"));

    auto reread = reopen();
    AppSettings again(*reread);
    again.useAccount(kAccountA);
    EXPECT_EQ(again.glossary(), glossary);

    s.setGlossary({});
    EXPECT_EQ(store().value(scoped("glossary", kAccountA)).toByteArray(), QByteArray("[]"));
}

TEST_F(AppSettingsTest, GlossaryDecodingIsStrict)
{
    const QByteArray good =
        R"([{"id":"0E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A","japanese":"会議","english":"meeting",)"
        R"("extra":1},{"id":"00000000-0000-0000-0000-000000000000","japanese":"","english":""}])";
    auto decoded = AppSettings::decodeGlossary(good);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    ASSERT_EQ(decoded->size(), 2);
    EXPECT_EQ(decoded->at(0).id, QUuid::fromString(QStringLiteral("0e8c5d1a-7b3f-4c2e-9a6d-5f4e3d2c1b0a")));
    EXPECT_TRUE(decoded->at(1).id.isNull());

    for (const char *bad : {
             R"({"id":"0E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A","japanese":"a","english":"b"})", // not a list
             R"([{"id":"0E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A","japanese":"a"}])",             // no "english"
             R"([{"id":"{0E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A}","japanese":"a","english":"b"}])", // braces
             R"([{"id":"0E8C5D1A7B3F4C2E9A6D5F4E3D2C1B0A","japanese":"a","english":"b"}])", // no hyphens
             R"([{"id":"not-a-uuid-at-all-not-a-uuid-at-all0","japanese":"a","english":"b"}])",
             R"([{"id":"0E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A","japanese":1,"english":"b"}])",
             R"([3])",
             "",
             "[",
         })
        EXPECT_FALSE(AppSettings::decodeGlossary(QByteArray(bad)).ok()) << bad;
}

// One bad entry empties the glossary shown, but the stored entries are not lost: they are kept
// aside before the next edit writes over them, and go with the account when it is forgotten.
TEST_F(AppSettingsTest, AnUnreadableGlossaryIsKeptAsideAndGoesWithTheAccount)
{
    const QByteArray unreadable =
        R"([{"id":"0E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A","japanese":"会議","english":"meeting"},)"
        R"({"id":"1E8C5D1A-7B3F-4C2E-9A6D-5F4E3D2C1B0A","japanese":"稟議"}])";
    store().setValue(scoped("glossary", kAccountA), unreadable);
    AppSettings &s = start();
    s.useAccount(kAccountA);
    EXPECT_TRUE(s.glossary().isEmpty());
    EXPECT_EQ(store().value(scoped("glossary", kAccountA)).toByteArray(), unreadable);

    const GlossaryEntry added = entry("締切", "deadline");
    s.setGlossary({added});
    auto reread = reopen();
    EXPECT_EQ(reread->value(scoped("glossaryUnreadable", kAccountA)).toByteArray(), unreadable);
    EXPECT_EQ(
        AppSettings::decodeGlossary(reread->value(scoped("glossary", kAccountA)).toByteArray()).valueOr({}),
        QList<GlossaryEntry>{added});

    // Data of another type is unreadable too, and kept as it was.
    store().setValue(scoped("glossary", kAccountB), QStringLiteral("not data"));
    s.useAccount(kAccountB);
    EXPECT_TRUE(s.glossary().isEmpty());
    EXPECT_EQ(store().value(scoped("glossaryUnreadable", kAccountB)), QVariant(QStringLiteral("not data")));

    s.forgetAccount(kAccountA);
    s.forgetAccount(kAccountB);
    EXPECT_TRUE(reopen()->allKeys().isEmpty());
}

TEST_F(AppSettingsTest, ActiveGlossarySkipsEntriesWithABlankSide)
{
    AppSettings &s = start();
    const GlossaryEntry complete = entry(" 会議 ", "meeting");
    const GlossaryEntry lineBreak = entry("\n", "x"); // a line break is not a blank
    s.setGlossary({entry(" \t\u3000", "blank term"), complete, entry("稟議", ""), lineBreak});
    EXPECT_EQ(s.activeGlossary(), (QList<GlossaryEntry>{complete, lineBreak}));
}

TEST_F(AppSettingsTest, TheSettingsFileIsPrivateAndNeverALink)
{
    AppSettings &s = start();
    s.setDisplayName(QStringLiteral("Anna"));
    store().sync();
    ASSERT_EQ(store().status(), QSettings::NoError);
    EXPECT_EQ(modeOf(path()), 0600);

    // A file or folder left readable by others is made private when opened.
    const QString folder = QFileInfo(path()).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(AppSettings::openFile(path()).ok());
    EXPECT_EQ(modeOf(path()), 0600);
    EXPECT_EQ(modeOf(folder), 0700);

    // A link is refused, and so is a file too large to be a settings file.
    const QString link = m_home.filePath(QStringLiteral("link.conf"));
    ASSERT_TRUE(QFile::link(path(), link));
    auto opened = AppSettings::openFile(link);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), SettingsFileError::unsafe);
    const QString large = m_home.filePath(QStringLiteral("large.conf"));
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(AppSettings::kMaxFileSize + 1));
    file.close();
    opened = AppSettings::openFile(large);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), SettingsFileError::tooLarge);
}

TEST_F(AppSettingsTest, FreeTextIsCutWhereAssignedSoThatTheLongestValuesOpenAgain)
{
    // Characters the file writes long: controls, quotes and backslashes escaped, CJK in three bytes.
    for (const QChar filler : {QChar(0x01), QChar(0x8A9E), QChar(u'"'), QChar(u'\\')}) {
        SCOPED_TRACE(int(filler.unicode()));
        test::TempHome home;
        const QString file = home.filePath(QStringLiteral("Daloro.conf"));
        {
            auto store = AppSettings::openFile(file);
            ASSERT_TRUE(store.ok());
            AppSettings s(**store);
            s.useAccount(kAccountA);
            const auto over = [&](qsizetype limit) { return QString(limit + 1000, filler); };
            s.setMeetingNotes(over(AppSettings::kMaxNotesLength));
            using Setter = void (AppSettings::*)(const QString &);
            for (const Setter setter :
                 {&AppSettings::setDisplayName, &AppSettings::setUserNames, &AppSettings::setUseCase,
                  &AppSettings::setWorkField, &AppSettings::setReferralSource, &AppSettings::setRegion,
                  &AppSettings::setAboutYou})
                (s.*setter)(over(AppSettings::kMaxProfileFieldLength));
            QList<GlossaryEntry> glossary;
            for (qsizetype i = 0; i < AppSettings::kMaxGlossaryEntries + 50; ++i)
                glossary.append({QUuid::createUuid(), over(AppSettings::kMaxGlossaryTextLength),
                                 over(AppSettings::kMaxGlossaryTextLength)});
            s.setGlossary(glossary);

            EXPECT_EQ(s.meetingNotes().size(), AppSettings::kMaxNotesLength);
            EXPECT_EQ(s.aboutYou().size(), AppSettings::kMaxProfileFieldLength);
            ASSERT_EQ(s.glossary().size(), AppSettings::kMaxGlossaryEntries);
            EXPECT_EQ(s.glossary().last().translation.size(), AppSettings::kMaxGlossaryTextLength);
            (*store)->sync();
            ASSERT_EQ((*store)->status(), QSettings::NoError);
        }
        // Well inside the bound: a few accounts at their longest still fit.
        EXPECT_LT(QFileInfo(file).size(), AppSettings::kMaxFileSize / 4);
        auto again = AppSettings::openFile(file);
        ASSERT_TRUE(again.ok());
        AppSettings read(**again);
        read.useAccount(kAccountA);
        EXPECT_EQ(read.meetingNotes(), QString(AppSettings::kMaxNotesLength, filler));
        EXPECT_EQ(read.region(), QString(AppSettings::kMaxProfileFieldLength, filler));
        EXPECT_EQ(read.glossary().size(), AppSettings::kMaxGlossaryEntries);
        EXPECT_EQ(read.glossary().last().translation, QString(AppSettings::kMaxGlossaryTextLength, filler));
    }
    // A cut never splits a character made of two units.
    AppSettings &s = start();
    s.setRegion(QString(AppSettings::kMaxProfileFieldLength - 1, u'x') + QStringLiteral("\U0001F600"));
    EXPECT_EQ(s.region(), QString(AppSettings::kMaxProfileFieldLength - 1, u'x'));
}

// The glossary goes into the file as text: a CJK character takes its three bytes of UTF-8, not the
// twelve of an escaped byte array. A glossary an older version wrote as bytes still loads, and the
// next write turns it into text; the value read back is the same JSON array either way.
TEST_F(AppSettingsTest, TheGlossaryIsKeptAsTextAndOlderBytesStillLoad)
{
    const QList<GlossaryEntry> older{entry("稟議", "approval request"), entry("根回し", "groundwork")};
    store().setValue(scoped("glossary", kAccountA), AppSettings::encodeGlossary(older));
    AppSettings &s = start();
    s.useAccount(kAccountA);
    EXPECT_EQ(s.glossary(), older);
    EXPECT_EQ(reopen()->value(scoped("glossary", kAccountA)).typeId(), QMetaType::QByteArray)
        << "loading writes nothing back";

    // Thirty entries at their longest (the settings store writes a long text of CJK slowly under
    // the sanitizers; three bytes a character show at any length).
    QList<GlossaryEntry> full;
    for (qsizetype i = 0; i < 30; ++i)
        full.append({QUuid::createUuid(), QString(AppSettings::kMaxGlossaryTextLength, QChar(0x8A9E)),
                     QString(AppSettings::kMaxGlossaryTextLength, QChar(0x8A9E))});
    s.setGlossary(full);
    s.syncFile();
    auto reread = reopen();
    const QVariant stored = reread->value(scoped("glossary", kAccountA));
    EXPECT_EQ(stored.typeId(), QMetaType::QString);
    EXPECT_EQ(AppSettings::decodeGlossary(stored.toString().toUtf8()).valueOr({}), full);
    const qint64 text = qint64(full.size()) * 2 * AppSettings::kMaxGlossaryTextLength * 3;
    EXPECT_LT(QFileInfo(path()).size(), text + 10 * 1024) << "three bytes a character, and the ids";
    AppSettings again(*reread);
    again.useAccount(kAccountA);
    EXPECT_EQ(again.glossary(), full);
}

// Every account's notes and glossary stay in the file after it signs out. Account after account at
// its longest, the file never passes what the next start reads: the write that would is refused
// and said, the values in memory stay as stored, no other account loses anything, and a change
// that takes no more room goes through.
TEST_F(AppSettingsTest, AccountsAtTheirLongestNeverGrowTheFilePastWhatTheNextStartReads)
{
    AppSettings &s = start();
    QSignalSpy refusals(&s, &AppSettings::refusalsChanged);
    // The characters the file writes longest: controls, escaped in the JSON and again in the file.
    const QString longest(AppSettings::kMaxGlossaryTextLength, QChar(0x01));
    QList<GlossaryEntry> glossary;
    for (qsizetype i = 0; i < AppSettings::kMaxGlossaryEntries; ++i)
        glossary.append({QUuid::createUuid(), longest, longest});
    const QString notes(AppSettings::kMaxNotesLength, QChar(0x01));

    QStringList stored;
    QString refusedAccount;
    for (int n = 0; n < 40 && refusedAccount.isEmpty(); ++n) {
        const QString account = QStringLiteral("account-%1").arg(n);
        s.useAccount(account);
        s.setMeetingNotes(notes);
        s.setGlossary(glossary);
        s.syncFile();
        if (s.glossaryRefused() || s.notesRefused())
            refusedAccount = account;
        else
            stored.append(account);
        EXPECT_LE(QFileInfo(path()).size(), AppSettings::kMaxWrittenSize) << qPrintable(account);
    }
    ASSERT_FALSE(refusedAccount.isEmpty()) << "forty accounts fitted";
    EXPECT_GE(stored.size(), 10);
    EXPECT_GE(refusals.count(), 1);
    ASSERT_TRUE(s.glossaryRefused());
    EXPECT_TRUE(s.glossary().isEmpty()) << "what is shown is what is stored";

    // A change that takes no more room than the stored value is written.
    s.setGlossary({entry("短", "short")});
    EXPECT_FALSE(s.glossaryRefused());
    EXPECT_EQ(s.glossary().size(), 1);
    s.syncFile();

    // The next start reads the file, and every account that was stored has all of its values.
    m_settings.reset();
    auto opened = AppSettings::openFile(path());
    ASSERT_TRUE(opened.ok());
    AppSettings again(**opened);
    for (const QString &account : std::as_const(stored)) {
        again.useAccount(account);
        EXPECT_EQ(again.meetingNotes(), notes) << qPrintable(account);
        EXPECT_EQ(again.glossary(), glossary) << qPrintable(account);
    }
    again.useAccount(refusedAccount);
    EXPECT_EQ(again.glossary().size(), 1);
}

// The size is read from the file after each sync, so values written beside the settings' own (an
// older version's, another writer's) count too.
TEST_F(AppSettingsTest, TheFilesRealSizeCountsAfterASync)
{
    AppSettings &s = start();
    s.useAccount(kAccountA);
    s.setMeetingNotes(QStringLiteral("Quarterly planning"));
    EXPECT_FALSE(s.notesRefused());
    // Past what the settings fill it to, still short of what the next start reads.
    store().setValue(QStringLiteral("elsewhere"), QByteArray(AppSettings::kMaxWrittenSize, 'x'));
    s.syncFile();
    ASSERT_GT(QFileInfo(path()).size(), AppSettings::kMaxWrittenSize);
    ASSERT_LT(QFileInfo(path()).size(), AppSettings::kMaxFileSize);
    s.setMeetingNotes(QStringLiteral("Quarterly planning with Osaka"));
    EXPECT_TRUE(s.notesRefused());
    EXPECT_EQ(s.meetingNotes(), QStringLiteral("Quarterly planning"));
    s.setMeetingNotes(QStringLiteral("Quarterly"));
    EXPECT_FALSE(s.notesRefused());
    EXPECT_EQ(reopen()->value(scoped("meetingNotes", kAccountA)).toString(), QStringLiteral("Quarterly"));
}

TEST_F(AppSettingsTest, ASettingsFileTooLargeToReadIsSetAsideAndANewOneStartsWithTheDefaults)
{
    {
        AppSettings &s = start();
        s.setDisplayName(QStringLiteral("Anna"));
        store().sync();
    }
    m_settings.reset();
    m_store.reset();
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_TRUE(file.resize(AppSettings::kMaxFileSize + 1));
    file.close();

    // Dated by the wall time it is given, in UTC.
    const QDateTime now(QDate(2026, 12, 13), QTime(15, 5, 2), QTimeZone(3600));
    auto opened = AppSettings::openSettingAsideTooLarge(path(), now);
    ASSERT_TRUE(opened.ok());
    AppSettings fresh(**opened);
    EXPECT_EQ(fresh.displayName(), QString());
    const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                  .entryList({QStringLiteral("Daloro.conf.too-large-*")}, QDir::Files);
    ASSERT_EQ(aside, QStringList{QStringLiteral("Daloro.conf.too-large-20261213-140502")});
    EXPECT_EQ(QFileInfo(QFileInfo(path()).absolutePath() + u'/' + aside[0]).size(),
              AppSettings::kMaxFileSize + 1);
    EXPECT_EQ(modeOf(path()), 0600);
}

// A full disk (here a file size limit): the changes stay in memory, the settings say why the file
// does not hold them (logged once, however many syncs meet it), and the first write that works (a
// later change, or the sync of the quit path) puts every one of them in the file and clears the
// reason. The store's own status keeps its first error, so it could not say that.
TEST_F(AppSettingsTest, ChangesTheFileCannotTakeAreKeptSaidAndWrittenOnceItCan)
{
    AppSettings &s = start();
    s.useAccount(kAccountA);
    // A file larger than the limit.
    s.setAboutYou(QString(200, u'a'));
    QCoreApplication::processEvents();
    ASSERT_FALSE(s.unsaved());
    QSignalSpy unsaved(&s, &AppSettings::unsavedChanged);
    const auto onDisk = [this] {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    test::LogCapture log;
    {
        test::FileSizeLimit full(64);
        ASSERT_TRUE(full.active());
        s.setTranslationFontSize(30);
        QCoreApplication::processEvents();
        EXPECT_EQ(s.unsavedReason(), QStringLiteral("File too large"));
        s.setMeetingNotes(QStringLiteral("Osaka"));
        s.setGlossary({entry("ringi", "approval request")});
        QCoreApplication::processEvents();
        s.syncFile();
        EXPECT_EQ(s.unsavedReason(), QStringLiteral("File too large"));
        EXPECT_EQ(unsaved.count(), 1);
        EXPECT_EQ(s.translationFontSize(), 30.0);
        EXPECT_EQ(s.meetingNotes(), QStringLiteral("Osaka"));
    }
    EXPECT_FALSE(onDisk().contains("englishFontSize=30"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("couldn't save the settings: File too large")).size(), 1);
    EXPECT_TRUE(
        QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden).filter(u"check").isEmpty())
        << "the check of why leaves nothing behind";

    // Once there is room, a sync (the next change's, or the quit's) writes everything.
    s.syncFile();
    EXPECT_EQ(s.unsavedReason(), QString());
    EXPECT_EQ(unsaved.count(), 2);
    const QByteArray text = onDisk();
    EXPECT_TRUE(text.contains("englishFontSize=30")) << text.toStdString();
    EXPECT_TRUE(text.contains("Osaka"));
    EXPECT_TRUE(text.contains("ringi"));

    // Full again, then a later change that finds room: cleared by that change's own sync.
    {
        test::FileSizeLimit full(64);
        s.setCaptureMic(true);
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.unsaved());
    }
    s.setOverlayLineCount(3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.unsaved());
    EXPECT_TRUE(onDisk().contains("captureMic=true"));
}

// One account's settings as a long use leaves them: notes of 9,006 characters, a glossary of 300
// entries and a font size, about 40 KB. The notes are the file's last long line.
void fillOneAccount(AppSettings &s)
{
    s.useAccount(kAccountA);
    s.setTranslationFontSize(24);
    QString notes;
    while (notes.size() < 9006)
        notes += QStringLiteral("Planning with Osaka: 稟議 and \"nemawashi\", C:\\budget; @Ken\n");
    s.setMeetingNotes(notes.left(9006));
    QList<GlossaryEntry> glossary;
    for (int i = 0; i < AppSettings::kMaxGlossaryEntries; ++i)
        glossary.append(
            {QUuid::createUuid(), QStringLiteral("用語 %1").arg(i), QStringLiteral("term %1").arg(i)});
    s.setGlossary(glossary);
    s.syncFile();
    ASSERT_FALSE(s.unsaved());
    ASSERT_FALSE(s.notesRefused() || s.glossaryRefused());
}

// A nearly full disk, here a file size limit under the new file's size: the first write that does
// not fit is the last one of the file, or one inside the glossary, after much of the file went
// through. The file stays the old one, byte for byte, and the settings say why they are unsaved;
// once there is room again the retry writes every value (no further change needed), and QSettings'
// own reader and the next start read them all.
TEST_F(AppSettingsTest, ANearlyFullDiskKeepsTheOldFileWholeAndTheRetryWritesTheNewOne)
{
    // The room left for the new file: a few KiB under its size, or a fixed size.
    const struct
    {
        qint64 fixed;
        qint64 under;
    } cases[] = {{0, 4 * 1024}, {24 * 1024, 0}, {12 * 1024, 0}};
    int round = 0;
    for (const auto &c : cases) {
        const QString file = m_home.filePath(QStringLiteral("%1/Daloro.conf").arg(++round));
        auto opened = AppSettings::openFile(file);
        ASSERT_TRUE(opened.ok());
        const std::unique_ptr<QSettings> store = std::move(opened).value();
        const auto clock = std::make_shared<FakeClock>();
        AppSettings s(*store);
        s.retryUnsaved(clock);
        fillOneAccount(s);
        const QByteArray before = bytesOf(file);
        ASSERT_GT(before.size(), 32 * 1024);
        const qint64 limit = c.fixed > 0 ? c.fixed : before.size() - c.under;
        SCOPED_TRACE(QStringLiteral("a limit of %1 bytes for a file of %2")
                         .arg(limit)
                         .arg(before.size())
                         .toStdString());
        QSignalSpy unsaved(&s, &AppSettings::unsavedChanged);
        {
            test::FileSizeLimit nearlyFull{rlim_t(limit)};
            ASSERT_TRUE(nearlyFull.active());
            s.setTranslationFontSize(30);
            // The store's own write on the next turn of the event loop, then the settings' sync.
            QCoreApplication::processEvents();
            EXPECT_TRUE(holds(file, before)) << "not the old file, whole";
            EXPECT_EQ(s.unsavedReason(), QStringLiteral("File too large"));
            // A retry while there is still no room changes nothing.
            clock->advance(AppSettings::kUnsavedRetryInterval);
            EXPECT_TRUE(holds(file, before));
            EXPECT_TRUE(s.unsaved());
        }
        EXPECT_EQ(unsaved.count(), 1);
        clock->advance(AppSettings::kUnsavedRetryInterval - std::chrono::seconds(1));
        EXPECT_TRUE(s.unsaved());
        clock->advance(std::chrono::seconds(1));
        EXPECT_FALSE(s.unsaved());
        EXPECT_EQ(unsaved.count(), 2);
        EXPECT_FALSE(clock->nextDeadline().has_value()) << "a retry is left waiting";

        const auto native = readBack(file, QSettings::NativeFormat);
        EXPECT_EQ(native->value(QStringLiteral("englishFontSize")).toDouble(), 30.0);
        EXPECT_TRUE(native->value(scoped("meetingNotes", kAccountA)).toString() == s.meetingNotes());
        EXPECT_TRUE(native->value(scoped("glossary", kAccountA)).toString() ==
                    AppSettings::glossaryValue(s.glossary()));
        const auto reread = readBack(file);
        AppSettings again(*reread);
        again.useAccount(kAccountA);
        EXPECT_EQ(again.translationFontSize(), 30.0);
        EXPECT_TRUE(again.meetingNotes() == s.meetingNotes());
        EXPECT_TRUE(again.glossary() == s.glossary());
    }
}

// QSettings also writes the file by itself, for whichever holder of the store wrote to it: on the
// next turn of the event loop (here after the subtitles' frame is stored, as the overlay stores
// it), and when the store goes with a write still pending. On a nearly full disk neither puts a
// cut copy in the file's place, and the settings learn of the first as of their own writes.
TEST_F(AppSettingsTest, WritesTheStoreMakesByItselfNeverCutTheFile)
{
    const struct
    {
        const char *name;
        bool storeGoes;
    } cases[] = {
        {"another holder's write, then a turn of the event loop", false},
        {"the store going with a write pending", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = m_home.filePath(QStringLiteral("%1/Daloro.conf").arg(c.storeGoes));
        auto opened = AppSettings::openFile(file);
        ASSERT_TRUE(opened.ok());
        std::unique_ptr<QSettings> store = std::move(opened).value();
        auto settings = std::make_unique<AppSettings>(*store);
        fillOneAccount(*settings);
        QCoreApplication::processEvents();
        const QByteArray before = bytesOf(file);
        test::FileSizeLimit nearlyFull(rlim_t(before.size() - 4 * 1024));
        ASSERT_TRUE(nearlyFull.active());
        store->setValue(QStringLiteral("SubtitleOverlay"), QStringLiteral("120 840 960 180"));
        if (c.storeGoes) {
            settings.reset();
            store.reset();
        } else {
            // The store's write, then the settings' sync after it.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(settings->unsavedReason(), QStringLiteral("File too large"));
        }
        EXPECT_TRUE(holds(file, before)) << "not the old file, whole";
    }
}

// ---- the glossary's delayed writes ----

// Settings whose glossary reaches the file through a delay on a fake clock.
class GlossaryWriteDelayTest : public AppSettingsTest
{
protected:
    static constexpr std::chrono::milliseconds kQuiet{800};

    AppSettings &startDelayed()
    {
        AppSettings &s = start();
        GlossaryWriteDelay::install(s, store(), m_clock, kQuiet);
        s.useAccount(kAccountA);
        return s;
    }

    // The terms of account A's glossary as the file holds it now (read from the bytes on disk, so
    // that nothing still pending in memory counts).
    QStringList termsOnDisk() const
    {
        const auto file = readBack(path());
        QStringList terms;
        const auto glossary =
            AppSettings::decodeGlossary(file->value(scoped("glossary", kAccountA)).toByteArray());
        for (const GlossaryEntry &e : glossary.valueOr({}))
            terms.append(e.term);
        return terms;
    }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
};

// Typing for longer than the quiet time writes nothing while keys keep coming; the file gets the
// last list once, when the keys have paused for the quiet time. The list in memory follows each
// key at once.
TEST_F(GlossaryWriteDelayTest, KeystrokesReachTheFileOnceTypingPauses)
{
    AppSettings &s = startDelayed();
    QSignalSpy changed(&s, &AppSettings::glossaryChanged);
    const GlossaryEntry typed = entry("", "deadline");
    QString term;
    for (char key : QByteArray("shimekiri")) {
        term.append(QLatin1Char(key));
        s.setGlossary({{typed.id, term, typed.translation}});
        EXPECT_EQ(s.glossary().first().term, term);
        m_clock->advance(kQuiet / 2);
        EXPECT_EQ(termsOnDisk(), QStringList()) << "written while typing, after " << qPrintable(term);
    }
    EXPECT_EQ(changed.count(), 9);

    m_clock->advance(kQuiet / 2 - std::chrono::milliseconds(1));
    EXPECT_EQ(termsOnDisk(), QStringList());
    m_clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(termsOnDisk(), QStringList{QStringLiteral("shimekiri")});
    EXPECT_FALSE(m_clock->nextDeadline().has_value()) << "a wait is left after the write";
}

// The held list never waits for the clock when the settings are about to stop meaning this
// account or this process: it is in the file at once, and settings made again read it.
TEST_F(GlossaryWriteDelayTest, AHeldGlossaryIsWrittenWithoutTheClockWhenItWouldBeLost)
{
    const struct
    {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        {"the settings go away", [this] { m_settings.reset(); }},
        {"the program quits",
         [] { ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit")); }},
        {"another account is shown", [this] { m_settings->useAccount(kAccountB); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings &s = startDelayed();
        s.setGlossary({entry("ringi", "approval request")});
        s.setGlossary({entry("ringisho", "approval request")});
        ASSERT_EQ(termsOnDisk(), QStringList());

        c.act();
        EXPECT_EQ(termsOnDisk(), QStringList{QStringLiteral("ringisho")});
        AppSettings again(store());
        again.useAccount(kAccountA);
        ASSERT_EQ(again.glossary().size(), 1);
        EXPECT_EQ(again.glossary().first().term, QStringLiteral("ringisho"));

        // Clean for the next case: no file, no settings.
        m_settings.reset();
        store().clear();
        store().sync();
    }
}

// A switch away and back before the quiet time shows the last list, not the file's older one; a
// forgotten account's held list never comes back into the file when the time passes.
TEST_F(GlossaryWriteDelayTest, AccountChangesSeeAndForgetTheHeldList)
{
    AppSettings &s = startDelayed();
    s.setGlossary({entry("kessai", "approval")});
    m_clock->advance(kQuiet);
    s.setGlossary({entry("kessaisho", "approval form")});
    s.useAccount(kAccountB);
    s.useAccount(kAccountA);
    ASSERT_EQ(s.glossary().size(), 1);
    EXPECT_EQ(s.glossary().first().term, QStringLiteral("kessaisho"));

    s.setGlossary({entry("nemawashi", "groundwork")});
    s.forgetAccount(kAccountA);
    m_clock->advance(kQuiet * 2);
    store().sync();
    EXPECT_FALSE(readBack(path())->contains(scoped("glossary", kAccountA)));
}

} // namespace
} // namespace daloro
