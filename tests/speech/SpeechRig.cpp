/*
 * Builds the numbered audio, signed tokens and two servers that recogniser tests run against. The
 * rig starts both emulators, points the backend at the speech URL and gives the client a fixed
 * token; makeTranscriber() then wires a recogniser to the rig's capture, keys and labeller and
 * records its signals in the rig's vectors. Audio enters through feed(), whose sample values carry
 * their own position, so a frame that arrives at the far end can be traced back to its index. The
 * hand-written WebSocket peer stands apart from the rig and keeps its own connections.
 */
#include "SpeechRig.h"

#include "common/Jwt.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/socket.h>

using namespace std::chrono_literals;

namespace daloro::test {

// Values run from 1 to 30000, so they fit a qint16 and none is a digital zero. Index 29999 gives
// 30000 and index 30000 starts again at 1, so positions are unambiguous only within 30000 samples.
// `count` must not be negative.
std::vector<qint16> numberedSamples(qint64 from, qint64 count)
{
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        samples[size_t(i)] = qint16(((from + i) % 30000) + 1);
    return samples;
}

float numberedValue(qint64 index)
{
    return float(((index % 30000) + 1)) / 32767.0f;
}

// Undoes the + 1 of numberedSamples() on the first sample alone: a frame that starts at index
// 31600 holds 1601 there and gives 1600. The frame needs at least two bytes.
qint64 firstIndexOfFrame(const QByteArray &frame)
{
    const auto *s = reinterpret_cast<const qint16 *>(frame.constData());
    return qint64(s[0]) - 1;
}

SonioxTimings shortTimings()
{
    using ms = std::chrono::milliseconds;
    SonioxTimings t;
    t.monitorPeriod = 50ms;
    t.keepaliveAfter = 150ms;
    t.stallAfter = 600ms;
    t.stallRecentAudio = 200ms;
    t.silenceReport = 200ms;
    t.finishWait = 1000ms;
    // The steps add up to 2400 ms, which is less than the 3000 ms of reconnectDeadline.
    t.backoff = {ms(0), ms(40), ms(80), ms(160), ms(320), ms(600), ms(1200)};
    t.reconnectDeadline = 3000ms;
    t.confirmWait = 1500ms;
    t.handshakeTimeout = 5000ms;
    t.heartbeatUnit = 10ms;
    return t;
}

QString emulatorToken()
{
    // Every call makes up a new subject, so two tokens stand for two different users; each expires
    // an hour from now.
    const QJsonObject claims{{QStringLiteral("sub"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("email"), QStringLiteral("speech@example.test")},
                             {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600}};
    return QString::fromLatin1(emu::signJwt(claims, QByteArray(emu::kDefaultJwtSecret)));
}

QString startMessage(const QString &streamId)
{
    const QJsonObject claims{{QStringLiteral("kind"), QStringLiteral("speech")},
                             {QStringLiteral("stream_id"), streamId},
                             {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 600}};
    const QJsonObject start{
        {QStringLiteral("api_key"), QString::fromLatin1(emu::signJwt(claims, emu::kDefaultJwtSecret))},
        {QStringLiteral("audio_format"), QStringLiteral("pcm_s16le")},
        {QStringLiteral("model"), QStringLiteral("stt-rt-preview")},
        {QStringLiteral("num_channels"), 1},
        {QStringLiteral("sample_rate"), 16000}};
    return QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact));
}

SpeechRig::SpeechRig()
{
    if (!backend.listen(0) || !speech.listen(0))
        qFatal("emulators cannot listen");
    backend.setWebSocketUrl(speech.url());
    // Heartbeats every 30 "seconds" of the shortened heartbeat unit: 300 ms.
    backend.setLease(300, 30);
    // One token serves the whole life of the client: the provider ignores its argument and returns
    // the same string each time.
    const QString token = emulatorToken();
    client = std::make_shared<BackendClient>(
        backend.baseUrl(), [token](bool) -> QCoro::Task<Result<QString, AuthError>> { co_return token; },
        QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));
    keys = std::make_shared<RecordingKeys>(client);
}

// The recogniser gets the address of the rig's capture and its slots write into the rig, so the
// rig must outlive it. A second recogniser shares the same capture, keys and vectors.
std::unique_ptr<SonioxTranscriber> SpeechRig::makeTranscriber(SonioxTimings timings, AudioSource source)
{
    SonioxTranscriber::Configuration configuration;
    configuration.keys = keys;
    configuration.language = MeetingLanguage::german;
    configuration.notes = QStringLiteral("Quarterly planning");
    configuration.timings = timings;
    configuration.clock = clock;
    configuration.connectivity = connectivity;
    keys->clock = clock;
    auto transcriber = std::make_unique<SonioxTranscriber>(source, &capture, configuration, labeler);
    QObject::connect(
        transcriber.get(), &SpeechEngine::liveTextChanged, transcriber.get(),
        [this](const QString &text, const std::optional<QString> &) { liveTexts.push_back(text); });
    QObject::connect(transcriber.get(), &SpeechEngine::lineFinished, transcriber.get(),
                     [this](const FinalUtterance &u) { finals.push_back(u); });
    QObject::connect(transcriber.get(), &SpeechEngine::failed, transcriber.get(),
                     [this](const SpeechEngineError &e) { errors.push_back(e); });
    QObject::connect(transcriber.get(), &SpeechEngine::reconnectingChanged, transcriber.get(),
                     [this](bool on) { reconnecting.push_back(on); });
    QObject::connect(transcriber.get(), &SpeechEngine::silentInputChanged, transcriber.get(),
                     [this](bool on) { silent.push_back(on); });
    return transcriber;
}

