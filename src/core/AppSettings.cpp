#include "core/AppSettings.h"

#include "core/CatchUpLengths.h"
#include "core/GlossaryWriteDelay.h"
#include "core/JsonReader.h"
#include "core/Log.h"
#include "core/NameMatching.h"
#include "core/SafeFile.h"
#include "core/SecretStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace daloro {

namespace {

// `value` cut to `limit` UTF-16 units (never inside a surrogate pair); a cut is logged with what
// was cut.
QString bounded(const QString &value, qsizetype limit, const char *what)
{
    if (value.size() <= limit)
        return value;
    qsizetype keep = limit;
    if (value.at(keep - 1).isHighSurrogate())
        --keep;
    qCWarning(Log::account, "%s of %lld characters cut to its first %lld", what, qlonglong(value.size()),
              qlonglong(keep));
    return value.left(keep);
}

// Keys whose name differs from their property's.
constexpr auto kTranslationFontSizeKey = "englishFontSize";
constexpr auto kShowOriginalKey = "showJapanese";

// The values absent keys read as. "onDeviceOnly" and the per-account keys have none: they read
// as false, "" or an empty list.
struct Default
{
    const char *key;
    QVariant value;
};

const std::array<Default, 26> &defaults()
{
    static const std::array<Default, 26> table{{
        {"sourceLanguage", QStringLiteral("ja")},
        {"targetLanguage", QStringLiteral("en")},
        {"completedSetup", 0},
        {"captureMeeting", true},
        {"captureMic", false},
        {kTranslationFontSizeKey, 24.0},
        {kShowOriginalKey, true},
        {"overlayOpacity", 0.78},
        {"overlayLineCount", 2},
        {"overlayEarlierCount", 2},
        {"displayName", QString()},
        {"userNames", QString()},
        {"useCase", QString()},
        {"workField", QString()},
        {"referralSource", QString()},
        {"region", QString()},
        {"aboutYou", QString()},
        {"suggestReplies", true},
        {"replyTone", QStringLiteral("polite")},
        {"keepSubtitlesOnTop", true},
        {"explainSubtext", true},
        {"alertSound", true},
        {"catchUpMinutes", 3},
        {"saveTranscripts", true},
        {"keepTranscriptsDays", 0},
        {"autoStopMinutes", 5},
    }};
    return table;
}

QVariant defaultFor(const char *key)
{
    for (const Default &d : defaults()) {
        if (std::strcmp(d.key, key) == 0)
            return d.value;
    }
    return {};
}

QString keyText(const char *key)
{
    return QString::fromLatin1(key);
}

// The time of the last update check, written as an ISO 8601 UTC text ("2026-12-16T09:30:00.000Z").
constexpr auto kLastUpdateCheckKey = "lastUpdateCheck";

std::optional<QDateTime> updateCheckTime(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(stored.toString(), Qt::ISODateWithMs);
    if (!time.isValid() || time.timeSpec() != Qt::UTC)
        return std::nullopt;
    return time;
}

// The desktop's colour scheme last seen, written as "dark", "light" or "noPreference".
constexpr auto kLastColorSchemeKey = "lastColorScheme";

std::optional<ColorSchemeSource::Scheme> storedColorScheme(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return ColorSchemeSource::named(stored.toString().toLatin1());
}

// The stored form of each property type: numbers and texts as themselves, the two languages and
// the reply tone as their codes.
template<typename T> QVariant stored(const T &value)
{
    return QVariant::fromValue(value);
}
QVariant stored(MeetingLanguage value)
{
    return toString(value);
}
QVariant stored(ReplyTone value)
{
    return toString(value);
}

int snappedCatchUpMinutes(qint64 stored)
{
    // Far beyond the candidates only the end they lie at matters; clamping keeps the differences
    // below from overflowing.
    const qint64 v = std::clamp<qint64>(stored, -1000, 1000);
    qint64 best = kCatchUpLengths.front();
    for (const qint64 candidate : kCatchUpLengths) {
        if (std::abs(candidate - v) < std::abs(best - v))
            best = candidate;
    }
    return int(best);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString message(SettingsFileError error)
{
    switch (error) {
    case SettingsFileError::unsafe:
        return QCoreApplication::translate(
            "AppSettings", "The settings file is not a plain file of yours, so it was not opened.");
    case SettingsFileError::tooLarge:
        return QCoreApplication::translate("AppSettings", "The settings file is too large to be read.");
    case SettingsFileError::failed:
        return QCoreApplication::translate("AppSettings", "The settings file could not be opened.");
    }
    Q_UNREACHABLE();
    return {};
}

QStringList AppSettings::obsoleteKeys()
{
    return {QStringLiteral("speechEngine"),      QStringLiteral("realtimeModel"),
            QStringLiteral("realtimeDelay"),     QStringLiteral("speakerSource"),
            QStringLiteral("sonioxDiarization"), QStringLiteral("voiceCheck"),
            QStringLiteral("isolateVoices"),     QStringLiteral("refineEnabled"),
            QStringLiteral("usageHistory"),      QStringLiteral("openAIModel"),
            QStringLiteral("sonioxModel"),       QStringLiteral("recognizeVoices")};
}

QStringList AppSettings::legacySecretAccounts()
{
    return {QStringLiteral("openai-api-key"), QStringLiteral("soniox-api-key")};
}

QString AppSettings::defaultFilePath()
{
    // Where QSettings keeps an application's native-format user settings on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           QCoreApplication::organizationName() + u'/' + QCoreApplication::applicationName() +
           QStringLiteral(".conf");
}

Result<std::unique_ptr<QSettings>, SettingsFileError> AppSettings::openFile(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is the user's alone, like the file.
    if (!SafeFile::makePrivateFolder(folder).ok()) {
        qCWarning(Log::account, "couldn't make the settings folder");
        return fail(SettingsFileError::failed);
    }
    // Opened without following a symbolic link and created private, so that the settings never
    // land in a file someone else can read or that points elsewhere. QSettings later replaces the
    // file with a new one that keeps the mode of the one it replaces, written by the checked writer
    // of SettingsFileFormat.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        qCWarning(Log::account, "couldn't open the settings file: %s", qPrintable(errnoText(error)));
        return fail(error == ELOOP ? SettingsFileError::unsafe : SettingsFileError::failed);
    }
    struct stat info
    {
    };
    SettingsFileError problem = SettingsFileError::failed;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        problem = SettingsFileError::unsafe;
        ok = false;
    }
    if (ok && info.st_size > kMaxFileSize) {
        problem = SettingsFileError::tooLarge;
        ok = false;
    }
    if (ok && (info.st_mode & 07777) != 0600)
        ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok) {
        qCWarning(Log::account, "couldn't use the settings file: %s", qPrintable(message(problem)));
        return fail(problem);
    }
    return std::make_unique<QSettings>(path, SettingsFileFormat::format());
}

