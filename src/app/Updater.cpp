/*
 * Reads the update feed on request and decides separately when such a check should run by itself.
 * Updater fetches the feed within limits and leaves the verdict to resultOf(), which needs no
 * network. UpdateSchedule knows nothing of Updater: it keeps one current deadline on the clock and
 * calls the function it was given. The time of the last check is what ties automatic checks,
 * checks by hand and earlier starts together.
 */
#include "app/Updater.h"

#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "core/OutsideText.h"
#include "net/HttpNetwork.h"
#include "net/HttpReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVersionNumber>

#include <algorithm>

namespace daloro {

namespace {

Updater::Result failed(const QString &error)
{
    return {Updater::Result::Kind::failed, {}, {}, error};
}

} // namespace

Updater::Updater(QUrl feed, QString currentVersion, HttpNetwork &network, QObject *parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_currentVersion(std::move(currentVersion))
    , m_network(network)
{}

Updater::~Updater() = default;

QUrl Updater::feedFrom(const QVariantMap &values)
{
    const QUrl feed = AppConfig::updateFeedUrl(values);
    const QVariant given = values.value(QLatin1String(AppConfig::kUpdateFeedUrlKey));
    // A missing or empty setting is an ordinary build without checks and stays quiet; a non-empty
    // one that yielded no address is worth a warning.
    if (feed.isEmpty() && given.typeId() == QMetaType::QString && !given.toString().isEmpty())
        qCWarning(Log::session).noquote()
            << QStringLiteral(
                   "the update feed %1 is neither https nor http to this computer: no update checks")
                   .arg(plainOutsideText(given.toString()));
    return feed;
}

Updater::Result Updater::resultOf(const QByteArray &feed, const QString &currentVersion)
{
    const QJsonObject json = QJsonDocument::fromJson(feed).object();
    const QString versionText = json.value(QLatin1String("version")).toString();
    const QVersionNumber version = QVersionNumber::fromString(versionText);
    const QUrl page(json.value(QLatin1String("page")).toString(), QUrl::StrictMode);
    // Bytes that are not a JSON object end here too, as they give an empty version. The page is
    // checked before the versions are compared, so a bad page fails even when nothing newer is
    // offered.
    if (version.isNull() || !page.isValid() || page.scheme() != QLatin1String("https") ||
        page.host().isEmpty())
        return failed(QStringLiteral("The update feed could not be read."));
    const QVersionNumber current = QVersionNumber::fromString(currentVersion);
    // Segments compare as numbers: 1.10.0 is newer than 1.4.0, while an equal or older feed
    // version is up to date. If the running version cannot be parsed, any readable feed version
    // counts as newer.
    if (!current.isNull() && QVersionNumber::compare(version, current) <= 0)
        return {Result::Kind::upToDate, {}, {}, {}};
    return {Result::Kind::newer, version.toString(), page, {}};
}

QCoro::Task<Updater::Result> Updater::check()
{
    if (!hasFeed())
        co_return failed(QStringLiteral("This build has no update feed."));
    QPointer<Updater> self(this);
    QNetworkRequest request(m_feed);
    HttpReply::prepare(request);
    request.setTransferTimeout(int(m_timeLimit.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const HttpReply::Ptr reply(m_network.get(request));
    HttpReply::Limits limits(reply.get(), kMaxFeedBytes, m_timeLimit);
    HttpReply::Finished ending(reply.get());
    co_await ending;
    // The updater may be destroyed during the wait, so no member may be touched before this test.
    if (!self)
        co_return failed(QString());
    if (limits.breach() != HttpReply::Limits::Breach::none)
        co_return failed(QStringLiteral("The update feed did not answer in time or was too large."));
    if (reply->error() != QNetworkReply::NoError)
        co_return failed(plainOutsideText(reply->errorString()));
    co_return resultOf(limits.takeBody(), m_currentVersion);
}

UpdateSchedule::UpdateSchedule(std::shared_ptr<Clock> clock, AppSettings *settings,
                               std::function<bool()> sessionRuns, std::function<void()> check,
                               Timings timings, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_settings(settings)
    , m_sessionRuns(std::move(sessionRuns))
    , m_check(std::move(check))
    , m_timings(timings)
{}

void UpdateSchedule::start()
{
    if (std::exchange(m_started, true))
        return;
    const Clock::Duration now = m_clock->now();
    Clock::Duration first = now + m_timings.first;
    if (m_lastRun)
        first = std::max(first, *m_lastRun + m_timings.every);
    if (m_settings && m_settings->lastUpdateCheck()) {
        const auto since =
            std::chrono::milliseconds(m_settings->lastUpdateCheck()->msecsTo(m_clock->wallTime()));
        // With the default timings, a check kept 10 hours ago puts the first one 14 hours from
        // now; one kept 25 hours ago leaves it at 30 seconds.
        if (since >= std::chrono::milliseconds(0) && since < m_timings.every)
            first = std::max(first, now + (m_timings.every - since));
    }
    dueAt(first);
}

void UpdateSchedule::dueAt(Clock::Duration deadline)
{
    // An earlier callback is not cancelled but outnumbered: if wait 1 is replaced by wait 2, the
    // first still rings, finds 1 != 2 and does nothing.
    const quint64 wait = ++m_wait;
    m_clock->callAt(deadline, this, [this, wait] {
        if (wait == m_wait)
            due();
    });
}

void UpdateSchedule::due()
{
    // The next one counts from this one's due time, whenever this one runs.
    dueAt(m_clock->now() + m_timings.every);
    // A session that spans several due times sets the same flag again, so one check runs at its
    // end, not several.
    if (m_sessionRuns && m_sessionRuns()) {
        m_held = true;
        return;
    }
    m_held = false;
    run();
}

void UpdateSchedule::run()
{
    // The time is kept before the check starts, so a check that fails still counts as the day's.
    ran();
    m_check();
}

void UpdateSchedule::ran()
{
    // The clock's own time serves deadlines within this run; the wall time is what a later start
    // can compare with.
    m_lastRun = m_clock->now();
    if (m_settings)
        m_settings->setLastUpdateCheck(m_clock->wallTime());
}

void UpdateSchedule::sessionRested()
{
    // The flag is cleared before run(), so a second call finds nothing held.
    if (!std::exchange(m_held, false))
        return;
    run();
}

void UpdateSchedule::checkedByHand()
{
    ran();
    m_held = false;
    // Before start() no wait is set here; start() takes m_lastRun into account instead.
    if (m_started)
        dueAt(*m_lastRun + m_timings.every);
}

} // namespace daloro
