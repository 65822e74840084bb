#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "net/ProxyEnvironment.h"
#include "speech/WebSocketError.h"
#include "speech/WebSocketFrames.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace daloro {

class ConnectionRace;
class HostResolver;

// The WebSocket of one speech stream: opens the socket, sends the start message as its first
// text frame, sends audio as binary frames and other frames on request, hands every received
// message to its owner as bytes, reports the loss of the socket, and keeps the two times the
// recogniser's keepalive and stall checks read.
//
// The connection is the program's own, as every request's is: it goes through the proxy that the
// environment names (https_proxy, all_proxy, no_proxy) or else the desktop's settings, through an
// HTTP proxy's tunnel (whose answer is read within its bounds) or a SOCKS5 proxy, and never direct
// when the proxy set cannot be used; without a proxy the service's addresses are raced a quarter
// of a second apart (ConnectionRace). Over TLS the certificate is checked against the service's
// name, through a proxy too. The WebSocket itself (RFC 6455, client side) is spoken here
// (WebSocketFrames): the answer to the upgrade is read within kMaxHandshakeBytes and its
// Sec-WebSocket-Accept checked, each frame's size is checked before any of it is kept, text is
// checked to be UTF-8, pings are answered, and a close is answered with the code it came with.
//
// Main thread only. One socket at a time: open() first closes what is there, and a socket that
// has been replaced or closed never reports anything again.
class WebSocketSession final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;
    // Bytes waiting to leave beyond this mean the peer makes us write faster than it reads (a
    // flood of pings, each answered by a pong): the connection counts as lost. Audio never comes
    // near it, since each frame is written out before the next is taken. Over TLS it counts the
    // encrypted bytes too. Looked at after every read, so that no more than this and the answers
    // to one read ever wait: pongs to the pings in it, at most three times as many bytes (an empty
    // ping takes 2, its pong 6 with the mask), and a read takes at most what the system's receive
    // buffer of the connection held.
    static constexpr qint64 kMaxBacklogBytes = 1024 * 1024;
    // The most the answer to the upgrade (its status line and headers) may take. A peer that sends
    // this much without ending the head fails the opening at once; until then the socket keeps no
    // more than this.
    static constexpr qint64 kMaxHandshakeBytes = 16 * 1024;
    static constexpr std::chrono::seconds kHandshakeTimeout{60};

    WebSocketSession(QUrl url, QString initialMessage, const Clock &clock, QObject *parent = nullptr);
    ~WebSocketSession() override;

    // The address and first frame of the next open(); a reconnection sets both from its grant.
    void setUrl(const QUrl &url) { m_url = url; }
    [[nodiscard]] QUrl url() const { return m_url; }
    void setInitialMessage(const QString &message) { m_initialMessage = message; }
    // Limit on opening the socket and sending the start message (kHandshakeTimeout unless shortened).
    void setHandshakeTimeout(std::chrono::milliseconds timeout) { m_handshakeTimeout = timeout; }
    // The proxy settings the next open() follows: the process's environment as it was when the
    // session was made, unless set; where it names no proxy, the desktop's settings decide.
    void setProxyEnvironment(ProxyEnvironment environment) { m_environment = std::move(environment); }
    // Looks the service's or the proxy's name up: the system's resolver unless set (tests give
    // names of their own).
    void setResolver(std::shared_ptr<const HostResolver> resolver);
    // Tests trust the certificate of a local service with this; nothing else calls it. Applies from
    // the next open().
    void addTrustedCertificates(const QList<QSslCertificate> &certificates)
    {
        m_trustedCertificates.append(certificates);
    }

    // Opens a new socket and sends the start message; completes once it has been written. On
    // failure no socket is left behind.
    QCoro::Task<Result<void, WebSocketError>> open();
    // Sends one audio frame and completes once it has left the process (or the socket is gone).
    // Without a socket the frame is dropped; the two times are updated all the same.
    QCoro::Task<> sendAudio(QByteArray bytes);
    // Sends a text frame and completes once it has been written. Never fails: a run of failures is
    // logged once.
    QCoro::Task<> send(QString text);
    // Closes the socket with the normal close code 1000.
    void close();

    // An open socket: the start message went out and nothing has closed or lost it since. A
    // socket still being opened does not count, so a teardown never waits on one for an answer.
    [[nodiscard]] bool hasSocket() const { return !m_socket.isNull() && m_phase == Phase::open; }
    // Time since audio was last handed to the socket (since the last open() at first); zero while
    // a frame is still waiting to leave.
    [[nodiscard]] Clock::Duration sinceLastAudio() const;
    // Time since the first audio sent after the last answer; zero when all is answered.
    [[nodiscard]] Clock::Duration unansweredFor() const;
    // The owner read a received message as a reply: the audio sent so far counts as answered. A
    // message the owner cannot read answers nothing, so a peer that sends only garbage is stalled.
    void noteAnswered() { m_unansweredSince.reset(); }
    // Bytes written to the socket and not yet gone from the process: over TLS those still to be
    // encrypted and those encrypted and waiting. Pongs count too: a peer that pings and reads
    // nothing makes them pile up, and past kMaxBacklogBytes the connection is lost.
    [[nodiscard]] qint64 backlogBytes() const;

