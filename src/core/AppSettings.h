#pragma once

#include "core/Clock.h"
#include "core/ColorSchemeSource.h"
#include "core/GlossaryEntry.h"
#include "core/MeetingLanguage.h"
#include "core/ReplyTone.h"
#include "core/Result.h"
#include "core/SettingsFileBudget.h"
#include "core/SettingsFileFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

namespace daloro {

class SecretStore;

// Why the settings file could not be opened. The program cannot keep the user's settings then.
enum class SettingsFileError {
    unsafe,   // a symbolic link, or not a regular file
    tooLarge, // larger than any settings file this program writes
    failed,   // the folder or the file could not be made, or its mode not set
};

[[nodiscard]] QString message(SettingsFileError error);

// Every user setting of the application, and per account the voice-recognition consent, the
// meeting notes and the glossary. Each property writes itself to the settings store on every
// assignment, also one that leaves the value as it was; its change signal fires only when the
// value changed. There is no save step: views bind their controls straight to the properties.
//
// Keys that were never written read as the defaults held here in memory; nothing is written until
// a property is assigned. At creation the store removes the keys of older versions, and in memory
// only (not written back) it snaps the catch-up length to an offered one and makes the language
// pair two different languages. Apart from that the store checks and clamps nothing but the size
// of what it keeps, so that the file never grows past what the next start reads: free text is cut
// to its length (see kMaxNotesLength), and since every account's notes and glossary stay in the
// file, a write of either that would take the whole file past kMaxWrittenSize is refused (the
// value stays as it was, and notesRefused or glossaryRefused says so). The ranges a user can pick
// are the editing views' business.
//
// The file is written in SettingsFileFormat, whose writer checks every byte: each write leaves
// either the old file, whole, or one that holds every value. A file that cannot be written (a full
// disk) loses nothing that is shown: the values stay in memory, unsavedReason() says why the file
// does not hold them (the settings window shows it), and the next sync writes the file again (the
// next change, the quit, or with retryUnsaved() a sync now and then). The writes QSettings makes by
// itself for the other holders of the store (a setValue, then a turn of the event loop) are judged
// by a sync after them, like the settings' own.
//
// Main thread only. Change signals are emitted synchronously inside the assignment.
class AppSettings final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(daloro::MeetingLanguage sourceLanguage READ sourceLanguage WRITE setSourceLanguage NOTIFY
                   sourceLanguageChanged)
    Q_PROPERTY(daloro::MeetingLanguage targetLanguage READ targetLanguage WRITE setTargetLanguage NOTIFY
                   targetLanguageChanged)
    Q_PROPERTY(
        bool recognizeVoices READ recognizeVoices WRITE setRecognizeVoices NOTIFY recognizeVoicesChanged)
    Q_PROPERTY(int completedSetup READ completedSetup WRITE setCompletedSetup NOTIFY completedSetupChanged)
    Q_PROPERTY(bool captureMeeting READ captureMeeting WRITE setCaptureMeeting NOTIFY captureMeetingChanged)
    Q_PROPERTY(bool captureMic READ captureMic WRITE setCaptureMic NOTIFY captureMicChanged)
    Q_PROPERTY(double translationFontSize READ translationFontSize WRITE setTranslationFontSize NOTIFY
                   translationFontSizeChanged)
    Q_PROPERTY(bool showOriginal READ showOriginal WRITE setShowOriginal NOTIFY showOriginalChanged)
    Q_PROPERTY(double overlayOpacity READ overlayOpacity WRITE setOverlayOpacity NOTIFY overlayOpacityChanged)
    Q_PROPERTY(
        int overlayLineCount READ overlayLineCount WRITE setOverlayLineCount NOTIFY overlayLineCountChanged)
    Q_PROPERTY(int overlayEarlierCount READ overlayEarlierCount WRITE setOverlayEarlierCount NOTIFY
                   overlayEarlierCountChanged)
    Q_PROPERTY(QString meetingNotes READ meetingNotes WRITE setMeetingNotes NOTIFY meetingNotesChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString userNames READ userNames WRITE setUserNames NOTIFY userNamesChanged)
    Q_PROPERTY(QString useCase READ useCase WRITE setUseCase NOTIFY useCaseChanged)
    Q_PROPERTY(QString workField READ workField WRITE setWorkField NOTIFY workFieldChanged)
    Q_PROPERTY(
        QString referralSource READ referralSource WRITE setReferralSource NOTIFY referralSourceChanged)
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY regionChanged)
    Q_PROPERTY(QString aboutYou READ aboutYou WRITE setAboutYou NOTIFY aboutYouChanged)
    Q_PROPERTY(bool suggestReplies READ suggestReplies WRITE setSuggestReplies NOTIFY suggestRepliesChanged)
    Q_PROPERTY(daloro::ReplyTone replyTone READ replyTone WRITE setReplyTone NOTIFY replyToneChanged)
    Q_PROPERTY(bool keepSubtitlesOnTop READ keepSubtitlesOnTop WRITE setKeepSubtitlesOnTop NOTIFY
                   keepSubtitlesOnTopChanged)
    Q_PROPERTY(bool explainSubtext READ explainSubtext WRITE setExplainSubtext NOTIFY explainSubtextChanged)
    Q_PROPERTY(bool onDeviceOnly READ onDeviceOnly WRITE setOnDeviceOnly NOTIFY onDeviceOnlyChanged)
    Q_PROPERTY(bool alertSound READ alertSound WRITE setAlertSound NOTIFY alertSoundChanged)
    Q_PROPERTY(int catchUpMinutes READ catchUpMinutes WRITE setCatchUpMinutes NOTIFY catchUpMinutesChanged)
    Q_PROPERTY(
        bool saveTranscripts READ saveTranscripts WRITE setSaveTranscripts NOTIFY saveTranscriptsChanged)
    Q_PROPERTY(int keepTranscriptsDays READ keepTranscriptsDays WRITE setKeepTranscriptsDays NOTIFY
                   keepTranscriptsDaysChanged)
    Q_PROPERTY(
        int autoStopMinutes READ autoStopMinutes WRITE setAutoStopMinutes NOTIFY autoStopMinutesChanged)
    Q_PROPERTY(QList<daloro::GlossaryEntry> glossary READ glossary WRITE setGlossary NOTIFY glossaryChanged)
    Q_PROPERTY(bool switchingAccount READ switchingAccount NOTIFY switchingAccountChanged)
    Q_PROPERTY(bool notesRefused READ notesRefused NOTIFY refusalsChanged)
    Q_PROPERTY(bool glossaryRefused READ glossaryRefused NOTIFY refusalsChanged)
    Q_PROPERTY(QString unsavedReason READ unsavedReason NOTIFY unsavedChanged)
    Q_PROPERTY(
        bool hasAnsweredVoiceConsent READ hasAnsweredVoiceConsent NOTIFY hasAnsweredVoiceConsentChanged)
    // Derived values; they change with the settings they are made from.
    Q_PROPERTY(QStringList nameVariants READ nameVariants NOTIFY nameVariantsChanged)
    Q_PROPERTY(QList<daloro::GlossaryEntry> activeGlossary READ activeGlossary NOTIFY glossaryChanged)

