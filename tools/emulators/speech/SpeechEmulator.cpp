#include "speech/SpeechEmulator.h"

#include "common/SelfSignedCertificate.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>
#include <time.h>

namespace daloro::emu {

namespace {

// CLOCK_BOOTTIME never steps back when the wall clock is set, and it goes on counting while the
// machine is suspended.
qint64 bootNs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Voice replies: a frame is voiced above this RMS (about -36 dBFS), an utterance needs this many
// voiced frames and ends after this many quiet ones, or when it grows this long.
constexpr double kVoicedRms = 500.0;
constexpr int kMinVoicedFrames = 5;
// Counted in a row, since a voiced frame sets the count back to 0: six frames are 600 ms of quiet.
constexpr int kEndQuietFrames = 6;
constexpr int kMaxUtteranceFrames = 100;
// Utterances are timed by counting frames, not samples, so the reported times fit only a client
// that sends 100 ms per binary frame: 1600 samples, or 3200 bytes, at 16 kHz mono s16.
constexpr int kFrameMs = 100;

// A handshake head longer than this is cut off.
constexpr qint64 kMaxHandshakeHead = 16 * 1024;

// A ping flood, or a handshake answer without end, keeps this much waiting in the socket; each
// ping carries the most a control frame may.
constexpr qint64 kFloodWaiting = 256 * 1024;
constexpr qsizetype kMaxControlPayload = 125;

// Bytes written to `socket` that it has not handed to the system yet: over TLS both those still to
// be encrypted and the encrypted records.
qint64 waitingIn(const QTcpSocket *socket)
{
    const auto *tls = qobject_cast<const QSslSocket *>(socket);
    return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// Calls `wrote` with each count of bytes `socket` hands to the system (encrypted, over TLS: a
// QSslSocket's own bytesWritten tells only that bytes were encrypted into its buffer).
template<typename Wrote> void onHandedOver(QTcpSocket *socket, QObject *context, Wrote wrote)
{
    // The connection ends when `context` is destroyed, so whatever `wrote` captures must live at
    // least as long as `context`.
    if (auto *tls = qobject_cast<QSslSocket *>(socket))
        QObject::connect(tls, &QSslSocket::encryptedBytesWritten, context, wrote);
    else
        QObject::connect(socket, &QTcpSocket::bytesWritten, context, wrote);
}

} // namespace

// The WebSocket server never listens by itself and stays in NonSecureMode even for wss: it is
// given sockets on which the front has already completed TLS.
SpeechEmulator::SpeechEmulator(QByteArray jwtSecret, QObject *parent)
    : QObject(parent)
    , m_secret(std::move(jwtSecret))
    , m_server(new QWebSocketServer(QStringLiteral("daloro-speech-emulator"), QWebSocketServer::NonSecureMode,
                                    this))
{
    m_server->setMaxPendingConnections(64);
    connect(m_server, &QWebSocketServer::newConnection, this, &SpeechEmulator::acceptWebSocket);
}

SpeechEmulator::~SpeechEmulator()
{
    // The sockets are cut here, while m_connections and m_live still exist, because a disconnected
    // signal raised by abort() runs a handler that indexes them. As children of the emulator, the
    // sockets are deleted later, by the QObject destructor.
    for (auto &live : m_live) {
        if (live.socket)
            live.socket->abort();
    }
}

// m_front is set before the port is bound, so after a failed bind a further call returns false as
// well. A failed certificate leaves it null, and listen can be called again.
bool SpeechEmulator::listen(quint16 port, Scheme scheme, const QByteArray &certificateName)
{
    if (m_front)
        return false;
    if (scheme == Scheme::wss) {
        const auto identity = makeSelfSignedCertificate(certificateName);
        if (!identity)
            return false;
        auto *server = new QSslServer(this);
        server->setSslConfiguration(serverTlsConfiguration(*identity));
        // Besides being handed to callers, this tells url() that the scheme is wss.
        m_certificate = identity->certificate;
        m_front = server;
    } else {
        m_front = new QTcpServer(this);
    }
    // A TLS connection becomes pending once its handshake is done, a plain one at once.
    connect(m_front, &QTcpServer::pendingConnectionAvailable, this, &SpeechEmulator::acceptTcp);
    return m_front->listen(QHostAddress::LocalHost, port);
}

quint16 SpeechEmulator::port() const
{
    // Before listen() there is no front, and the port is 0.
    return m_front ? m_front->serverPort() : 0;
}

QUrl SpeechEmulator::url(const QString &path) const
{
    QUrl u;
    u.setScheme(m_certificate.isNull() ? QStringLiteral("ws") : QStringLiteral("wss"));
    // The host is the address whatever name the certificate was made for, so a certificate for
    // another name does not match this URL by itself.
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(port());
    u.setPath(path);
    return u;
}

void SpeechEmulator::script(int connection, QList<Step> steps)
{
    // Replaces earlier steps for the same index. acceptWebSocket copies the list when it accepts
    // that connection, so a call after that changes nothing for it. Indexes count upgraded
    // WebSockets; a refused handshake uses none.
    m_scripts.insert(connection, std::move(steps));
}

void SpeechEmulator::scriptHandshakes(Behaviour behaviour, int times)
{
    m_handshakes.add(QString(), std::move(behaviour), times);
}

void SpeechEmulator::refuseHandshakes(int status, int count)
{
    scriptHandshakes(Behaviour::respond(status, QByteArrayLiteral("{\"error\":\"refused\"}")), count);
}

void SpeechEmulator::scriptRawHandshake(QByteArray head, QByteArray filler,
                                        std::shared_ptr<EndlessBody> written)
{
    m_rawHandshakes.push_back(RawHandshake{std::move(head), std::move(filler), std::move(written)});
}

void SpeechEmulator::readAgain(int connection)
{
    // For Qt a read buffer size of 0 means no limit, which undoes the size of 1 set by a stall or
    // a ping flood. An unknown index or a socket already deleted is ignored.
    if (connection >= 0 && size_t(connection) < m_live.size() && m_live[size_t(connection)].socket)
        m_live[size_t(connection)].socket->setReadBufferSize(0);
}

qint64 SpeechEmulator::receiveBufferBytes(int connection) const
{
    if (connection < 0 || size_t(connection) >= m_live.size() || !m_live[size_t(connection)].transport)
        return -1;
    return m_live[size_t(connection)]
        .transport->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption)
        .toLongLong();
}

std::vector<SpeechEmulator::Frame> SpeechEmulator::frames(int connection, FrameKind kind) const
{
    std::vector<Frame> out;
    for (const auto &f : m_frames) {
        if (f.connection == connection && f.kind == kind)
            out.push_back(f);
    }
    return out;
}

int SpeechEmulator::openConnections() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c.open ? 1 : 0;
    return n;
}

