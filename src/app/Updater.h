#pragma once

#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class AppSettings;
class HttpNetwork;

// The update check: only in a build with a feed address (the DLUpdateFeedURL setting); without one
// it never checks and the menus show no "Check for Updates…". A check reads the feed, a small JSON
// object {"version": "1.4.0", "page": "https://…"}, bounded in size and time, and says whether that
// version is newer than this one. It never downloads or runs anything: the user is shown the
// version and its page opens in the browser when they ask.
//
// Main thread.
class Updater : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxFeedBytes = 16 * 1024;
    static constexpr std::chrono::milliseconds kCheckTimeout{15000};

    struct Result
    {
        enum class Kind { newer, upToDate, failed };
        Kind kind = Kind::failed;
        QString version; // newer: the feed's version
        QUrl page;       // newer: where to get it (https)
        QString error;   // failed: one plain line
    };

    // `feed` empty: no checks. `network` outlives the updater.
    Updater(QUrl feed, QString currentVersion, HttpNetwork &network, QObject *parent = nullptr);

    // The feed address of the build values (AppConfig::buildValues): https, or http to this
    // computer; any other address is not used, and is said once in the log, here (the program
    // calls this once, at start). Empty without one.
    [[nodiscard]] static QUrl feedFrom(const QVariantMap &values);
    ~Updater() override;

    [[nodiscard]] bool hasFeed() const { return !m_feed.isEmpty(); }
    // How long one check may take (kCheckTimeout unless set; tests shorten it).
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    // Reads the feed once. Without a feed it fails at once.
    [[nodiscard]] QCoro::Task<Result> check();
    // What the feed's bytes say against `currentVersion`.
    [[nodiscard]] static Result resultOf(const QByteArray &feed, const QString &currentVersion);

private:
    QUrl m_feed;
    QString m_currentVersion;
    HttpNetwork &m_network;
    std::chrono::milliseconds m_timeLimit = kCheckTimeout;
};

// When the automatic update checks run (UpdateSchedule).
struct UpdateTimings
{
    // From the start of the schedule to the first check.
    Clock::Duration first = std::chrono::seconds(30);
    // Between one check falling due and the next.
    Clock::Duration every = std::chrono::hours(24);
};

// When the update check runs by itself, in a build with a feed: shortly after the first window has
// drawn (start()), then once a day while the program runs. Every check, by itself or asked for
// (checkedByHand()), is the day's check, across starts too: its time is kept in the settings, and
// the next check by itself comes a day after it, at a start only once that day has passed. A check
// that falls due while a session is under way (listening, paused, or on its way in or out) is held
// and runs once, when the session has come to rest (sessionRested()): a check never competes with
// listening for the network, and what it may show never covers a meeting; a check by hand drops
// one held.
//
// A kept time later than now (the system clock was set back) says nothing: the start checks as
// after none.
//
// Main thread. The waits run on the injected clock, which outlives this object; so do the settings.
class UpdateSchedule : public QObject
{
    Q_OBJECT

public:
    using Timings = UpdateTimings;

    // `settings` keeps when the last check ran (none: this run alone knows); `sessionRuns` says
    // whether a session is under way now; `check` runs one automatic check.
    UpdateSchedule(std::shared_ptr<Clock> clock, AppSettings *settings, std::function<bool()> sessionRuns,
                   std::function<void()> check, Timings timings = {}, QObject *parent = nullptr);

    // Begins the schedule; later calls do nothing.
    void start();
    // The session has come to rest: a check held meanwhile runs now.
    void sessionRested();
    // The person asked for a check now (before start() too).
    void checkedByHand();
    // A check fell due during a session and waits for its end.
    [[nodiscard]] bool held() const { return m_held; }

private:
    void due();
    // Runs the automatic check and keeps its time.
    void run();
    // Keeps the time of a check that runs now.
    void ran();
    // The next check falls due at `deadline`, in place of the one waited for until now.
    void dueAt(Clock::Duration deadline);

    std::shared_ptr<Clock> m_clock;
    AppSettings *m_settings;
    std::function<bool()> m_sessionRuns;
    std::function<void()> m_check;
    Timings m_timings;
    bool m_started = false;
    bool m_held = false;
    // When the last check ran in this run, on the clock.
    std::optional<Clock::Duration> m_lastRun;
    // Counts the waits for a check: only the newest one rings.
    quint64 m_wait = 0;
};

} // namespace daloro
