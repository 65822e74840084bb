#pragma once

#include "common/Behaviour.h"
#include "common/Jwt.h"
#include "common/ScriptedReplies.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace daloro::emu {

// A local stand-in for the streaming speech service, on 127.0.0.1 only.
//
// Every connection must open with the start message (a JSON text frame whose "api_key" is a
// temporary speech key signed with the emulator secret, {"kind":"speech","stream_id":…,"exp":…});
// then binary frames of 16 kHz mono s16le audio, {"type":"keepalive"} text frames, and the empty
// text frame that ends the audio, answered with {"finished":true}. What else the service says is
// scripted per connection, and everything received is recorded with the time it arrived.
//
// Main thread only. A small TCP front accepts each connection first (and, over TLS, completes the
// TLS handshake), so that a handshake can be refused with an HTTP status before the WebSocket
// server sees it.
class SpeechEmulator final : public QObject
{
    Q_OBJECT
public:
    // When a scripted step runs, on its connection.
    enum class Trigger {
        afterHandshake, // right after the WebSocket handshake, before any frame arrived
        afterStart,     // right after the start message was accepted
        afterFrames,    // once `frames` audio frames have arrived on the connection in total
        onEnd,          // when the empty end-of-audio frame arrives (instead of the automatic finish)
        next,           // right after the step before it
    };
    enum class Action {
        reply, // send `message` as a text frame
        close, // close the WebSocket with `closeCode`
        drop,  // cut the TCP connection without a close frame
        stall, // stop reading from the connection (the client's writes back up)
        mute,  // say nothing more on this connection: no acknowledgements, no finished reply
        // stall, and send pings without end, as fast as the connection takes them (over TLS, as
        // fast as it takes their records): each asks the client for a pong that cannot leave
        floodPings,
    };
    struct Step
    {
        Trigger trigger = Trigger::next;
        int frames = 0;
        Action action = Action::reply;
        QJsonObject message;
        int closeCode = 1000;
    };

    // What arrived, in order.
    enum class FrameKind { start, audio, keepalive, end, other };
    struct Frame
    {
        int connection = 0;
        FrameKind kind = FrameKind::other;
        QByteArray data;
        // CLOCK_BOOTTIME, nanoseconds, as daloro::SystemClock reads it.
        qint64 receivedNs = 0;
    };
    struct Connection
    {
        QString path;
        QJsonObject start;            // the start message, once received
        QString streamId;             // from the key, once accepted
        std::optional<int> closeCode; // the close code the client sent, once closed
        bool open = false;
        // Bytes handed to the system on this connection since the handshake (TLS records, over
        // TLS): what the client could have been made to take.
        qint64 bytesSent = 0;
    };
    enum class Scheme { ws, wss };

    explicit SpeechEmulator(QByteArray jwtSecret = QByteArray(kDefaultJwtSecret), QObject *parent = nullptr);
    ~SpeechEmulator() override;

    // Listens on 127.0.0.1 (port 0: a free port chosen by the system), once. Over TLS it serves a
    // fresh self-signed certificate (certificate()), which its clients must trust: for "localhost"
    // and 127.0.0.1, or for `certificateName` alone when given another.
    bool listen(quint16 port = 0, Scheme scheme = Scheme::ws,
                const QByteArray &certificateName = "localhost");
    [[nodiscard]] quint16 port() const;
    // ws://127.0.0.1:<port><path>, or wss://
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/transcribe-websocket")) const;
    // The certificate served over TLS; null over plain TCP.
    [[nodiscard]] QSslCertificate certificate() const { return m_certificate; }

    // Steps for the connection with this index (0 for the first accepted WebSocket).
    void script(int connection, QList<Step> steps);
    // The next `times` handshakes get `behaviour` instead of the upgrade: respond, stall and
    // trickle answer with that HTTP reply and close (counted in refusedHandshakes()), silence
    // reads the head and never answers, delay upgrades late. A handshake cannot be held or
    // answered without end.
    void scriptHandshakes(Behaviour behaviour, int times = 1);
    // Answers the next `count` handshakes with this HTTP status instead of upgrading.
    void refuseHandshakes(int status, int count = 1);
    // Answers the next handshake (before any script of scriptHandshakes) with the raw bytes `head`
    // and then `filler` again and again, as fast as the client takes them, as a broken or hostile
    // service would: a status line or a header that never ends, say. With an empty `filler` only
    // `head` goes out and the connection stays open. Nothing more is read from the client.
    // `written` (if any) counts the bytes handed to the system (TLS records, over TLS) and notes
    // when the client closed the connection.
    void scriptRawHandshake(QByteArray head, QByteArray filler,
                            std::shared_ptr<EndlessBody> written = nullptr);
    // Connection `connection`, stalled by a step, reads again what the client sent meanwhile and
    // what follows.
    void readAgain(int connection);
    // The size of the system's receive buffer of connection `connection` (-1 when unknown): the
    // most it holds of what the client sent and the emulator has not read. A stall fixes it.
    [[nodiscard]] qint64 receiveBufferBytes(int connection) const;
    // Whether the end-of-audio frame gets the finished reply when no step handles it (default yes).
    void setAnswerEnd(bool answer) { m_answerEnd = answer; }
    // Every this many audio frames the service acknowledges with an empty token list, as the real
    // one reports its progress (default 5; 0 never).
    void setAcknowledgeEvery(int frames) { m_acknowledgeEvery = frames; }
    // Accepts only keys whose stream id this check approves (default: any correctly signed key).
    void setStreamCheck(std::function<bool(const QString &)> check) { m_streamCheck = std::move(check); }
    // One line of what the voice replies say, with the speaker label its tokens carry, if any.
    struct VoiceLine
    {
        QString text;
        std::optional<QString> speaker;
        bool operator==(const VoiceLine &) const = default;
    };
    // Answers each stretch of voiced audio with the next line of `lines` as a finished line, as a
    // real service would after an utterance, starting again at the first after the last. The lines
    // are taken in turn across every connection, so that two streams (the meeting and the
    // microphone) and a reconnection go on through the script rather than repeat its start. No
    // lines: voiced audio gets no replies.
    void setVoiceScript(QList<VoiceLine> lines);
    // Every utterance answered with the same `text`, without a speaker label.
    void setVoiceReplies(const QString &text) { setVoiceScript({VoiceLine{text, std::nullopt}}); }

