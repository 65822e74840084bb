#pragma once

#include "common/Behaviour.h"
#include "common/HttpServer.h"
#include "common/Jwt.h"
#include "common/LocalPorts.h"
#include "common/ScriptedReplies.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace daloro::emu {

// The local stand-in for the product backend, on 127.0.0.1 over plain HTTP/1.1. Serves:
//   GET  v1/me                        the account snapshot of the caller
//   POST v1/streams                   a speech-stream grant ({"source", "device_id", "heartbeats"})
//   POST v1/streams/<id>/heartbeat    renews the lease: {"stream_id"}; 409 STREAM_ENDED for an
//                                     ended stream, 410 STREAM_EXPIRED for a lapsed one
//   POST v1/streams/<id>/end          ends it: {"seconds"}, the metered length rounded
//   POST v1/translate, v1/catch-up, v1/summary, v1/replies, v1/compose
//                                     the language services, answered by rote (LanguageServices.h)
//   POST v1/billing/checkout          {"offer"} -> {"url"}: the checkout page with "?offer=<key>"
//   POST v1/billing/portal            {} -> {"url"}: the billing portal page
//   GET  v1/me/export                 the caller's account record as a JSON file (no envelope)
//   DELETE v1/me                      deletes the caller's account: 204, and from then on every
//                                     request of that user gets 410 ACCOUNT_DELETED
//   PATCH v1/me/profile               the profile object (seven snake_case members) -> {"profile"}
// Every request needs "Authorization: Bearer <token>" with a token that verifyJwt accepts under the
// emulator's secret (the auth emulator's access tokens); "sub" and "email" name the user. Failures
// carry {"error": {"code", "message"}}. Each user has an account of their own (plan, usage,
// profile), made from the default account when the user first calls, and a deleted state of their
// own; streams belong to the user who leased them, and their time goes to that user's account.
//
// A stream lapses when `leaseSeconds` pass without a heartbeat; seconds are metered from the grant
// to its end (or lapse) and added to the account's used time. The speech key of a grant is
// signJwt({"kind":"speech","stream_id":…,"exp":…}) under the same secret, so the speech emulator
// can check it. Main thread only. Test infrastructure: no secret here protects anything real.
class BackendEmulator : public QObject
{
    Q_OBJECT
public:
    // The account behind v1/me. Wire forms (snake_case keys) where the value is JSON.
    struct Account
    {
        QString planName = QStringLiteral("free");
        qint64 planSeconds = 3600;
        QStringList sources{QStringLiteral("meeting"), QStringLiteral("me")};
        std::optional<QJsonObject> subscription;
        qint64 usedSeconds = 0;
        qint64 extraSeconds = 0;
        QDateTime periodStart;
        QDateTime periodEnd;
        std::optional<QJsonArray> offers;
        std::optional<QJsonObject> profile;
    };