void SpeechRig::feed(qint64 count, qint64 bufferSize)
{
    // 2500 samples in buffers of 1000 go out as 1000, 1000 and 500. `bufferSize` must be positive,
    // or `count` never runs down. `fed` moves on even while the capture is not running and drops
    // the buffer, which leaves a gap in the numbers the recogniser sees.
    while (count > 0) {
        const qint64 n = std::min(count, bufferSize);
        capture.feed(numberedSamples(fed, n));
        fed += n;
        count -= n;
    }
}

RawWebSocketPeer::RawWebSocketPeer(bool deaf)
    : m_deaf(deaf)
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("the raw WebSocket peer cannot listen");
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { upgrade(socket); });
    });
}

QUrl RawWebSocketPeer::url() const
{
    QUrl url(QStringLiteral("ws://127.0.0.1/raw"));
    url.setPort(m_server.serverPort());
    return url;
}

void RawWebSocketPeer::shrinkReceiveBuffers()
{
    // Set on the listening socket, it is the size every accepted connection starts with, and so
    // the window it offers from its first segment on; the system raises 1 to its least.
    const int size = 1;
    if (setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
        qFatal("the raw WebSocket peer cannot shrink its receive buffers");
}

void RawWebSocketPeer::write(const QByteArray &bytes)
{
    // Entries stay in the list after a connection closes, which keeps upgraded() a running total;
    // the QPointer turns null once its socket is deleted.
    for (const auto &socket : m_upgraded)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->write(bytes);
}

// Lengths up to 125 fit the second byte; 126 and 127 there announce a length of two or eight
// bytes, highest byte first. So 300 becomes 126, 0x01, 0x2C. Nothing ties `length` to what is
// written afterwards.
QByteArray RawWebSocketPeer::header(quint8 opcode, quint64 length)
{
    QByteArray bytes;
    bytes.append(char(0x80 | opcode));
    if (length < 126) {
        bytes.append(char(length));
    } else if (length <= 0xFFFF) {
        bytes.append(char(126));
        bytes.append(char(length >> 8));
        bytes.append(char(length & 0xFF));
    } else {
        bytes.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.append(char((length >> shift) & 0xFF));
    }
    return bytes;
}

QByteArray RawWebSocketPeer::frame(quint8 opcode, const QByteArray &payload)
{
    return header(opcode, quint64(payload.size())) + payload;
}

void RawWebSocketPeer::upgrade(QTcpSocket *socket)
{
    if (socket->property("upgraded").toBool()) {
        // Whatever the client sends from here on (its start message, audio, pongs) is kept.
        m_received += socket->readAll();
        return;
    }
    if (!socket->canReadLine())
        return;
    QByteArray request;
    while (!request.endsWith("\r\n\r\n") && socket->canReadLine())
        request += socket->readLine();
    if (!request.endsWith("\r\n\r\n"))
        return;
    QByteArray key;
    // Only the comparison is in lower case: the key itself is case-sensitive and is cut from the
    // untouched line. trimmed() also removes the '\r' that splitting at '\n' leaves.
    for (const QByteArray &line : request.split('\n'))
        if (line.toLower().startsWith("sec-websocket-key:"))
            key = line.mid(int(qstrlen("sec-websocket-key:"))).trimmed();
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    socket->write((m_answer
                       ? m_answer(accept)
                       : "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                             accept + "\r\n\r\n") +
                  m_flood);
    if (!m_flood.isEmpty()) {
        // The flood is copied into the slot, so a later floodAfterUpgrade() changes new
        // connections only.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, flood = m_flood] {
            if (socket->bytesToWrite() == 0)
                socket->write(flood);
        });
    }
    socket->setProperty("upgraded", true);
    m_upgraded.emplace_back(socket);
    // Bytes that came in together with the request are already buffered and may raise no further
    // readyRead, so they are collected here.
    m_received += socket->readAll();
    if (m_deaf) {
        // From here on nothing is read: the kernel's buffers fill and stay full.
        socket->setReadBufferSize(1);
        // Disconnecting alone would not do: Qt would go on moving bytes from the kernel into its
        // own buffer, which the limit of one byte prevents.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    }
}

} // namespace daloro::test
