#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace daloro {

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
    Updater(QUrl feed, QString currentVersion, QNetworkAccessManager &network, QObject *parent = nullptr);
    ~Updater() override;

    [[nodiscard]] bool hasFeed() const { return !m_feed.isEmpty(); }
    // Reads the feed once. Without a feed it fails at once.
    [[nodiscard]] QCoro::Task<Result> check();
    // What the feed's bytes say against `currentVersion`.
    [[nodiscard]] static Result resultOf(const QByteArray &feed, const QString &currentVersion);

private:
    QUrl m_feed;
    QString m_currentVersion;
    QNetworkAccessManager &m_network;
};

} // namespace daloro