    explicit BackendEmulator(QByteArray jwtSecret = kDefaultJwtSecret, QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    [[nodiscard]] QUrl baseUrl() const;

    // The websocket_url put into grants (the speech emulator). Default localSpeechUrl().
    void setWebSocketUrl(const QUrl &url);
    // The model named in grants. Default "stt-rt-preview".
    void setModel(const QString &model);
    // Lease length and heartbeat period of new grants; no heartbeat period leaves the member out.
    // Defaults 300 s and 30 s.
    void setLease(qint64 leaseSeconds, std::optional<qint64> heartbeatSeconds);

    // The account of the user who called last (the one signed in where a single program talks to
    // the emulator), else the default account new users start from.
    [[nodiscard]] Account account() const;
    void setAccount(const Account &account);
    // One user's account; a user who never called has the default one.
    [[nodiscard]] Account account(const QString &userId) const;
    void setAccount(const QString &userId, const Account &account);
    // The default account, which a user's own is made from at their first call.
    [[nodiscard]] Account defaultAccount() const { return m_defaultAccount; }
    void setDefaultAccount(const Account &account) { m_defaultAccount = account; }
    // Replaces the whole "data" of v1/me with `data` (for malformed or unusual snapshots); none
    // goes back to the account above.
    void setMeOverride(std::optional<QJsonValue> data) { m_meOverride = std::move(data); }

    // The pages the billing calls hand out. Defaults https://billing.example.com/checkout and
    // https://billing.example.com/portal.
    void setBillingPages(const QUrl &checkout, const QUrl &portal);

    // The user's account is gone, as if deleted elsewhere: every request of theirs now gets 410
    // ACCOUNT_DELETED. DELETE v1/me does the same for the caller.
    void deleteUser(const QString &userId) { m_deletedUsers.insert(userId); }
    [[nodiscard]] bool isDeleted(const QString &userId) const { return m_deletedUsers.contains(userId); }

    // The clock streams are metered and lapse on, in milliseconds from any fixed origin; a monotonic
    // clock of the emulator's own unless set (tests set the fake clock they drive).
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

    // Streams granted and not ended or lapsed.
    [[nodiscard]] int openStreamCount() const;
    [[nodiscard]] QStringList openStreamIds() const;
    // Total seconds between grant and end (or lapse) of every stream so far, open ones excluded.
    [[nodiscard]] double meteredSeconds() const;
    // The backend ends a stream on its own (another computer took over): its heartbeats get
    // STREAM_ENDED from now on.
    void endStreamRemotely(const QString &streamId);
    // The stream lapses now, as if its lease had run out: heartbeats get STREAM_EXPIRED.
    void expireStream(const QString &streamId);

    // Every request received, in order; paths as sent: "/v1/streams/abc/heartbeat".
    [[nodiscard]] QList<RecordedRequest> requests() const { return m_server.requests(); }
    // The recorded requests whose path ends with `pathSuffix`.
    [[nodiscard]] QList<RecordedRequest> requests(const QString &pathSuffix) const;
    void clearRequests() { m_server.clearRequests(); }
    // The connections the service reads requests on now, and the most it had at once.
    [[nodiscard]] int openConnections() const { return m_server.openConnections(); }
    [[nodiscard]] int mostOpenConnections() const { return m_server.mostOpenConnections(); }

    // The next `times` requests whose path ends with `pathSuffix` get `behaviour` (see
    // ScriptedReplies).
    void script(const QString &pathSuffix, Behaviour behaviour, int times = 1)
    {
        m_scripts.script(pathSuffix, std::move(behaviour), times);
    }
    void clearScripts() { m_scripts.clearScripts(); }
    // Lets go of every held request or reply now, in arrival order; returns how many there were.
    int releaseHeld() { return m_scripts.releaseHeld(); }
    [[nodiscard]] int heldCount() const { return m_scripts.heldCount(); }

    // Scripted answers in the backend's envelope.
    // {"data": data}.
    static Behaviour data(const QJsonValue &data, int status = 200);
    // {"error": {"code": code, "message": message}}.
    static Behaviour error(int status, const QString &code, const QString &message);
    // 401 with an error body. Scripted once, it gives "401 once, then normal".
    static Behaviour unauthorized();

private:
    struct Stream
    {
        QString userId;
        QString source;
        QString deviceId;
        qint64 startedMs = 0;     // on the emulator's clock
        qint64 lastRenewedMs = 0; // on the emulator's clock
        qint64 leaseSeconds = 0;
        std::optional<double> endedAfter; // seconds; set once ended or lapsed
        bool lapsed = false;
        bool endedRemotely = false;
    };
    HttpResponse route(const HttpRequest &request);
    // The caller's account, made from the default one at their first call.
    Account &accountOf(const QString &userId) const;
    HttpResponse me(const QJsonObject &claims) const;
    QJsonObject meData(const QJsonObject &claims) const;
    HttpResponse checkout(const QByteArray &body) const;
    HttpResponse exportData(const QJsonObject &claims) const;
    HttpResponse updateProfile(const QString &userId, const QByteArray &body);
    HttpResponse grant(const QJsonObject &claims, const QByteArray &body);
    HttpResponse heartbeat(const QJsonObject &claims, const QString &streamId);
    HttpResponse end(const QJsonObject &claims, const QString &streamId);
    void checkLapses() const;
    void finish(Stream &stream, double seconds) const;
    static QElapsedTimer startedTimer()
    {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }

    QByteArray m_secret;
    // Before the server, which hands it every request.
    ScriptedReplies m_scripts;
    HttpServer m_server;
    QUrl m_webSocketUrl = localSpeechUrl();
    QString m_model = QStringLiteral("stt-rt-preview");
    qint64 m_leaseSeconds = 300;
    std::optional<qint64> m_heartbeatSeconds = 30;
    // By user id; lapses are found lazily (also from const accessors) and metered into them.
    mutable QHash<QString, Account> m_accounts;
    Account m_defaultAccount;
    // The user of the last authorised request.
    std::optional<QString> m_lastCaller;
    std::optional<QJsonValue> m_meOverride;
    mutable QHash<QString, Stream> m_streams;
    std::function<qint64()> m_nowMs = [timer = startedTimer()] { return timer.elapsed(); };
    mutable double m_meteredSeconds = 0;
    QUrl m_checkoutPage{QStringLiteral("https://billing.example.com/checkout")};
    QUrl m_portalPage{QStringLiteral("https://billing.example.com/portal")};
    QSet<QString> m_deletedUsers;
};

} // namespace daloro::emu