Q_SIGNALS:
    // Every received message: binary as is, text as its UTF-8 bytes.
    void messageReceived(const QByteArray &bytes);
    // The current open socket failed or was closed by the peer; it is gone.
    void closed(const daloro::WebSocketError &error);
    // Internal wake-up of waiting operations: a socket connected, failed, wrote or went away.
    void socketEvent();

private:
    enum class Phase { connecting, open };

    QCoro::Task<std::optional<WebSocketError>> waitUntil(quint64 attempt, Clock::Duration deadline,
                                                         std::function<bool()> ready);
    void raceWon(ConnectionRace *race, QAbstractSocket *socket);
    void raceLost(ConnectionRace *race, QAbstractSocket::SocketError error, const QString &text);
    void dropRace();
    void upgrade(QAbstractSocket *socket);
    void receive(QAbstractSocket *socket);
    // Reads the answer to the upgrade once its head is whole; false while it is not.
    bool readHead(QAbstractSocket *socket);
    void readFrames(QAbstractSocket *socket);
    bool backlogHolds(QAbstractSocket *socket);
    // Ends the connection with a close frame of `code` (the service closed it, or broke the
    // protocol): the opening fails, or the open socket is lost, with `error`.
    void closeWith(QAbstractSocket *socket, int code, const WebSocketError &error);
    void handleLoss(QAbstractSocket *socket, const WebSocketError &error);
    void discard(QAbstractSocket *socket);
    // Lets a socket finish its closing handshake on its own, for kCloseGrace at the most.
    void retire(QAbstractSocket *socket);
    QCoro::Task<bool> waitWritten(QPointer<QAbstractSocket> socket);
    void noteSend(QAbstractSocket *socket, bool ok, const QString &why);
    bool write(QAbstractSocket *socket, WebSocketFrames::Opcode opcode, QByteArrayView payload);

    const Clock &m_clock;
    QUrl m_url;
    QString m_initialMessage;
    std::chrono::milliseconds m_handshakeTimeout = kHandshakeTimeout;
    QList<QSslCertificate> m_trustedCertificates;
    ProxyEnvironment m_environment;
    std::shared_ptr<const HostResolver> m_resolver;
    // The proxy of the connection being made (NoProxy for none), for its errors.
    QNetworkProxy m_proxy{QNetworkProxy::NoProxy};
    QPointer<ConnectionRace> m_race;
    QPointer<QAbstractSocket> m_socket;
    // Counts open() and close() calls: a wait of an open() that has been overtaken ends.
    quint64 m_attempt = 0;
    Phase m_phase = Phase::connecting;
    std::optional<WebSocketError> m_connectError;
    QByteArray m_key;
    // What has been read and not yet taken: the answer to the upgrade, then frames.
    QByteArray m_input;
    // Set once the upgrade has been answered.
    std::optional<WebSocketFrames::Reader> m_reader;
    Clock::Duration m_lastAudioSent;
    std::optional<Clock::Duration> m_unansweredSince;
    bool m_sendFailing = false;
    // Audio frames written to a socket and not yet gone from it.
    int m_audioInFlight = 0;
};

} // namespace daloro