Result<std::unique_ptr<QSettings>, SettingsFileError>
AppSettings::openSettingAsideTooLarge(const QString &path, const QDateTime &now)
{
    auto opened = openFile(path);
    if (opened.ok() || opened.error() != SettingsFileError::tooLarge)
        return opened;
    // openFile found a regular file of the user's, never a link: the rename moves that file.
    const QString aside =
        QStringLiteral("%1.too-large-%2").arg(path, now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        qCWarning(Log::account, "couldn't move the settings file that is too large aside: %s",
                  qPrintable(errnoText(errno)));
        return opened;
    }
    qCWarning(Log::account,
              "the settings file was larger than %lld bytes; kept it as %s and started with the default "
              "settings",
              qlonglong(kMaxFileSize), qPrintable(QFileInfo(aside).fileName()));
    return openFile(path);
}

AppSettings::AppSettings(QSettings &store, SecretStore *legacySecrets, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_budget(store, kMaxWrittenSize)
{
    // The store's other holders write through it too: their writes are judged like these.
    m_store.installEventFilter(this);
    for (const QString &key : obsoleteKeys())
        drop(key);
    if (legacySecrets)
        removeLegacySecrets(*legacySecrets);
    readAll();
}

AppSettings::~AppSettings()
{
    // While every member is still alive: the delay's own flush at its deletion would come later.
    if (auto *delay = GlossaryWriteDelay::of(*this))
        delay->flush();
}

void AppSettings::removeLegacySecrets(SecretStore &secrets)
{
    for (const QString &account : legacySecretAccounts())
        secrets.set(QString(), account);
}

void AppSettings::readAll()
{
    const auto value = [this](const char *key) { return m_store.value(keyText(key), defaultFor(key)); };

    m_sourceLanguage =
        fromString<MeetingLanguage>(value("sourceLanguage").toString()).value_or(MeetingLanguage::japanese);
    m_targetLanguage =
        fromString<MeetingLanguage>(value("targetLanguage").toString()).value_or(MeetingLanguage::english);
    if (m_sourceLanguage == m_targetLanguage) {
        m_targetLanguage = m_sourceLanguage == MeetingLanguage::english ? MeetingLanguage::japanese
                                                                        : MeetingLanguage::english;
    }
    m_completedSetup = value("completedSetup").toInt();
    m_captureMeeting = value("captureMeeting").toBool();
    m_captureMic = value("captureMic").toBool();
    m_translationFontSize = value(kTranslationFontSizeKey).toDouble();
    m_showOriginal = value(kShowOriginalKey).toBool();
    m_overlayOpacity = value("overlayOpacity").toDouble();
    m_overlayLineCount = value("overlayLineCount").toInt();
    m_overlayEarlierCount = value("overlayEarlierCount").toInt();
    m_displayName = value("displayName").toString();
    m_userNames = value("userNames").toString();
    m_useCase = value("useCase").toString();
    m_workField = value("workField").toString();
    m_referralSource = value("referralSource").toString();
    m_region = value("region").toString();
    m_aboutYou = value("aboutYou").toString();
    m_suggestReplies = value("suggestReplies").toBool();
    m_replyTone = fromString<ReplyTone>(value("replyTone").toString()).value_or(ReplyTone::polite);
    m_keepSubtitlesOnTop = value("keepSubtitlesOnTop").toBool();
    m_explainSubtext = value("explainSubtext").toBool();
    m_onDeviceOnly = value("onDeviceOnly").toBool();
    m_alertSound = value("alertSound").toBool();
    m_catchUpMinutes = snappedCatchUpMinutes(value("catchUpMinutes").toLongLong());
    m_saveTranscripts = value("saveTranscripts").toBool();
    m_keepTranscriptsDays = value("keepTranscriptsDays").toInt();
    m_autoStopMinutes = value("autoStopMinutes").toInt();
    m_lastUpdateCheck = updateCheckTime(value(kLastUpdateCheckKey));
    m_lastColorScheme = storedColorScheme(value(kLastColorSchemeKey));
    // The per-account settings stay empty until useAccount.
}

template<typename T> void AppSettings::assign(T &field, T value, const char *key, Signal changed)
{
    // Doubles compare unequal when either is NaN, so assigning NaN always notifies.
    const bool different = !(field == value);
    field = std::move(value);
    put(keyText(key), stored(field));
    if (different)
        Q_EMIT(this->*changed)();
}

std::optional<QString> AppSettings::scopedKey(const char *base) const
{
    if (!m_accountId)
        return std::nullopt;
    return keyText(base) + u'.' + *m_accountId;
}

template<typename T> void AppSettings::assignScoped(T &field, T value, const char *base, Signal changed)
{
    const bool different = !(field == value);
    field = std::move(value);
    if (!m_switchingAccount) {
        if (const auto key = scopedKey(base))
            put(*key, stored(field));
    }
    if (different)
        Q_EMIT(this->*changed)();
}

void AppSettings::setSourceLanguage(MeetingLanguage language)
{
    const MeetingLanguage previous = m_sourceLanguage;
    m_sourceLanguage = language;
    if (m_sourceLanguage == m_targetLanguage)
        setTargetLanguage(previous);
    put(QStringLiteral("sourceLanguage"), stored(m_sourceLanguage));
    if (previous != language)
        Q_EMIT sourceLanguageChanged();
}

void AppSettings::setTargetLanguage(MeetingLanguage language)
{
    const MeetingLanguage previous = m_targetLanguage;
    m_targetLanguage = language;
    if (m_targetLanguage == m_sourceLanguage)
        setSourceLanguage(previous);
    put(QStringLiteral("targetLanguage"), stored(m_targetLanguage));
    if (previous != language)
        Q_EMIT targetLanguageChanged();
}

void AppSettings::setRecognizeVoices(bool on)
{
    const bool answered = hasAnsweredVoiceConsent();
    assignScoped(m_recognizeVoices, on, kRecognizeVoicesBase, &AppSettings::recognizeVoicesChanged);
    notifyVoiceConsentAnswer(answered);
}

void AppSettings::notifyVoiceConsentAnswer(bool before)
{
    // Inside useAccount the answer is judged once the switch is complete.
    if (!m_switchingAccount && hasAnsweredVoiceConsent() != before)
        Q_EMIT hasAnsweredVoiceConsentChanged();
}

void AppSettings::setCompletedSetup(int version)
{
    assign(m_completedSetup, version, "completedSetup", &AppSettings::completedSetupChanged);
}

void AppSettings::setCaptureMeeting(bool on)
{
    assign(m_captureMeeting, on, "captureMeeting", &AppSettings::captureMeetingChanged);
}

void AppSettings::setCaptureMic(bool on)
{
    assign(m_captureMic, on, "captureMic", &AppSettings::captureMicChanged);
}

void AppSettings::setTranslationFontSize(double points)
{
    assign(m_translationFontSize, points, kTranslationFontSizeKey, &AppSettings::translationFontSizeChanged);
}

void AppSettings::setShowOriginal(bool on)
{
    assign(m_showOriginal, on, kShowOriginalKey, &AppSettings::showOriginalChanged);
}

void AppSettings::setOverlayOpacity(double opacity)
{
    assign(m_overlayOpacity, opacity, "overlayOpacity", &AppSettings::overlayOpacityChanged);
}

void AppSettings::setOverlayLineCount(int count)
{
    assign(m_overlayLineCount, count, "overlayLineCount", &AppSettings::overlayLineCountChanged);
}

void AppSettings::setOverlayEarlierCount(int count)
{
    assign(m_overlayEarlierCount, count, "overlayEarlierCount", &AppSettings::overlayEarlierCountChanged);
}

void AppSettings::setMeetingNotes(const QString &notes)
{
    QString value = bounded(notes, kMaxNotesLength, "the meeting notes");
    if (!m_switchingAccount) {
        if (const auto key = scopedKey(kMeetingNotesBase); key && !admit(*key, value)) {
            qCWarning(Log::account,
                      "no room in the settings file for the meeting notes; they stay as they were");
            setRefused(m_notesRefused, true);
            return;
        }
        setRefused(m_notesRefused, false);
    }
    assignScoped(m_meetingNotes, std::move(value), kMeetingNotesBase, &AppSettings::meetingNotesChanged);
}

void AppSettings::setDisplayName(const QString &name)
{
    const QStringList before = nameVariants();
    assign(m_displayName, bounded(name, kMaxProfileFieldLength, "the display name"), "displayName",
           &AppSettings::displayNameChanged);
    if (nameVariants() != before)
        Q_EMIT nameVariantsChanged();
}

void AppSettings::setUserNames(const QString &names)
{
    const QStringList before = nameVariants();
    assign(m_userNames, bounded(names, kMaxProfileFieldLength, "the user's names"), "userNames",
           &AppSettings::userNamesChanged);
    if (nameVariants() != before)
        Q_EMIT nameVariantsChanged();
}

void AppSettings::setUseCase(const QString &useCase)
{
    assign(m_useCase, bounded(useCase, kMaxProfileFieldLength, "the use case"), "useCase",
           &AppSettings::useCaseChanged);
}

void AppSettings::setWorkField(const QString &workField)
{
    assign(m_workField, bounded(workField, kMaxProfileFieldLength, "the work field"), "workField",
           &AppSettings::workFieldChanged);
}

void AppSettings::setReferralSource(const QString &source)
{
    assign(m_referralSource, bounded(source, kMaxProfileFieldLength, "the referral source"), "referralSource",
           &AppSettings::referralSourceChanged);
}

void AppSettings::setRegion(const QString &region)
{
    assign(m_region, bounded(region, kMaxProfileFieldLength, "the region"), "region",
           &AppSettings::regionChanged);
}

void AppSettings::setAboutYou(const QString &about)
{
    assign(m_aboutYou, bounded(about, kMaxProfileFieldLength, "about you"), "aboutYou",
           &AppSettings::aboutYouChanged);
}

void AppSettings::setSuggestReplies(bool on)
{
    assign(m_suggestReplies, on, "suggestReplies", &AppSettings::suggestRepliesChanged);
}

void AppSettings::setReplyTone(ReplyTone tone)
{
    assign(m_replyTone, tone, "replyTone", &AppSettings::replyToneChanged);
}

void AppSettings::setKeepSubtitlesOnTop(bool on)
{
    assign(m_keepSubtitlesOnTop, on, "keepSubtitlesOnTop", &AppSettings::keepSubtitlesOnTopChanged);
}

void AppSettings::setExplainSubtext(bool on)
{
    assign(m_explainSubtext, on, "explainSubtext", &AppSettings::explainSubtextChanged);
}

void AppSettings::setOnDeviceOnly(bool on)
{
    assign(m_onDeviceOnly, on, "onDeviceOnly", &AppSettings::onDeviceOnlyChanged);
}

void AppSettings::setAlertSound(bool on)
{
    assign(m_alertSound, on, "alertSound", &AppSettings::alertSoundChanged);
}

void AppSettings::setCatchUpMinutes(int minutes)
{
    assign(m_catchUpMinutes, minutes, "catchUpMinutes", &AppSettings::catchUpMinutesChanged);
}

void AppSettings::setSaveTranscripts(bool on)
{
    assign(m_saveTranscripts, on, "saveTranscripts", &AppSettings::saveTranscriptsChanged);
}

void AppSettings::setKeepTranscriptsDays(int days)
{
    assign(m_keepTranscriptsDays, days, "keepTranscriptsDays", &AppSettings::keepTranscriptsDaysChanged);
}

void AppSettings::setAutoStopMinutes(int minutes)
{
    assign(m_autoStopMinutes, minutes, "autoStopMinutes", &AppSettings::autoStopMinutesChanged);
}

void AppSettings::setLastUpdateCheck(const QDateTime &time)
{
    m_lastUpdateCheck = time.toUTC();
    put(keyText(kLastUpdateCheckKey), m_lastUpdateCheck->toString(Qt::ISODateWithMs));
}

void AppSettings::setLastColorScheme(ColorSchemeSource::Scheme scheme)
{
    m_lastColorScheme = scheme;
    put(keyText(kLastColorSchemeKey), QString::fromLatin1(ColorSchemeSource::name(scheme)));
}

void AppSettings::setGlossary(const QList<GlossaryEntry> &entries)
{
    QList<GlossaryEntry> glossary = entries;
    if (glossary.size() > kMaxGlossaryEntries) {
        qCWarning(Log::account, "a glossary of %lld entries cut to its first %lld",
                  qlonglong(glossary.size()), qlonglong(kMaxGlossaryEntries));
        glossary.resize(kMaxGlossaryEntries);
    }
    for (GlossaryEntry &entry : glossary) {
        entry.term = bounded(entry.term, kMaxGlossaryTextLength, "a glossary term");
        entry.translation = bounded(entry.translation, kMaxGlossaryTextLength, "a glossary translation");
    }
    const auto key = m_switchingAccount ? std::nullopt : scopedKey(kGlossaryBase);
    if (key) {
        const QString value = glossaryValue(glossary);
        if (!admit(*key, value)) {
            qCWarning(Log::account, "no room in the settings file for the glossary; it stays as it was");
            setRefused(m_glossaryRefused, true);
            return;
        }
        if (auto *delay = GlossaryWriteDelay::of(*this))
            delay->hold(*key, glossary);
        else
            put(*key, value);
    }
    if (!m_switchingAccount)
        setRefused(m_glossaryRefused, false);
    const bool different = m_glossary != glossary;
    m_glossary = std::move(glossary);
    if (different)
        Q_EMIT glossaryChanged();
}

bool AppSettings::admit(const QString &key, const QVariant &value)
{
    // The write that follows syncs the file soon after, and the size is checked then.
    return m_budget.admit(key, value);
}

void AppSettings::put(const QString &key, const QVariant &value)
{
    m_store.setValue(key, value);
    queueSync();
}

void AppSettings::drop(const QString &key)
{
    m_store.remove(key);
    queueSync();
}

bool AppSettings::eventFilter(QObject *watched, QEvent *event)
{
    // A setValue() or remove() on the store, by whoever holds it, asks the store to write the file
    // on a later turn of the event loop: the sync queued here runs after that write and judges it.
    if (watched == &m_store && event->type() == QEvent::UpdateRequest)
        queueSync();
    return false;
}

void AppSettings::queueSync()
{
    // QSettings writes the file on a later turn of the event loop, and says nothing of how that
    // went: the file is synced and judged after it, once for all the writes of one turn.
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncQueued = false;
            syncFile();
        },
        Qt::QueuedConnection);
}

