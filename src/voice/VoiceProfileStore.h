#pragma once

#include "core/Clock.h"
#include "voice/VoiceProfile.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace daloro {

// The saved voices of the signed-in account: "voices.json" in the account's folder, and at most
// one clip per person (16-bit mono WAV, at most 8 s) in the "voice-clips" folder beside it. Every
// change is written at once, whole, flushed and checked before it replaces the old file (mode
// 0600, folders 0700); files are size-capped before reading and never read or written through a
// link.
//
// A voices.json that exists but cannot be read or decoded is moved aside under a dated name
// ("voices.json.unreadable-20261213-140502") and logged before anything can overwrite it; the
// people that do decode are loaded.
//
// A crash during a save can leave a temporary copy beside the file; the copies of this store's
// files are deleted when it loads and when people are forgotten.
//
// A change the file cannot take (a full disk) stays in memory, and unsavedReason() says why the
// file does not hold it (the Voices page shows it) until a later save works: every change writes
// the whole list again, so does a change of account before it drops the people, and meanwhile the
// store tries again by itself every kUnsavedRetryInterval on its clock. With nobody left, a save
// that cannot write removes the file instead (no file loads as nobody), which needs no room.
//
// Main thread. `deleted` is emitted by forget()/forgetAll() with the removed names; the session
// connects it directly, so its reaction has run when the call returns.
class VoiceProfileStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int clipsChanged READ clipsChanged NOTIFY clipsChangedChanged)
    Q_PROPERTY(QString unsavedReason READ unsavedReason NOTIFY unsavedChanged)
public:
    static constexpr auto kFileName = "voices.json";
    static constexpr auto kClipsFolder = "voice-clips";
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    static constexpr int kClipSeconds = 8;
    // Comparisons and sound-alikes.
    static constexpr float kSoundAlike = 0.4f;
    // How often people the file could not take are written again while it lacks them.
    static constexpr std::chrono::seconds kUnsavedRetryInterval{60};

    struct Row
    {
        QString name;
        float distance = 0;
        bool operator==(const Row &) const = default;
    };
    struct SoundAlike
    {
        VoiceProfile first;
        VoiceProfile second;
        float distance = 0;
    };

    // `family`: the model family of the prints this process makes; samples of another family are
    // never compared and are dropped when a new sample is added. `clock` dates the changes and
    // times the retries of a save that failed.
    VoiceProfileStore(QString family, std::shared_ptr<const Clock> clock, QObject *parent = nullptr);

    [[nodiscard]] const QList<VoiceProfile> &profiles() const { return m_profiles; }
    [[nodiscard]] const std::optional<QString> &filePath() const { return m_filePath; }
    [[nodiscard]] int clipsChanged() const { return m_clipsChanged; }
    [[nodiscard]] const QString &family() const { return m_family; }

    // Points the store at an account's voices.json (none: nobody signed in) and loads it.
    void use(const std::optional<QString> &filePath);
    void load();
    // Writes the list; false (logged, and said by unsavedReason) when it could not be written.
    bool save();
    // Why the file does not hold the people in memory, one plain line from the system ("No space
    // left on device"); empty while it does.
    [[nodiscard]] const QString &unsavedReason() const { return m_unsavedReason; }
    [[nodiscard]] bool unsaved() const { return !m_unsavedReason.isEmpty(); }

    // The first person whose name equals `name` (trimmed) ignoring case, skipping `excluding`.
    [[nodiscard]] std::optional<VoiceProfile>
    profile(const QString &name, const std::optional<QUuid> &excluding = std::nullopt) const;
    void remember(const QString &name, const VoicePrint::Print &print);
    void forgetSample(const QString &name, const VoicePrint::Print &print);
    // Remembers the print for `name` and removes near-identical samples from everyone else;
    // returns the names of the people who lost samples.
    QStringList reassign(const QString &name, const VoicePrint::Print &print);
    void replaceAll(const QList<VoiceProfile> &profiles);

    [[nodiscard]] std::optional<QString> clipsFolder() const;
    [[nodiscard]] std::optional<QString> clipPath(const QUuid &id) const;
    [[nodiscard]] std::optional<QString> existingClipPath(const QUuid &id) const;
    void saveClip(std::span<const float> samples, const QString &name, bool replace, double sampleRate);
    void deleteClip(const QUuid &id);
    void moveClip(const QUuid &from, const QUuid &to);

    // Comparing and managing.
    [[nodiscard]] QList<Row> comparisons(const VoicePrint::Print &print,
                                         const QSet<QString> &leaveOut = {}) const;
    [[nodiscard]] std::optional<VoiceComparison> bestMatch(const VoicePrint::Print &print,
                                                           const QSet<QString> &leaveOut = {}) const;
    [[nodiscard]] QList<SoundAlike> soundAlikePairs() const;
    // The same over `profiles` with prints of `family`: touches no store, so any thread may run it
    // on a copy of the list.
    [[nodiscard]] static QList<SoundAlike> soundAlikePairs(const QList<VoiceProfile> &profiles,
                                                           const QString &family);
    std::optional<VoiceProfile> addPerson(const QString &name);
    void rename(const QUuid &id, const QString &name);
    void merge(const QUuid &id, const QUuid &into);
    void keepApart(const QUuid &id, const QUuid &other);
    // Remove people and their clips. The clips go in any case (that needs no room). When the file
    // cannot be rewritten without them (nor, with nobody left, removed), their prints stay: the
    // people are put back as the file holds them, `deleted` is not emitted, and false is returned
    // with the reason in `why`, for the caller to report.
    bool forget(const QUuid &id, QString *why = nullptr);
    bool forgetAll(QString *why = nullptr);

Q_SIGNALS:
    void profilesChanged();
    void filePathChanged();
    void clipsChangedChanged();
    void unsavedChanged();
    void deleted(const QStringList &names);

private:
    void setProfiles(QList<VoiceProfile> profiles);
    void sortByName();
    void bumpClips();
    qsizetype indexOf(const QString &name, const std::optional<QUuid> &excluding = std::nullopt) const;
    bool keepAside(const QString &reason);
    // save(), logging a failure only when it is not the one unsavedReason() says already (the
    // retries of a full disk are not logged one by one).
    bool write(bool logRepeatedFailure);
    // Sets the retry's wait while the file lacks the people (and a save can help), and drops it
    // otherwise.
    void followUnsaved();
    // Removes voices.json (a link as a link); true when it is gone.
    bool removeFile();
    void setUnsavedReason(const QString &reason);
    // Deletes the temporary copies interrupted saves left of voices.json and of the clips: at a
    // load and after forgetting, when no save of this store runs.
    void removeLeftovers() const;
    // Whether the clips folder is a symbolic link (logged): nothing is deleted or moved through it.
    [[nodiscard]] bool clipsFolderIsLink() const;

    QString m_family;
    std::shared_ptr<const Clock> m_clock;
    QList<VoiceProfile> m_profiles;
    std::optional<QString> m_filePath;
    int m_clipsChanged = 0;
    // The unreadable file could not be moved aside: saving would destroy it, so nothing is saved.
    bool m_holdSaves = false;
    QString m_unsavedReason;
    ClockAlarm m_retry;
};

// The bytes of a 16-bit mono PCM WAVE file of these samples (full scale 1.0, clamped).
[[nodiscard]] QByteArray wavBytes(std::span<const float> samples, int sampleRate);

} // namespace daloro