QJsonObject SpeechEmulator::tokens(const QList<QJsonObject> &list, bool finished)
{
    QJsonArray array;
    for (const auto &t : list)
        array.append(t);
    QJsonObject o{{QStringLiteral("tokens"), array}};
    // The key is left out rather than sent as false, so an ordinary token message carries "tokens"
    // alone.
    if (finished)
        o.insert(QStringLiteral("finished"), true);
    return o;
}

QJsonObject SpeechEmulator::token(const QString &text, bool isFinal, std::optional<qint64> startMs,
                                  std::optional<qint64> endMs, std::optional<QString> speaker)
{
    QJsonObject t{{QStringLiteral("text"), text}, {QStringLiteral("is_final"), isFinal}};
    // Values that were not given leave no key at all, so the client sees a missing field and not a
    // null.
    if (startMs)
        t.insert(QStringLiteral("start_ms"), *startMs);
    if (endMs)
        t.insert(QStringLiteral("end_ms"), *endMs);
    if (speaker)
        t.insert(QStringLiteral("speaker"), *speaker);
    return t;
}

QJsonObject SpeechEmulator::error(const QJsonValue &code, const QString &message)
{
    return QJsonObject{{QStringLiteral("error_code"), code}, {QStringLiteral("error_message"), message}};
}