void AppSettings::setRefused(bool &flag, bool refused)
{
    if (flag == refused)
        return;
    flag = refused;
    Q_EMIT refusalsChanged();
}

void AppSettings::syncFile()
{
    m_budget.sync();
    // QSettings::status() keeps the first error it met, so that of m_store says nothing of this
    // sync once a write has failed. A settings object of its own shares the file's values with
    // m_store (what is not written yet included) and starts without an error: made, and synced, it
    // writes whatever is still pending, and its status says whether the file now holds everything.
    // (A write that fails keeps its changes pending: SettingsFileFormat's writer never lets a
    // copy that is not whole replace the file.)
    (void)SettingsFileFormat::takeWriteFailure();
    QSettings fresh(m_store.fileName(), m_store.format());
    fresh.sync();
    if (fresh.status() != QSettings::AccessError) {
        setUnsavedReason(QString());
    } else if (const auto failure = SettingsFileFormat::takeWriteFailure()) {
        setUnsavedReason(failure->message());
    } else {
        setUnsavedReason(writeProblem());
    }
    followUnsaved();
}

void AppSettings::retryUnsaved(std::shared_ptr<const Clock> clock, Clock::Duration interval)
{
    m_retryClock = std::move(clock);
    m_retryInterval = interval;
    m_retry.drop();
    followUnsaved();
}

