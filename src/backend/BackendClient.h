#pragma once

#include "auth/AuthError.h"
#include "backend/AccountSnapshot.h"
#include "backend/BackendError.h"
#include "backend/BackendJson.h"
#include "backend/SpeechGrant.h"
#include "backend/SpeechKeyProvider.h"
#include "backend/UserProfile.h"
#include "core/AudioSource.h"
#include "core/Cancellation.h"
#include "core/Log.h"
#include "core/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSettings;

namespace daloro {

class HttpNetwork;

// The authorised JSON client of the product backend. Every backend call goes through send() (JSON
// replies in the {"data": …} envelope) or sendRaw() (replies read as bytes); both make one retry
// after a 401 with a forcibly renewed token and nothing else is retried.
//
// A value type, copied freely: it holds the base address, the token source, the device id and a
// shared HttpNetwork, and no mutable state. Every operation copies the client into its
// task, so a task may outlive the copy it was started from (endStream is routinely left running).
//
// Threads: main thread only (the network manager lives there). Nothing blocks: requests are
// asynchronous and the tasks resume on the main thread.
class BackendClient : public SpeechKeyProvider
{
public:
    // The access token of the signed-in session; forceRefresh asks for a renewed one. Its failure
    // reaches the caller unchanged, as BackendError::authError().
    using TokenProvider = std::function<QCoro::Task<Result<QString, AuthError>>(bool forceRefresh)>;

    // A reply body beyond this is cut off and counts as an unexpected response. An attempt lasts at
    // most HttpReply::attemptDuration of its time-out, however the reply trickles in.
    static constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;

    // One request as the operations build it.
    struct Request
    {
        Request() = default;
        Request(QByteArray method_, QStringList path_, std::optional<QByteArray> body_ = std::nullopt,
                std::chrono::milliseconds timeout_ = std::chrono::seconds(20),
                std::shared_ptr<Cancellation> cancel_ = nullptr)
            : method(std::move(method_))
            , path(std::move(path_))
            , body(std::move(body_))
            , timeout(timeout_)
            , cancel(std::move(cancel_))
        {}

        QByteArray method;              // "GET", "POST", "PATCH" or "DELETE"
        QStringList path;               // segments after the base address; each is percent-encoded
        std::optional<QByteArray> body; // JSON bytes; none means no body and no Content-Type
        std::chrono::milliseconds timeout{std::chrono::seconds(20)};
        // Cancelling aborts the request in flight (it then fails as timed out, a result its
        // caller discards). A token renewal under way is never cancelled: other requests may be
        // waiting on it; the request only stops before it would be sent.
        std::shared_ptr<Cancellation> cancel;
        // The stream lease's requests: they never wait for a connection behind the others (a
        // burst of line translations), which HttpNetwork holds to a few connections at a time.
        bool urgent = false;
    };

    // What one attempt brought back: the body bytes and the HTTP status (0 for a non-HTTP reply).
    struct RawReply
    {
        QByteArray body;
        qint64 status = 0;
    };

    // The time-outs of the operations built here. Tests shorten them.
    struct Timeouts
    {
        std::chrono::milliseconds me{std::chrono::seconds(20)};
        std::chrono::milliseconds grant{std::chrono::seconds(20)};
        std::chrono::milliseconds heartbeat{std::chrono::seconds(10)};
        std::chrono::milliseconds end{std::chrono::seconds(20)};
        std::chrono::milliseconds deletion{std::chrono::seconds(30)};
        std::chrono::milliseconds billing{std::chrono::seconds(20)};
        std::chrono::milliseconds exportData{std::chrono::seconds(30)};
        std::chrono::milliseconds profile{std::chrono::seconds(20)};
    };

    // `network` is shared by every copy; none makes a new one. `baseUrl` must be https, or http on
    // 127.0.0.1 / localhost: requests to any other address are refused without sending anything.
    BackendClient(QUrl baseUrl, TokenProvider token, QString deviceId,
                  std::shared_ptr<HttpNetwork> network = {});

    // A network manager for clients to share; deleted (later, safely) when the last client goes.
    [[nodiscard]] static std::shared_ptr<HttpNetwork> makeNetworkManager();

    // This installation's identifier, kept under "deviceID" in `settings`: read, or created as an
    // upper-case UUID text and stored on the first call. Shared by all accounts, never removed.
    [[nodiscard]] static QString deviceId(QSettings &settings);