void SpeechEmulator::acceptTcp()
{
    while (QTcpSocket *tcp = m_front->nextPendingConnection()) {
        // The choice is made as the socket is accepted: with no handshake script waiting it is
        // handed on at once, and a script added later does not reach it. The socket is noted in
        // m_handedOver before handleConnection, because the upgrade may complete inside that call
        // and acceptWebSocket looks the socket up there.
        if (m_handshakes.isEmpty() && m_rawHandshakes.empty()) {
            m_handedOver.insert(tcp->peerPort(), tcp);
            m_server->handleConnection(tcp);
            continue;
        }
        // The request head says which script applies. It is only peeked at, so that a handshake
        // that is then upgraded reaches the WebSocket server whole (handleConnection reads what is
        // already buffered).
        connect(tcp, &QTcpSocket::readyRead, this, [this, tcp] {
            // Peeking leaves the bytes in place, so each readyRead sees the head from its first
            // byte, however many pieces it came in.
            const QByteArray head = tcp->peek(kMaxHandshakeHead);
            if (head.contains("\r\n\r\n")) {
                // Disconnected first, so that later bytes on this socket cannot start handshake()
                // a second time.
                QObject::disconnect(tcp, &QTcpSocket::readyRead, this, nullptr);
                handshake(tcp, head);
            } else if (head.size() >= kMaxHandshakeHead) {
                tcp->abort();
            }
        });
    }
}

// Chooses the answer once the whole head is there: a raw handshake first, then a scripted
// behaviour for the path, and otherwise the normal upgrade. The last case does happen, since an
// earlier connection may have used up the script this one was waiting for.
void SpeechEmulator::handshake(QTcpSocket *tcp, const QByteArray &head)
{
    if (!m_rawHandshakes.empty()) {
        const RawHandshake raw = m_rawHandshakes.front();
        m_rawHandshakes.pop_front();
        answerRaw(tcp, raw);
        return;
    }
    // "GET /path?query HTTP/1.1"
    const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
    // For "/transcribe-websocket?x=1" the index is 21, and the first 21 characters are the path.
    // Without a query it is -1 and the whole target is the path. A request line without a second
    // word gives an empty target.
    const qsizetype query = target.indexOf('?');
    const QString path = QString::fromUtf8(query < 0 ? target : target.first(query));
    const std::optional<Behaviour> scripted = m_handshakes.take(path);
    if (!scripted) {
        m_handedOver.insert(tcp->peerPort(), tcp);
        m_server->handleConnection(tcp);
        return;
    }
    switch (scripted->kind) {
    case Behaviour::Kind::silence:
        return; // the socket stays with the front, open and unanswered
    case Behaviour::Kind::delay:
        // With the socket as the timer's context, nothing runs if it is deleted before the delay
        // is over. The head was only peeked at, so the WebSocket server still finds it in the
        // buffer.
        QTimer::singleShot(scripted->delay, tcp, [this, tcp] {
            m_handedOver.insert(tcp->peerPort(), tcp);
            m_server->handleConnection(tcp);
        });
        return;
    case Behaviour::Kind::respond:
    case Behaviour::Kind::stall:
    case Behaviour::Kind::trickle: {
        // The response is captured by value because the answer may run from a timer, after
        // `scripted` is gone.
        const auto answer = [this, tcp, response = scripted->response()] {
            ++m_refused;
            tcp->readAll();
            // This socket never reaches the WebSocket server. As a child of the front it would
            // otherwise stay until the front is destroyed. The connection is made before the
            // write, so that a disconnect during it is not missed.
            connect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
            writeHttpResponse(tcp, response, true);
        };
        if (scripted->delay.count() > 0)
            QTimer::singleShot(scripted->delay, tcp, answer);
        else
            answer();
        return;
    }
    case Behaviour::Kind::hold:
    case Behaviour::Kind::holdReply:
    case Behaviour::Kind::endless:
    case Behaviour::Kind::endlessHead:
        qWarning("speech emulator: a handshake cannot be held or answered without end; upgrading it");
        m_handedOver.insert(tcp->peerPort(), tcp);
        m_server->handleConnection(tcp);
        return;
    }
}