void AppSettings::followUnsaved()
{
    if (!unsaved())
        m_retry.drop();
    else if (m_retryClock && !m_retry.isSet())
        m_retry.set(*m_retryClock, m_retryClock->now() + m_retryInterval, [this] { syncFile(); });
}

QString AppSettings::writeProblem() const
{
    // QSettings failed before the writer was reached (the file's lock, its temporary copy) and gives
    // no reason, so a file of the same size is written beside the settings the same way (a new file
    // synced, then renamed) and removed: the system's answer to it is the reason.
    const QFileInfo file(m_store.fileName());
    const QString probe = file.dir().filePath(u'.' + file.fileName() + QStringLiteral(".write-check"));
    const qint64 size = std::max({file.size(), m_budget.projectedBytes(), qint64(1)});
    const auto written = SafeFile::write(probe, QByteArray(qsizetype(size), '\n'));
    if (written.ok()) {
        ::unlink(QFile::encodeName(probe).constData());
        //: Why the settings could not be saved, when the system gave no reason
        return QCoreApplication::translate("AppSettings", "the settings file could not be replaced");
    }
    return written.error().message();
}

void AppSettings::setUnsavedReason(const QString &reason)
{
    if (reason == m_unsavedReason)
        return;
    // Said once as the trouble starts, and once as it ends, however many syncs meet it between.
    if (m_unsavedReason.isEmpty())
        qCCritical(Log::account, "couldn't save the settings: %s", qPrintable(reason));
    else if (reason.isEmpty())
        qCInfo(Log::account, "the settings are saved again");
    m_unsavedReason = reason;
    Q_EMIT unsavedChanged();
}