public:
    // The largest settings file the program reads at start.
    static constexpr qint64 kMaxFileSize = SettingsFileFormat::kMaxFileSize;
    // What the per-account values may fill it to: the rest is room for the values outside that
    // check (every one of them bounded, and small).
    static constexpr qint64 kMaxWrittenSize = kMaxFileSize - 1024 * 1024;
    // The most names `nameVariants` gives.
    static constexpr qsizetype kMaxNameVariants = 10;
    // The free-text settings are cut to these where they are assigned (the cut is logged, and the
    // settings page says where a field holds its most): far above any real use, and small enough
    // that one account's values at their longest, in the characters the file escapes most, stay
    // well under kMaxFileSize. Lengths in UTF-16 units.
    static constexpr qsizetype kMaxNotesLength = 10000;
    static constexpr qsizetype kMaxProfileFieldLength = 1000;
    static constexpr qsizetype kMaxGlossaryEntries = 300;
    static constexpr qsizetype kMaxGlossaryTextLength = 100;

    // The bases of the per-account keys; the key is the base, ".", and the account id.
    static constexpr auto kRecognizeVoicesBase = "recognizeVoicesConsented";
    static constexpr auto kMeetingNotesBase = "meetingNotes";
    static constexpr auto kGlossaryBase = "glossary";
    // Where a stored glossary that could not be read is kept, so that the next glossary write does
    // not destroy it: this base, ".", and the account id. Nothing reads it back; it is there for
    // the user or support to recover entries from.
    static constexpr auto kUnreadableGlossaryBase = "glossaryUnreadable";

    // The keys of older versions removed at every start, in the order they are removed.
    [[nodiscard]] static QStringList obsoleteKeys();
    // The accounts of the older versions' secret items, deleted when asked for.
    [[nodiscard]] static QStringList legacySecretAccounts();
    // Deletes those items from `secrets` (failures are ignored). Nothing reads them, so this may run
    // at any time: the program does it once its first window has drawn, as each deletion waits for
    // the secret service.
    static void removeLegacySecrets(SecretStore &secrets);

    // How often a settings file that could not be written is tried again (retryUnsaved()).
    static constexpr std::chrono::seconds kUnsavedRetryInterval{60};

    // The user's settings file: the native format's file under the XDG config folder, named after
    // the application's organisation and name.
    [[nodiscard]] static QString defaultFilePath();
    // Opens the settings file at `path` in SettingsFileFormat, after making sure it is a regular
    // file of the user's (not a symbolic link), readable and writable by the user alone (mode
    // 0600; made so before anything is written into it) and of a sane size. A missing file and its
    // folder are created.
    [[nodiscard]] static Result<std::unique_ptr<QSettings>, SettingsFileError> openFile(const QString &path);
    // openFile(), but a file too large to be read does not stop the program: it is moved aside
    // under a dated name beside it ("Daloro.conf.too-large-20261213-140502", as is and for the user
    // or support to look at), the move is logged, and a new file opens with every setting at its
    // default. `now` is the wall time the name is dated with.
    [[nodiscard]] static Result<std::unique_ptr<QSettings>, SettingsFileError>
    openSettingAsideTooLarge(const QString &path, const QDateTime &now);

    // Reads every setting from `store`, which must outlive this object. With `legacySecrets`, the
    // older versions' secret items are deleted from it first (failures are ignored). The store must
    // be opened in SettingsFileFormat (openFile() does).
    explicit AppSettings(QSettings &store, SecretStore *legacySecrets = nullptr, QObject *parent = nullptr);
    // Writes a glossary still held back (see GlossaryWriteDelay) first.
    ~AppSettings() override;

    [[nodiscard]] MeetingLanguage sourceLanguage() const { return m_sourceLanguage; }
    [[nodiscard]] MeetingLanguage targetLanguage() const { return m_targetLanguage; }
    [[nodiscard]] bool recognizeVoices() const { return m_recognizeVoices; }
    [[nodiscard]] int completedSetup() const { return m_completedSetup; }
    [[nodiscard]] bool captureMeeting() const { return m_captureMeeting; }
    [[nodiscard]] bool captureMic() const { return m_captureMic; }
    [[nodiscard]] double translationFontSize() const { return m_translationFontSize; }
    [[nodiscard]] bool showOriginal() const { return m_showOriginal; }
    [[nodiscard]] double overlayOpacity() const { return m_overlayOpacity; }
    [[nodiscard]] int overlayLineCount() const { return m_overlayLineCount; }
    [[nodiscard]] int overlayEarlierCount() const { return m_overlayEarlierCount; }
    [[nodiscard]] const QString &meetingNotes() const { return m_meetingNotes; }
    [[nodiscard]] const QString &displayName() const { return m_displayName; }
    [[nodiscard]] const QString &userNames() const { return m_userNames; }
    [[nodiscard]] const QString &useCase() const { return m_useCase; }
    [[nodiscard]] const QString &workField() const { return m_workField; }
    [[nodiscard]] const QString &referralSource() const { return m_referralSource; }
    [[nodiscard]] const QString &region() const { return m_region; }
    [[nodiscard]] const QString &aboutYou() const { return m_aboutYou; }
    [[nodiscard]] bool suggestReplies() const { return m_suggestReplies; }
    [[nodiscard]] ReplyTone replyTone() const { return m_replyTone; }
    [[nodiscard]] bool keepSubtitlesOnTop() const { return m_keepSubtitlesOnTop; }
    [[nodiscard]] bool explainSubtext() const { return m_explainSubtext; }
    [[nodiscard]] bool onDeviceOnly() const { return m_onDeviceOnly; }
    [[nodiscard]] bool alertSound() const { return m_alertSound; }
    [[nodiscard]] int catchUpMinutes() const { return m_catchUpMinutes; }
    [[nodiscard]] bool saveTranscripts() const { return m_saveTranscripts; }
    [[nodiscard]] int keepTranscriptsDays() const { return m_keepTranscriptsDays; }
    [[nodiscard]] int autoStopMinutes() const { return m_autoStopMinutes; }
    [[nodiscard]] const QList<GlossaryEntry> &glossary() const { return m_glossary; }
    // When the update check last ran, by itself or asked for, UTC, for the whole program (not per
    // account): the next start checks by itself only once a day has passed since. None before the
    // first check, and for a stored value that is not such a time.
    [[nodiscard]] const std::optional<QDateTime> &lastUpdateCheck() const { return m_lastUpdateCheck; }
    // The desktop's colour scheme as its settings portal last said it, for the whole program: the
    // first window of the next start opens in it when the portal answers late. None before the
    // portal's first answer, and for a stored value that is not a scheme.
    [[nodiscard]] std::optional<ColorSchemeSource::Scheme> lastColorScheme() const
    {
        return m_lastColorScheme;
    }

    // Assigning one side the language of the other swaps the pair: the other side gets this
    // side's previous language first (and is written first), so the two never stay equal.
    void setSourceLanguage(MeetingLanguage language);
    void setTargetLanguage(MeetingLanguage language);
    // Per account: written under the shown account's key; with no account shown, or while an
    // account is being loaded, the value changes in memory only.
    void setRecognizeVoices(bool on);
    void setCompletedSetup(int version);
    void setCaptureMeeting(bool on);
    void setCaptureMic(bool on);
    void setTranslationFontSize(double points);
    void setShowOriginal(bool on);
    void setOverlayOpacity(double opacity);
    void setOverlayLineCount(int count);
    void setOverlayEarlierCount(int count);
    void setMeetingNotes(const QString &notes); // per account
    void setDisplayName(const QString &name);
    void setUserNames(const QString &names);
    void setUseCase(const QString &useCase);
    void setWorkField(const QString &workField);
    void setReferralSource(const QString &source);
    void setRegion(const QString &region);
    void setAboutYou(const QString &about);
    void setSuggestReplies(bool on);
    void setReplyTone(ReplyTone tone);
    void setKeepSubtitlesOnTop(bool on);
    void setExplainSubtext(bool on);
    void setOnDeviceOnly(bool on);
    void setAlertSound(bool on);
    void setCatchUpMinutes(int minutes);
    void setSaveTranscripts(bool on);
    void setKeepTranscriptsDays(int days);
    void setAutoStopMinutes(int minutes);
    void setGlossary(const QList<GlossaryEntry> &glossary); // per account
    void setLastUpdateCheck(const QDateTime &time);
    void setLastColorScheme(ColorSchemeSource::Scheme scheme);

    // The account whose settings are shown; none before the first useAccount and when nobody is
    // signed in.
    [[nodiscard]] const std::optional<QString> &accountId() const { return m_accountId; }
    // True only while useAccount loads an account's settings.
    [[nodiscard]] bool switchingAccount() const { return m_switchingAccount; }

    // Makes the account's settings (or, with none, empty ones) the current ones. A single set of
    // values an older version kept without an account moves to the first account shown. Loading
    // notifies every setting whose value changes and writes none of them back.
    void useAccount(const std::optional<QString> &id);
    // Removes everything stored for that account. The values in memory stay.
    void forgetAccount(const QString &id);
    // Whether the shown account answered the voice-recognition question (a stored "no" counts);
    // true with no account shown. Its signal fires on the first answer, and when an account
    // switch or forgetAccount changes it (once the switch is complete).
    [[nodiscard]] bool hasAnsweredVoiceConsent() const;
    // The glossary's entries whose term and translation are both more than blanks, as stored.
    [[nodiscard]] QList<GlossaryEntry> activeGlossary() const;

    // Whether the last assignment of the notes, or of the glossary, was refused for want of room
    // in the file: what is shown is what is stored, and the change is lost. Cleared by the next
    // assignment that is written, and when the shown account changes.
    [[nodiscard]] bool notesRefused() const { return m_notesRefused; }
    [[nodiscard]] bool glossaryRefused() const { return m_glossaryRefused; }
    // Writes what the settings store holds to the file, checks the file's size and whether the file
    // now holds everything (see unsavedReason). Every write to the store (these settings' own and
    // those of its other holders) is followed by one on a later turn of the event loop; the
    // glossary's delayed writes and the program's quit path sync through here too.
    void syncFile();
    // Why the settings file does not hold what the settings are (its last write failed: a full
    // disk), one plain line from the system ("No space left on device"); empty while it does. The
    // values stay in memory and are written again at the next sync (the next change of a
    // setting, the quit, or the retry), which clears this once it works. Logged once as it starts.
    [[nodiscard]] const QString &unsavedReason() const { return m_unsavedReason; }
    [[nodiscard]] bool unsaved() const { return !m_unsavedReason.isEmpty(); }
    // From now on, while the file does not hold the settings, syncs again each time `interval` has
    // passed on `clock` (which must outlive this object), so that the file gets them once there is
    // room again, without waiting for another change.
    void retryUnsaved(std::shared_ptr<const Clock> clock, Clock::Duration interval = kUnsavedRetryInterval);

    // The names the user answers to: the display name, then the typed other names, without empty
    // ones and without repeats that differ only in case; at most kMaxNameVariants.
    [[nodiscard]] QStringList nameVariants() const;

    // The stored form of a glossary: a JSON array of {"id", "japanese", "english"} objects (the
    // two labels are fixed, whatever the languages), ids upper-case.
    [[nodiscard]] static QByteArray encodeGlossary(const QList<GlossaryEntry> &glossary);
    // That form as the settings file keeps it: the JSON as text. (Files of older versions hold it
    // as bytes, which the file writes four times as long, 12 bytes a CJK character; they still
    // load, and the next write of the glossary replaces them.)
    [[nodiscard]] static QString glossaryValue(const QList<GlossaryEntry> &glossary);
    // Reads that form; other members are ignored, and one incomplete or mistyped entry fails the
    // whole list. The failure text says where, never what the entry held.
    [[nodiscard]] static Result<QList<GlossaryEntry>, QString> decodeGlossary(const QByteArray &data);