// Takes the socket over for good: no WebSocket is made of it, so it gets no connection index and
// is not counted in m_refused.
void SpeechEmulator::answerRaw(QTcpSocket *tcp, const RawHandshake &raw)
{
    tcp->readAll();
    // With room for a single byte Qt soon stops reading, and what the client sends on stays in the
    // system's buffers.
    tcp->setReadBufferSize(1);
    // Keeps up to kFloodWaiting bytes queued, so memory stays bounded while the client always has
    // more to read. A filler of 1024 bytes is written 256 times to fill an empty queue. An empty
    // filler must skip the loop, since writing nothing would never raise the count; the state
    // check ends it in the same way once the socket is no longer connected.
    const auto topUp = [tcp, filler = raw.filler] {
        while (!filler.isEmpty() && tcp->state() == QAbstractSocket::ConnectedState &&
               waitingIn(tcp) < kFloodWaiting)
            tcp->write(filler);
    };
    onHandedOver(tcp, tcp, [written = raw.written, topUp](qint64 bytes) {
        if (written)
            written->written += bytes;
        topUp();
    });
    // May run twice for one socket, once for the error and once for the disconnect; the second run
    // sets the same flag and asks for the same deletion.
    const auto gone = [tcp, written = raw.written] {
        if (written)
            written->closed = true;
        tcp->deleteLater();
    };
    connect(tcp, &QTcpSocket::disconnected, tcp, gone);
    connect(tcp, &QTcpSocket::errorOccurred, tcp, gone);
    tcp->write(raw.head);
    topUp();
}

void SpeechEmulator::acceptWebSocket()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The index is the position in both vectors, so each accepted socket must add one entry to
        // each, and entries are kept after a close. Removing one would shift the others away from
        // the index their handlers captured.
        const int index = int(m_connections.size());
        Connection c;
        c.path = socket->requestUrl().path();
        c.open = true;
        m_connections.push_back(c);
        Live live;
        live.socket = socket;
        // The WebSocket and the TCP socket under it have the same peer port, which is how they are
        // paired again. If none is found the transport is null: bytesSent stays 0 and
        // receiveBufferBytes gives -1.
        live.transport = m_handedOver.take(socket->peerPort());
        live.steps = m_scripts.value(index);
        m_live.push_back(live);
        if (live.transport) {
            onHandedOver(live.transport, this,
                         [this, index](qint64 bytes) { m_connections[size_t(index)].bytesSent += bytes; });
        }
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, index](const QString &text) { onText(index, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index](const QByteArray &bytes) { onBinary(index, bytes); });
        connect(socket, &QWebSocket::disconnected, this, [this, index, socket] {
            auto &conn = m_connections[size_t(index)];
            // The end of a connection is reported once, even if the signal comes again.
            if (!conn.open)
                return;
            conn.open = false;
            conn.closeCode = int(socket->closeCode());
            socket->deleteLater();
            Q_EMIT connectionClosed(index);
        });
        // Comes last, because a first step may already send, close or drop: both entries and the
        // handlers must be in place by then.
        runSteps(index, Trigger::afterHandshake);
    }
}

void SpeechEmulator::record(int index, FrameKind kind, const QByteArray &data)
{
    // Slots connected directly to frameReceived run inside this call, before the frame is
    // answered. The time is taken when the frame is handled here, not when its bytes reached the
    // system.
    m_frames.push_back(Frame{index, kind, data, bootNs()});
    Q_EMIT frameReceived(index);
}