void AppSettings::useAccount(const std::optional<QString> &id)
{
    // The last account's glossary reaches the file before its keys are read again.
    if (auto *delay = GlossaryWriteDelay::of(*this))
        delay->flush();
    const bool answered = hasAnsweredVoiceConsent();
    setRefused(m_notesRefused, false);
    setRefused(m_glossaryRefused, false);
    m_switchingAccount = true;
    Q_EMIT switchingAccountChanged();
    if (m_accountId != id) {
        m_accountId = id;
        Q_EMIT accountIdChanged();
    }
    migrateScopedKeys();
    if (const auto key = scopedKey(kRecognizeVoicesBase))
        setRecognizeVoices(m_store.value(*key, false).toBool());
    else
        setRecognizeVoices(false);
    if (const auto key = scopedKey(kMeetingNotesBase))
        setMeetingNotes(m_store.value(*key, QString()).toString());
    else
        setMeetingNotes(QString());
    loadGlossary();
    m_switchingAccount = false;
    Q_EMIT switchingAccountChanged();
    notifyVoiceConsentAnswer(answered);
}

void AppSettings::loadGlossary()
{
    const auto key = scopedKey(kGlossaryBase);
    if (!key || !m_store.contains(*key)) {
        setGlossary({});
        return;
    }
    const QVariant value = m_store.value(*key);
    // Text, or the bytes older versions wrote; a value of any other type is unreadable like a bad
    // document.
    Result<QList<GlossaryEntry>, QString> decoded = fail(QStringLiteral("neither text nor data"));
    if (value.typeId() == QMetaType::QString)
        decoded = decodeGlossary(value.toString().toUtf8());
    else if (value.typeId() == QMetaType::QByteArray)
        decoded = decodeGlossary(value.toByteArray());
    if (decoded) {
        setGlossary(*decoded);
        return;
    }
    // Showing an empty glossary is all the user sees, but the next edit would write over every
    // entry for the sake of one bad one. The data is kept under a key of its own first.
    const QString asideKey = *scopedKey(kUnreadableGlossaryBase);
    // Data the file holds already: kept whatever the budget, and gone at the next glossary write.
    m_budget.record(asideKey, value);
    put(asideKey, value);
    qCWarning(Log::account, "couldn't read the glossary (%s); its data is kept under \"%s\"",
              qPrintable(decoded.error()), qPrintable(keyText(kUnreadableGlossaryBase)));
    setGlossary({});
}