Q_SIGNALS:
    void sourceLanguageChanged();
    void targetLanguageChanged();
    void recognizeVoicesChanged();
    void completedSetupChanged();
    void captureMeetingChanged();
    void captureMicChanged();
    void translationFontSizeChanged();
    void showOriginalChanged();
    void overlayOpacityChanged();
    void overlayLineCountChanged();
    void overlayEarlierCountChanged();
    void meetingNotesChanged();
    void displayNameChanged();
    void userNamesChanged();
    void useCaseChanged();
    void workFieldChanged();
    void referralSourceChanged();
    void regionChanged();
    void aboutYouChanged();
    void suggestRepliesChanged();
    void replyToneChanged();
    void keepSubtitlesOnTopChanged();
    void explainSubtextChanged();
    void onDeviceOnlyChanged();
    void alertSoundChanged();
    void catchUpMinutesChanged();
    void saveTranscriptsChanged();
    void keepTranscriptsDaysChanged();
    void autoStopMinutesChanged();
    void glossaryChanged();
    void accountIdChanged();
    void switchingAccountChanged();
    void hasAnsweredVoiceConsentChanged();
    void nameVariantsChanged();
    void refusalsChanged();
    void unsavedChanged();

protected:
    // Follows the store's own writes: see syncFile().
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Signal = void (AppSettings::*)();

    template<typename T> void assign(T &field, T value, const char *key, Signal changed);
    template<typename T> void assignScoped(T &field, T value, const char *base, Signal changed);
    [[nodiscard]] std::optional<QString> scopedKey(const char *base) const;
    // Emits hasAnsweredVoiceConsentChanged when the answer differs from `before`.
    void notifyVoiceConsentAnswer(bool before);
    void migrateScopedKeys();
    void loadGlossary();
    void readAll();
    // Whether `value` may be written under the scoped `key` (see SettingsFileBudget); an admitted
    // write syncs the file soon after, and the size is checked then.
    [[nodiscard]] bool admit(const QString &key, const QVariant &value);
    // Every write to the store goes through these: each queues a sync (queueSync).
    void put(const QString &key, const QVariant &value);
    void drop(const QString &key);
    // Syncs the file on a later turn of the event loop (once for all writes of this turn).
    void queueSync();
    // Why the settings file cannot be written now.
    [[nodiscard]] QString writeProblem() const;
    void setUnsavedReason(const QString &reason);
    // Sets the retry's wait while the file lacks the settings, and drops it once it holds them.
    void followUnsaved();
    void setRefused(bool &flag, bool refused);

    QSettings &m_store;

    MeetingLanguage m_sourceLanguage = MeetingLanguage::japanese;
    MeetingLanguage m_targetLanguage = MeetingLanguage::english;
    bool m_recognizeVoices = false;
    int m_completedSetup = 0;
    bool m_captureMeeting = true;
    bool m_captureMic = false;
    double m_translationFontSize = 24.0;
    bool m_showOriginal = true;
    double m_overlayOpacity = 0.78;
    int m_overlayLineCount = 2;
    int m_overlayEarlierCount = 2;
    QString m_meetingNotes;
    QString m_displayName;
    QString m_userNames;
    QString m_useCase;
    QString m_workField;
    QString m_referralSource;
    QString m_region;
    QString m_aboutYou;
    bool m_suggestReplies = true;
    ReplyTone m_replyTone = ReplyTone::polite;
    bool m_keepSubtitlesOnTop = true;
    bool m_explainSubtext = true;
    bool m_onDeviceOnly = false;
    bool m_alertSound = true;
    int m_catchUpMinutes = 3;
    bool m_saveTranscripts = true;
    int m_keepTranscriptsDays = 0;
    int m_autoStopMinutes = 5;
    std::optional<QDateTime> m_lastUpdateCheck;
    std::optional<ColorSchemeSource::Scheme> m_lastColorScheme;
    QList<GlossaryEntry> m_glossary;

    std::optional<QString> m_accountId;
    bool m_switchingAccount = false;
    bool m_notesRefused = false;
    bool m_glossaryRefused = false;
    SettingsFileBudget m_budget;
    bool m_syncQueued = false;
    QString m_unsavedReason;
    std::shared_ptr<const Clock> m_retryClock;
    Clock::Duration m_retryInterval{kUnsavedRetryInterval};
    ClockAlarm m_retry;
};

} // namespace daloro