void SpeechEmulator::send(int index, const QJsonObject &message)
{
    auto &live = m_live[size_t(index)];
    // Every JSON message goes out through here, so a muted connection loses acknowledgements,
    // errors, voice lines and later scripted replies alike. Closes and pings do not pass through
    // it and still go out.
    if (live.socket && !live.muted)
        live.socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Until a start message is accepted, any text frame is treated as one. After that an empty frame
// means the end of the audio, and the rest is recorded as keepalive or other. `live` and `conn`
// are references held across signals and sends, so no connection may be added meanwhile: a
// push_back can move the elements.
void SpeechEmulator::onText(int index, const QString &text)
{
    auto &live = m_live[size_t(index)];
    auto &conn = m_connections[size_t(index)];
    if (!live.started) {
        record(index, FrameKind::start, text.toUtf8());
        const auto doc = QJsonDocument::fromJson(text.toUtf8());
        const auto start = doc.object();
        const auto claims = verifyJwt(start.value(QStringLiteral("api_key")).toString().toUtf8(), m_secret,
                                      QDateTime::currentSecsSinceEpoch());
        const QString streamId = claims ? claims->value(QStringLiteral("stream_id")).toString() : QString();
        // The key needs verified claims, the kind "speech" and a stream id that is not empty;
        // m_streamCheck is asked last, and only if one is set.
        const bool keyOk = claims &&
                           claims->value(QStringLiteral("kind")).toString() == QLatin1String("speech") &&
                           !streamId.isEmpty() && (!m_streamCheck || m_streamCheck(streamId));
        if (!keyOk) {
            // The error is sent before the close, so the client can read the reason ahead of the
            // close frame.
            send(index, error(401, QStringLiteral("Invalid API key.")));
            live.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
            return;
        }
        // The numbers must be JSON numbers: toInt() gives 0 for a missing value and also for the
        // string "16000", and both are refused.
        const bool formatOk =
            start.value(QStringLiteral("audio_format")).toString() == QLatin1String("pcm_s16le") &&
            start.value(QStringLiteral("sample_rate")).toInt() == 16000 &&
            start.value(QStringLiteral("num_channels")).toInt() == 1 &&
            !start.value(QStringLiteral("model")).toString().isEmpty();
        if (!formatOk) {
            send(index, error(400, QStringLiteral("Invalid start message.")));
            live.socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("bad request"));
            return;
        }
        live.started = true;
        // Kept only for an accepted start; a refused one is found in m_frames alone.
        conn.start = start;
        conn.streamId = streamId;
        runSteps(index, Trigger::afterStart);
        return;
    }
    if (text.isEmpty()) {
        record(index, FrameKind::end, {});
        // One onEnd step anywhere in the remaining list holds back the automatic finish, even if
        // it is not its turn. With the steps afterFrames 10 then onEnd, and an end frame after 4
        // audio frames, runSteps stops at the first step and nothing is sent.
        bool handled = false;
        for (const auto &step : live.steps)
            handled = handled || step.trigger == Trigger::onEnd;
        if (handled)
            runSteps(index, Trigger::onEnd);
        else if (m_answerEnd)
            send(index,
                 QJsonObject{{QStringLiteral("tokens"), QJsonArray()}, {QStringLiteral("finished"), true}});
        return;
    }
    // Text that is not JSON gives an empty object, so it has no type and is recorded as other.
    const auto doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.object().value(QStringLiteral("type")).toString() == QLatin1String("keepalive"))
        record(index, FrameKind::keepalive, text.toUtf8());
    else
        record(index, FrameKind::other, text.toUtf8());
}

void SpeechEmulator::onBinary(int index, const QByteArray &bytes)
{
    auto &live = m_live[size_t(index)];
    if (!live.started) {
        record(index, FrameKind::other, bytes);
        send(index, error(400, QStringLiteral("Audio before the start message.")));
        live.socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("bad request"));
        return;
    }
    record(index, FrameKind::audio, bytes);
    // Counted before voice() and runSteps(), which both expect the number to include this frame.
    ++live.audioFrames;
    if (!m_voiceLines.isEmpty())
        voice(index, bytes);
    // Worked out before runSteps(), which removes the step it runs. A frame that sets off a
    // scripted step gets no acknowledgement: with one every 5 frames and a step at frame 10, frame
    // 5 is acknowledged and frame 10 gets the step instead.
    const bool scripted = !live.steps.isEmpty() && live.steps.first().trigger == Trigger::afterFrames &&
                          live.audioFrames >= live.steps.first().frames;
    runSteps(index, Trigger::afterFrames);
    if (!scripted && m_acknowledgeEvery > 0 && live.audioFrames % m_acknowledgeEvery == 0)
        send(index, QJsonObject{{QStringLiteral("tokens"), QJsonArray()}});
}