void AppSettings::migrateScopedKeys()
{
    for (const char *base : {kRecognizeVoicesBase, kMeetingNotesBase, kGlossaryBase}) {
        const QString unscoped = keyText(base);
        if (!m_store.contains(unscoped))
            continue;
        const auto scoped = scopedKey(base);
        if (!scoped)
            continue;
        if (!m_store.contains(*scoped)) {
            m_budget.record(*scoped, m_store.value(unscoped));
            put(*scoped, m_store.value(unscoped));
        }
        m_budget.record(unscoped, QVariant());
        drop(unscoped);
    }
}

void AppSettings::forgetAccount(const QString &id)
{
    // A held glossary is written first, so that it cannot bring removed keys back afterwards.
    if (auto *delay = GlossaryWriteDelay::of(*this))
        delay->flush();
    const bool answered = hasAnsweredVoiceConsent();
    for (const char *base :
         {kRecognizeVoicesBase, kMeetingNotesBase, kGlossaryBase, kUnreadableGlossaryBase}) {
        const QString key = keyText(base) + u'.' + id;
        m_budget.record(key, QVariant());
        drop(key);
    }
    notifyVoiceConsentAnswer(answered);
}

bool AppSettings::hasAnsweredVoiceConsent() const
{
    const auto key = scopedKey(kRecognizeVoicesBase);
    return !key || m_store.contains(*key);
}

