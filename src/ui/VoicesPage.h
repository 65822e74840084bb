#pragma once

#include "voice/VoiceProfile.h"
#include "voice/VoiceProfileStore.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace daloro {

class AppSettings;
class Clock;
class ClipOutput;
class RelativePast;
class VoiceClipPlayer;

// The rules of the Voices page, apart from any view so that tests can drive them.
namespace voices {

enum class Order { recent, alphabetical, needsSamples };

// The people shown for a search and an order: names holding `query` (as typed, by the locale's
// "contains"), with needsSamples only those with at most 2 samples; sorted stably (equal people
// keep the store's order): recent by last heard, newest first; alphabetical by the locale's
// collation (case ignored, digit runs by value: "Guest 2" before "Guest 10"); needsSamples fewest
// samples first, then newest first.
[[nodiscard]] QList<VoiceProfile> visible(const QList<VoiceProfile> &people, const QString &query,
                                          Order order, const QLocale &locale);

// "3 samples · heard 16 hours ago", "No samples yet"; `since` says how long ago, in its locale.
[[nodiscard]] QString rowSubtitle(const VoiceProfile &person, const QDateTime &now,
                                  const RelativePast &since);
[[nodiscard]] QString rowSubtitle(const VoiceProfile &person, const QDateTime &now, const QLocale &locale);
[[nodiscard]] QString strengthLabel(VoiceStrength strength);

// One character of each writing system the names are written in (common marks, digits and blanks
// left out), in the order first met: enough text to make a view load every font the names need.
[[nodiscard]] QString scriptSamples(const QList<VoiceProfile> &people);

} // namespace voices

// The saved people as the page lists them (one row per person shown, keyed by id). Roles are the
// names of the row's fields in QML.
class VoiceList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the Voices page")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        SubtitleRole,
        StrengthRole,
        StrengthLabelRole,
        HasClipRole,
        PlayingRole,
        PlayHelpRole,
        LightColorRole,
        DarkColorRole,
    };

    struct Row
    {
        VoiceProfile person;
        QString subtitle;
        bool hasClip = false;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    // Replaces the rows: rows of the same people in the same order are updated in place.
    void setRows(QList<Row> rows);
    void setPlaying(const std::optional<QUuid> &id);

private:
    QList<Row> m_rows;
    std::optional<QUuid> m_playing;
};

// The Voices page of the settings: consent to recognising saved voices, the sound-alike banner for
// the closest pair, the search and the three orders over the saved people, adding, renaming,
// merging and forgetting people, and one clip player shared by the rows.
//
// Clip presence is read once per change of the store's clip counter (one listing of the clips
// folder), the sound-alike pairs once per change of people or consent and only while recognition
// is on; the list is rebuilt on a change of people, search or order. The first search of the pairs
// runs on a worker thread over a copy of the people, so that the page's first frame does not wait
// for it: the banner shows when it ends (a change made meanwhile searches again at once, and the
// worker's answer is dropped). Playback stops when the page
// hides, before a person whose clip plays is forgotten, before forgetting everyone, and when the
// store turns to another account.
//
// Main thread. The settings, the store, the clip output and the clock outlive it.
class VoicesPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the settings window")
    Q_PROPERTY(
        bool recognizeVoices READ recognizeVoices WRITE setRecognizeVoices NOTIFY recognizeVoicesChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY peopleChanged)
    Q_PROPERTY(bool hasPeople READ hasPeople NOTIFY peopleChanged)
    Q_PROPERTY(int peopleCount READ peopleCount NOTIFY peopleChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(daloro::VoicesPage::Order order READ order WRITE setOrder NOTIFY orderChanged)
    Q_PROPERTY(daloro::VoiceList *people READ people CONSTANT)
    Q_PROPERTY(QString noResultsText READ noResultsText NOTIFY listChanged)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerDetail READ bannerDetail NOTIFY bannerChanged)
    Q_PROPERTY(QString leadName READ leadName NOTIFY bannerChanged)
    Q_PROPERTY(QString partnerName READ partnerName NOTIFY bannerChanged)
    Q_PROPERTY(QString playingId READ playingId NOTIFY playingChanged)
    // The last forget that could not be written, as one line for an alert; empty when none.
    Q_PROPERTY(QString forgetError READ forgetError NOTIFY forgetErrorChanged)
    // While the saved voices' file does not hold the changes made (a full disk): one line saying
    // why; empty while it does.
    Q_PROPERTY(QString unsavedNote READ unsavedNote NOTIFY unsavedChanged)
    // scriptSamples() of the saved names, for the view to load their fonts with before the list
    // scrolls to them; empty until the first search of the pairs has ended.
    Q_PROPERTY(QString fontSamples READ fontSamples NOTIFY fontSamplesChanged)