// Only the first remaining step is ever looked at, so steps run strictly in list order and one
// that is not due holds back those behind it. After a step has run the trigger becomes `next`,
// which lets its followers run in the same call. With afterFrames 3, next, afterFrames 8, the
// third audio frame runs two steps and the eighth runs the last.
void SpeechEmulator::runSteps(int index, Trigger trigger)
{
    auto &live = m_live[size_t(index)];
    while (!live.steps.isEmpty()) {
        const Step step = live.steps.first();
        bool due = false;
        switch (step.trigger) {
        case Trigger::afterHandshake:
            due = true; // every trigger comes after the handshake
            break;
        case Trigger::afterStart:
            due = trigger == Trigger::afterStart || trigger == Trigger::next;
            break;
        case Trigger::afterFrames:
            // Compares totals, so a step whose count was passed while an earlier step was waiting
            // is due at once.
            due = live.audioFrames >= step.frames;
            break;
        case Trigger::onEnd:
            // Not due on `next`: of two onEnd steps in a row, the second waits for another end
            // frame. Use `next` for what should follow the first directly.
            due = trigger == Trigger::onEnd;
            break;
        case Trigger::next:
            // As the first step of a script it has nothing to follow and runs right after the
            // handshake.
            due = true;
            break;
        }
        if (!due)
            return;
        // Copied and removed before it runs, so a call that comes back into runSteps() during
        // perform() begins with the step after it.
        live.steps.removeFirst();
        perform(index, step);
        trigger = Trigger::next;
        if (!live.socket)
            return;
    }
}

void SpeechEmulator::perform(int index, const Step &step)
{
    auto &live = m_live[size_t(index)];
    if (!live.socket)
        return;
    switch (step.action) {
    case Action::reply:
        send(index, step.message);
        break;
    case Action::close:
        live.socket->close(QWebSocketProtocol::CloseCode(step.closeCode));
        break;
    case Action::drop:
        // What the service wrote before the drop (a reply to an earlier frame read in the same
        // batch) reaches the client first, as a server's earlier writes would; then the cut.
        live.socket->flush();
        live.socket->abort();
        break;
    case Action::mute:
        live.muted = true;
        break;
    case Action::stall:
        // A tiny read buffer: Qt stops reading, the kernel buffers fill and the client's writes stall.
        live.socket->setReadBufferSize(1);
        // The system's buffer for the connection keeps its size from now on (Linux doubles what is
        // set), so that what it can still take is known (receiveBufferBytes).
        if (live.transport) {
            // Setting half of what was read keeps the size: 131072 is set as 65536, which Linux
            // doubles to 131072 again. Setting it at all also stops the system from resizing the
            // buffer.
            const QVariant size =
                live.transport->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption);
            live.transport->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, size.toInt() / 2);
        }
        break;
    case Action::floodPings: {
        live.socket->setReadBufferSize(1);
        // A few pings wait in the socket at any time: as fast as the client reads them.
        QWebSocket *socket = live.socket;
        const QPointer<QTcpSocket> transport = live.transport;
        // Without a known transport the WebSocket's own count is used. Over plain TCP a ping takes
        // 127 bytes, 2 of header and 125 of payload, so filling an empty queue takes about 2065
        // pings; each later bytesWritten tops it up.
        const auto topUp = [socket, transport] {
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   (transport ? waitingIn(transport) : socket->bytesToWrite()) < kFloodWaiting)
                socket->ping(QByteArray(kMaxControlPayload, 'p'));
        };
        connect(socket, &QWebSocket::bytesWritten, socket, topUp);
        topUp();
        break;
    }
    }
}

void SpeechEmulator::setVoiceScript(QList<VoiceLine> lines)
{
    m_voiceLines = std::move(lines);
    m_nextVoiceLine = 0;
    // A line number from the old script may lie outside the new one. An utterance that had already
    // taken its line therefore ends without a final reply, while one still below kMinVoicedFrames
    // takes its line from the new script.
    for (Live &live : m_live)
        live.voiceLine = -1;
}