    // The lines of a script file: UTF-8, one utterance per line; "[label] text" gives the line a
    // speaker label; blank lines and lines starting with "#" are skipped. A file without one line,
    // or with a label that is empty or not closed, is refused with one line saying where.
    struct ParsedScript
    {
        QList<VoiceLine> lines;
        QString error; // empty when the script was read
    };
    [[nodiscard]] static ParsedScript parseVoiceScript(const QByteArray &text);
    // Script files are read up to this size.
    static constexpr qint64 kMaxScriptBytes = 256 * 1024;

    [[nodiscard]] const std::vector<Frame> &frames() const { return m_frames; }
    [[nodiscard]] std::vector<Frame> frames(int connection, FrameKind kind) const;
    [[nodiscard]] const std::vector<Connection> &connections() const { return m_connections; }
    [[nodiscard]] int openConnections() const;
    [[nodiscard]] int refusedHandshakes() const { return m_refused; }

    // Convenience builders for scripts.
    static QJsonObject tokens(const QList<QJsonObject> &tokens, bool finished = false);
    static QJsonObject token(const QString &text, bool isFinal, std::optional<qint64> startMs = {},
                             std::optional<qint64> endMs = {}, std::optional<QString> speaker = {});
    static QJsonObject error(const QJsonValue &code, const QString &message);

Q_SIGNALS:
    void frameReceived(int connection);
    void connectionClosed(int connection);

private:
    struct Live
    {
        QPointer<QWebSocket> socket;
        // The socket under it, as the front accepted it (a QSslSocket over TLS).
        QPointer<QTcpSocket> transport;
        bool started = false;
        bool muted = false;
        int audioFrames = 0;
        QList<Step> steps;
        // Voice replies: the current voiced stretch, in frames since the stream start.
        int voicedFrom = -1;
        int voicedFrames = 0;
        int quietFrames = 0;
        // The line of the utterance under way, taken when it started to count.
        qsizetype voiceLine = -1;
    };

    struct RawHandshake
    {
        QByteArray head;
        QByteArray filler;
        std::shared_ptr<EndlessBody> written;
    };

    void acceptTcp();
    void handshake(QTcpSocket *tcp, const QByteArray &head);
    void answerRaw(QTcpSocket *tcp, const RawHandshake &raw);
    void acceptWebSocket();
    void onText(int index, const QString &text);
    void onBinary(int index, const QByteArray &bytes);
    void record(int index, FrameKind kind, const QByteArray &data);
    void runSteps(int index, Trigger trigger);
    void perform(int index, const Step &step);
    void voice(int index, const QByteArray &bytes);
    void send(int index, const QJsonObject &message);

    QByteArray m_secret;
    QTcpServer *m_front = nullptr;
    QSslCertificate m_certificate;
    QWebSocketServer *m_server = nullptr;
    // The sockets the front handed to the WebSocket server, by the client's port, until upgraded.
    QHash<quint16, QPointer<QTcpSocket>> m_handedOver;
    std::deque<RawHandshake> m_rawHandshakes;
    RequestScripts m_handshakes;
    int m_refused = 0;
    bool m_answerEnd = true;
    int m_acknowledgeEvery = 5;
    std::function<bool(const QString &)> m_streamCheck;
    QList<VoiceLine> m_voiceLines;
    // The line the next utterance says.
    qsizetype m_nextVoiceLine = 0;
    QHash<int, QList<Step>> m_scripts;
    std::vector<Frame> m_frames;
    std::vector<Connection> m_connections;
    std::vector<Live> m_live;
};

} // namespace daloro::emu