public:
    enum class Order { Recent, Alphabetical, NeedsSamples };
    Q_ENUM(Order)

    VoicesPage(AppSettings *settings, VoiceProfileStore *profiles, std::shared_ptr<ClipOutput> output,
               std::shared_ptr<const Clock> clock, QObject *parent = nullptr);
    ~VoicesPage() override;

    // The locale of search, order and texts (tests set one; else the user's).
    void setLocale(const QLocale &locale);

    [[nodiscard]] bool recognizeVoices() const;
    void setRecognizeVoices(bool on);
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] bool hasPeople() const { return peopleCount() > 0; }
    [[nodiscard]] int peopleCount() const;
    [[nodiscard]] const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] Order order() const { return m_order; }
    void setOrder(Order order);
    [[nodiscard]] VoiceList *people() const { return m_list.get(); }
    [[nodiscard]] QString noResultsText() const;

    [[nodiscard]] bool bannerShown() const { return m_pair.has_value(); }
    [[nodiscard]] QString bannerTitle() const;
    [[nodiscard]] QString bannerDetail() const;
    [[nodiscard]] QString leadName() const;
    [[nodiscard]] QString partnerName() const;
    // Merges the pair, keeping the lead person's name (else the partner's).
    Q_INVOKABLE void mergePair(bool keepLead);
    Q_INVOKABLE void keepBoth();

    // Adding: the hint under the name field, whether Add is enabled, and adding (true: added, the
    // popover closes; false: an empty or taken name, it stays open).
    Q_INVOKABLE QString addHint(const QString &name) const;
    Q_INVOKABLE bool canAdd(const QString &name) const;
    Q_INVOKABLE bool add(const QString &name);
    // Renaming: the caption (empty, or who the person would be merged into), the default button's
    // label, whether it is enabled, and renaming (or merging) as typed.
    Q_INVOKABLE QString renameCaption(const QString &id, const QString &name) const;
    Q_INVOKABLE QString renameButton(const QString &id, const QString &name) const;
    Q_INVOKABLE bool canRename(const QString &name) const;
    Q_INVOKABLE void rename(const QString &id, const QString &name);

    // The people a person can be merged into, built when the menu opens: [{id, name}] in the
    // store's order, everyone but that person.
    Q_INVOKABLE QVariantList mergeTargets(const QString &id) const;
    Q_INVOKABLE void merge(const QString &id, const QString &into);
    // Forgetting; false when the voice prints could not be removed from the saved voices (the
    // clips are deleted all the same; the person stays listed and forgetError says so).
    Q_INVOKABLE bool forget(const QString &id);
    Q_INVOKABLE bool forgetAll();
    Q_INVOKABLE void clearForgetError();

    [[nodiscard]] QString playingId() const;
    Q_INVOKABLE void togglePlay(const QString &id);
    // The page went out of sight (another tab, the window closed).
    Q_INVOKABLE void stopPlayback();
    [[nodiscard]] VoiceClipPlayer &player() const { return *m_player; }

    [[nodiscard]] const QString &forgetError() const { return m_forgetError; }
    [[nodiscard]] QString unsavedNote() const;
    [[nodiscard]] const QString &fontSamples() const { return m_fontSamples; }

Q_SIGNALS:
    void recognizeVoicesChanged();
    void peopleChanged();
    void queryChanged();
    void orderChanged();
    void listChanged();
    void bannerChanged();
    void playingChanged();
    void forgetErrorChanged();
    void unsavedChanged();
    void fontSamplesChanged();

private:
    using Pairs = QList<VoiceProfileStore::SoundAlike>;
    struct Found
    {
        Pairs pairs;
        QString fontSamples;
    };

    void readClips();
    void findPairAway();
    void findPair();
    void showPair(const Pairs &pairs);
    void setFontSamples(const QString &samples);
    void rebuild();
    void setForgetError(const QString &text);
    [[nodiscard]] std::optional<VoiceProfile> person(const QString &id) const;
    [[nodiscard]] const VoiceProfile &lead() const;
    [[nodiscard]] const VoiceProfile &partner() const;

    QPointer<AppSettings> m_settings;
    QPointer<VoiceProfileStore> m_profiles;
    std::shared_ptr<const Clock> m_clock;
    std::unique_ptr<VoiceClipPlayer> m_player;
    std::unique_ptr<VoiceList> m_list;
    QLocale m_locale;
    // The rows' "heard …" texts in m_locale, its ICU objects kept from one rebuild to the next.
    std::unique_ptr<RelativePast> m_heard;
    QString m_query;
    Order m_order = Order::Recent;
    // The ids with a clip file, from the last listing of the clips folder.
    QSet<QString> m_clips;
    // The closest sound-alike pair, lead person first.
    std::optional<std::pair<VoiceProfile, VoiceProfile>> m_pair;
    // The first search of the pairs while it runs on its worker; dropped by any later search.
    std::unique_ptr<QFutureWatcher<Found>> m_pairSearch;
    QString m_forgetError;
    QString m_fontSamples;
};

} // namespace daloro