// Gives either lines or an error, never both: a bad row clears the lines read before it. Row
// numbers in errors start at 1 and count blank and comment rows too.
SpeechEmulator::ParsedScript SpeechEmulator::parseVoiceScript(const QByteArray &text)
{
    ParsedScript parsed;
    const QList<QByteArray> rows = text.split('\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString row = QString::fromUtf8(rows[i]).trimmed();
        if (row.isEmpty() || row.startsWith(u'#'))
            continue;
        VoiceLine line{row, std::nullopt};
        if (row.startsWith(u'[')) {
            // In "[A] Hello" the bracket closes at 2, so the label is the one character after "["
            // and the text is what follows "]", trimmed. Without a "]" the label stays empty and
            // the row is refused.
            const qsizetype close = row.indexOf(u']');
            const QString label = close < 0 ? QString() : row.mid(1, close - 1).trimmed();
            if (label.isEmpty()) {
                parsed.error =
                    QStringLiteral("line %1: a speaker label needs a name and a closing \"]\"").arg(i + 1);
                parsed.lines.clear();
                return parsed;
            }
            line = VoiceLine{row.mid(close + 1).trimmed(), label};
        }
        // Only a labelled row can get here without text, as blank rows were skipped above.
        if (line.text.isEmpty()) {
            parsed.error = QStringLiteral("line %1: no text after the speaker label").arg(i + 1);
            parsed.lines.clear();
            return parsed;
        }
        parsed.lines.append(line);
    }
    if (parsed.lines.isEmpty())
        parsed.error = QStringLiteral("the script has no lines");
    return parsed;
}

// Follows one utterance per connection, frame by frame. It needs at least one voice line, which
// onBinary checks: the line number is taken modulo their count.
void SpeechEmulator::voice(int index, const QByteArray &bytes)
{
    auto &live = m_live[size_t(index)];
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
    // An odd last byte is ignored, and a frame without samples counts as quiet.
    const qsizetype n = bytes.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(samples[i]) * samples[i];
    const bool voiced = n > 0 && std::sqrt(sum / double(n)) > kVoicedRms;
    // Zero-based, as onBinary has already counted this frame: the first one starts at 0 ms.
    const int frame = live.audioFrames - 1;
    const auto lineToken = [this, &live](bool isFinal, std::optional<qint64> startMs,
                                         std::optional<qint64> endMs) {
        const VoiceLine &line = m_voiceLines[live.voiceLine];
        return token(line.text, isFinal, startMs, endMs, line.speaker);
    };
    if (voiced) {
        if (live.voicedFrom < 0)
            live.voicedFrom = frame;
        ++live.voicedFrames;
        live.quietFrames = 0;
        // Equality makes this happen once per utterance. Voiced frames are counted in total, so
        // short pauses between them do not start the count again. The reply is not final and has a
        // start but no end yet.
        if (live.voicedFrames == kMinVoicedFrames) {
            // An utterance: it takes the script's next line.
            live.voiceLine = m_nextVoiceLine;
            m_nextVoiceLine = (m_nextVoiceLine + 1) % m_voiceLines.size();
            send(index, tokens({lineToken(false, qint64(live.voicedFrom) * kFrameMs, std::nullopt)}));
        }
    } else if (live.voicedFrom >= 0) {
        ++live.quietFrames;
    }
    // A pause of six frames ends the utterance, and so does a length of 100 frames, pauses
    // included, even while the voice goes on.
    const bool ended = live.voicedFrom >= 0 && (live.quietFrames >= kEndQuietFrames ||
                                                frame - live.voicedFrom + 1 >= kMaxUtteranceFrames);
    if (!ended)
        return;
    // A noise of fewer than five voiced frames ends here without a reply, and it has used up no
    // line.
    if (live.voicedFrames >= kMinVoicedFrames && live.voiceLine >= 0 &&
        live.voiceLine < m_voiceLines.size()) {
        const qint64 start = qint64(live.voicedFrom) * kFrameMs;
        // The quiet tail is not part of the utterance. With voice in frames 10 to 19 and quiet in
        // 20 to 25, it ends at frame 25 with 6 quiet frames: start is 1000 ms and end is (26 - 6)
        // * 100 = 2000 ms.
        const qint64 end = qint64(frame + 1 - live.quietFrames) * kFrameMs;
        send(index, tokens({lineToken(true, start, end), token(QStringLiteral("<end>"), true)}));
    }
    // All four are reset together, so the next voiced frame opens a new utterance. Speech that
    // goes on past the length limit takes another line after five more voiced frames.
    live.voicedFrom = -1;
    live.voicedFrames = 0;
    live.quietFrames = 0;
    live.voiceLine = -1;
}

} // namespace daloro::emu