    [[nodiscard]] static bool isAcceptableBaseUrl(const QUrl &url);
    // A billing page the backend hands out is opened in the browser only when it is https, or
    // http on 127.0.0.1 / localhost; anything else (file:, javascript:, our own daloro: links) could
    // make the browser or the desktop act for whoever controls the reply.
    [[nodiscard]] static bool isAcceptablePageUrl(const QUrl &url);
    // Only wss, or ws on 127.0.0.1 / localhost: the grant's temporary key travels over it.
    [[nodiscard]] static bool isAcceptableWebSocketUrl(const QUrl &url);
    // `base` with the segments appended: exactly one slash between, none added at the end, each
    // segment percent-encoded (so a "/" inside a segment stays inside it). No query.
    [[nodiscard]] static QUrl requestUrl(const QUrl &base, const QStringList &segments);
    // "v1/billing/portal" -> {"v1", "billing", "portal"}.
    [[nodiscard]] static QStringList pathSegments(QStringView path);

    [[nodiscard]] const QUrl &baseUrl() const { return m_baseUrl; }
    [[nodiscard]] const QString &deviceId() const { return m_deviceId; }
    [[nodiscard]] const Timeouts &timeouts() const { return m_timeouts; }
    [[nodiscard]] BackendClient withTimeouts(Timeouts timeouts) const;

    // One authorised attempt: token (renewed when `forceRefresh`), then the request. Fails with the
    // token source's failure (nothing sent) or "OFFLINE" for a transport failure; any HTTP status
    // is a success here.
    [[nodiscard]] QCoro::Task<Result<RawReply, BackendError>> perform(Request request,
                                                                      bool forceRefresh) const;

    // perform() with the 401 retry and the status rule: the body of a 2xx reply, or the
    // BackendError made from a failed reply.
    [[nodiscard]] QCoro::Task<Result<QByteArray, BackendError>> sendRaw(Request request) const;

    // sendRaw() and the envelope: the reply's "data" with its keys turned into camelCase. A reply
    // without a readable envelope fails with "BAD_RESPONSE" and the log line naming the path.
    [[nodiscard]] QCoro::Task<Result<QJsonValue, BackendError>> sendJson(Request request) const;

    // sendJson() decoded as T by `decode(data, path)`, which returns Result<T, QString>. A failed
    // decoding is logged (path and what was wrong; never the reply itself) and fails with
    // "BAD_RESPONSE".
    template<typename T, typename Decode>
    [[nodiscard]] QCoro::Task<Result<T, BackendError>> send(Request request, Decode decode) const
    {
        return sendTask<T>(*this, std::move(request), std::move(decode));
    }

    // GET "v1/me": the signed-in account. Cancelling `cancel` aborts the request in flight.
    [[nodiscard]] QCoro::Task<Result<AccountSnapshot, BackendError>>
    fetchAccountSnapshot(std::shared_ptr<Cancellation> cancel = nullptr) const;

    // POST "v1/billing/checkout" with {"offer": key}: the address of the offer's checkout page.
    // A reply whose "url" is missing, empty, relative or not an acceptable page (see
    // isAcceptablePageUrl) fails with "BAD_RESPONSE".
    [[nodiscard]] QCoro::Task<Result<QUrl, BackendError>> checkout(QString offerKey) const;
    // POST "v1/billing/portal" with {}: the address of the billing portal, read as above.
    [[nodiscard]] QCoro::Task<Result<QUrl, BackendError>> billingPortal() const;

    // GET "v1/me/export": the reply body exactly as it came (not an envelope; never decoded).
    [[nodiscard]] QCoro::Task<Result<QByteArray, BackendError>> exportData() const;

    // PATCH "v1/me/profile" with the profile's seven members at the top level (snake_case): the
    // profile as the backend stored it, which may differ from the one sent.
    [[nodiscard]] QCoro::Task<Result<UserProfile, BackendError>> updateProfile(UserProfile profile) const;

    // DELETE "v1/me": the backend deletes the signed-in account. Any 2xx reply is a success and its
    // body is not read; a refusal comes back as the BackendError of the reply.
    [[nodiscard]] QCoro::Task<Result<void, BackendError>> deleteAccount() const;

    // The speech-stream lease.
    QCoro::Task<Result<SpeechGrant, BackendError>> startStream(AudioSource source) override;
    QCoro::Task<Result<void, BackendError>> heartbeat(QString streamId) override;
    QCoro::Task<void> endStream(QString streamId) override;

private:
    template<typename T, typename Decode>
    static QCoro::Task<Result<T, BackendError>> sendTask(BackendClient self, Request request, Decode decode)
    {
        const QString path = request.path.join(u'/');
        auto sending = self.sendJson(std::move(request));
        auto data = co_await std::move(sending);
        if (!data)
            co_return fail(data.error());
        auto decoded = decode(data.value(), QString());
        if (!decoded) {
            logUnreadable(path, decoded.error());
            co_return fail(BackendError::badResponse());
        }
        co_return std::move(decoded).value();
    }

    static void logUnreadable(const QString &path, const QString &description);

    QUrl m_baseUrl;
    TokenProvider m_token;
    QString m_deviceId;
    std::shared_ptr<HttpNetwork> m_network;
    Timeouts m_timeouts;
};

} // namespace daloro