QList<GlossaryEntry> AppSettings::activeGlossary() const
{
    QList<GlossaryEntry> active;
    for (const GlossaryEntry &entry : m_glossary) {
        if (!trimmedBlanks(entry.term).isEmpty() && !trimmedBlanks(entry.translation).isEmpty())
            active.append(entry);
    }
    return active;
}

QStringList AppSettings::nameVariants() const
{
    QStringList candidates{trimmedBlanks(m_displayName).toString()};
    candidates += parseNameVariants(m_userNames);
    QStringList names;
    for (const QString &candidate : std::as_const(candidates)) {
        if (candidate.isEmpty() || names.contains(candidate, Qt::CaseInsensitive))
            continue;
        names.append(candidate);
        if (names.size() == kMaxNameVariants)
            break;
    }
    return names;
}

QByteArray AppSettings::encodeGlossary(const QList<GlossaryEntry> &glossary)
{
    QJsonArray array;
    for (const GlossaryEntry &entry : glossary) {
        array.append(QJsonObject{
            {QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("japanese"), entry.term},
            {QStringLiteral("english"), entry.translation},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QString AppSettings::glossaryValue(const QList<GlossaryEntry> &glossary)
{
    return QString::fromUtf8(encodeGlossary(glossary));
}

Result<QList<GlossaryEntry>, QString> AppSettings::decodeGlossary(const QByteArray &data)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON at offset %1").arg(parseError.offset));
    if (!document.isArray())
        return fail(QStringLiteral("not a list"));
    const QJsonArray array = document.array();
    QList<GlossaryEntry> glossary;
    glossary.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        JsonReader r(array.at(i), QStringLiteral("[%1]").arg(i));
        GlossaryEntry entry{r.uuid(QLatin1String("id")), r.string(QLatin1String("japanese")),
                            r.string(QLatin1String("english"))};
        if (!r.ok())
            return fail(r.error());
        glossary.append(std::move(entry));
    }
    return glossary;
}

} // namespace daloro
