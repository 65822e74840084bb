#pragma once

#include "core/Clock.h"
#include "core/Result.h"
#include "speech/WebSocketError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <optional>

namespace daloro {

// The WebSocket of one speech stream: opens the socket, sends the start message as its first
// text frame, sends audio as binary frames and other frames on request, hands every received
// message to its owner as bytes, reports the loss of the socket, and keeps the two times the
// recogniser's keepalive and stall checks read.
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
    // encrypted and those encrypted and waiting.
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

    void watch(QWebSocket *socket);
    bool watchTransport(QWebSocket *socket);
    bool backlogHolds(QWebSocket *socket);
    void handleLoss(QWebSocket *socket, const WebSocketError &error);
    void discard(QWebSocket *socket);
    QCoro::Task<bool> waitWritten(QPointer<QWebSocket> socket);
    void noteSend(QWebSocket *socket, bool ok, const QString &why);

    const Clock &m_clock;
    QUrl m_url;
    QString m_initialMessage;
    std::chrono::milliseconds m_handshakeTimeout = kHandshakeTimeout;
    QList<QSslCertificate> m_trustedCertificates;
    QPointer<QWebSocket> m_socket;
    Phase m_phase = Phase::connecting;
    std::optional<WebSocketError> m_connectError;
    Clock::Duration m_lastAudioSent;
    std::optional<Clock::Duration> m_unansweredSince;
    bool m_sendFailing = false;
    // Audio frames written to a socket and not yet gone from it.
    int m_audioInFlight = 0;
};

} // namespace daloro
