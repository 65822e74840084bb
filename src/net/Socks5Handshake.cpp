/*
 * Takes a SOCKS5 proxy through greeting, optional sign-in and CONNECT as a state machine driven by
 * the socket's signals. m_stage says which answer is awaited and m_needed how many bytes it has;
 * receive() gathers exactly that many into m_answer, then answered() judges them, sends the next
 * request if there is one and sets both fields for the next answer. start() has to run first,
 * since it connects the signals and sends the greeting. A finished run sets m_ended and either
 * emits established() or goes through end(), which logs and emits failed().
 */
#include "net/Socks5Handshake.h"

#include "core/Log.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QUrl>
#include <QtEndian>

namespace daloro {

namespace {

constexpr char kVersion = '\x05';
constexpr char kNoAuthentication = '\x00';
constexpr char kUserPassword = '\x02';
constexpr char kNoAcceptableMethod = '\xff';
constexpr char kConnect = '\x01';
constexpr char kIPv4 = '\x01';
constexpr char kName = '\x03';
constexpr char kIPv6 = '\x04';

// What a proxy's reply code says, and the socket error it is reported as.
struct Refusal
{
    QAbstractSocket::SocketError error;
    // Null for a code without a known meaning; answered() then puts the number itself in the text.
    const char *said;
};

Refusal refusal(unsigned char code)
{
    switch (code) {
    case 0x01:
        return {QAbstractSocket::ProxyConnectionRefusedError, "general server failure"};
    case 0x02:
        return {QAbstractSocket::ProxyConnectionRefusedError, "not allowed by its rules"};
    case 0x03:
        return {QAbstractSocket::NetworkError, "network unreachable"};
    case 0x04:
        return {QAbstractSocket::HostNotFoundError, "host unreachable"};
    case 0x05:
        return {QAbstractSocket::ConnectionRefusedError, "connection refused"};
    case 0x06:
        return {QAbstractSocket::SocketTimeoutError, "TTL expired"};
    case 0x07:
        return {QAbstractSocket::ProxyProtocolError, "command not supported"};
    case 0x08:
        return {QAbstractSocket::ProxyProtocolError, "address type not supported"};
    default:
        return {QAbstractSocket::ProxyProtocolError, nullptr};
    }
}

} // namespace

Socks5Handshake::Socks5Handshake(QAbstractSocket *socket, const QNetworkProxy &proxy, const QString &host,
                                 quint16 port, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_proxy(proxy)
    , m_host(host)
    , m_port(port)
{}

QString Socks5Handshake::proxyName() const
{
    // Only host and port go in, since the result is logged and handed to failed(): user name and
    // password must stay out.
    return QStringLiteral("SOCKS5 proxy %1:%2").arg(m_proxy.hostName()).arg(m_proxy.port());
}

QString Socks5Handshake::targetName() const
{
    const QHostAddress address(m_host);
    // The brackets keep an IPv6 address's own colons apart from the one before the port.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + m_host + u']' : m_host;
    return host + u':' + QString::number(m_port);
}

void Socks5Handshake::start()
{
    const QByteArray user = m_proxy.user().toUtf8();
    const QByteArray password = m_proxy.password().toUtf8();
    // Each length has one byte in the sign-in request. The UTF-8 form is what counts, so 128
    // letters of two bytes each make 256 and are refused. This is checked before anything is sent
    // or connected.
    if (user.size() > 255 || password.size() > 255) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                end(QAbstractSocket::ProxyAuthenticationRequiredError,
                    QStringLiteral("its user name or password is longer than the 255 bytes SOCKS5 carries"));
            },
            Qt::QueuedConnection);
        return;
    }
    m_socket->setReadBufferSize(kMaxAnswer);
    connect(m_socket, &QAbstractSocket::readyRead, this, &Socks5Handshake::receive);
    connect(m_socket, &QAbstractSocket::disconnected, this, &Socks5Handshake::closed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Socks5Handshake::socketFailed);
    QByteArray greeting{1, kVersion};
    if (user.isEmpty()) {
        greeting += '\x01';
        greeting += kNoAuthentication;
    } else {
        greeting += '\x02';
        greeting += kNoAuthentication;
        greeting += kUserPassword;
    }
    m_socket->write(greeting);
    // Bytes already buffered raise no readyRead of their own, so a queued call fetches them; a
    // direct one could end the handshake inside start().
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &Socks5Handshake::receive, Qt::QueuedConnection);
}

void Socks5Handshake::receive()
{
    // One readyRead may carry several answers, so the loop goes on until the socket is empty or
    // the handshake is over. A partial answer stays in m_answer: with 4 bytes needed and 3 there,
    // the next read asks for 1.
    while (!m_ended && m_stage != Stage::done) {
        // Only what the answer still lacks: what follows it is not the handshake's to take.
        const QByteArray more = m_socket->read(m_needed - m_answer.size());
        if (more.isEmpty())
            return;
        m_answer += more;
        if (m_answer.size() == m_needed)
            answered();
    }
}

void Socks5Handshake::answered()
{
    const QByteArray answer = std::exchange(m_answer, {});
    switch (m_stage) {
    case Stage::method: {
        if (answer.at(0) != kVersion) {
            end(QAbstractSocket::ProxyProtocolError, QStringLiteral("its answer is not SOCKS5"));
            return;
        }
        if (answer.at(1) == kUserPassword && !m_proxy.user().isEmpty()) {
            const QByteArray user = m_proxy.user().toUtf8();
            QByteArray password = m_proxy.password().toUtf8();
            QByteArray request{1, '\x01'};
            // start() has refused anything over 255 bytes, so each length fits its one byte.
            request += char(user.size());
            request += user;
            request += char(password.size());
            request += password;
            m_socket->write(request);
            request.fill('\0');
            password.fill('\0');
            m_stage = Stage::credentials;
            m_needed = 2;
            return;
        }
        if (answer.at(1) == kNoAuthentication) {
            sendRequest();
            return;
        }
        // A proxy may pick the user name and password method though it was not offered; with no
        // user set that case lands here and gets the text that asks for credentials.
        if (answer.at(1) == kNoAcceptableMethod || answer.at(1) == kUserPassword) {
            end(QAbstractSocket::ProxyAuthenticationRequiredError,
                m_proxy.user().isEmpty()
                    ? QStringLiteral("it asks for a user name and password, and its address carries none")
                    : QStringLiteral("it accepts none of the ways to sign in offered"));
            return;
        }
        end(QAbstractSocket::ProxyProtocolError,
            QStringLiteral("it chose a way to sign in that was not offered (0x%1)")
                .arg(uchar(answer.at(1)), 2, 16, QLatin1Char('0')));
        return;
    }
    case Stage::credentials:
        if (answer.at(1) != '\x00') {
            end(QAbstractSocket::ProxyAuthenticationRequiredError,
                QStringLiteral("it refused the user name and password of its address"));
            return;
        }
        sendRequest();
        return;
    case Stage::reply: {
        if (answer.at(0) != kVersion) {
            end(QAbstractSocket::ProxyProtocolError, QStringLiteral("its answer is not SOCKS5"));
            return;
        }
        const auto code = uchar(answer.at(1));
        if (code != 0) {
            const Refusal refused = refusal(code);
            end(refused.error, refused.said
                                   ? QLatin1String(refused.said)
                                   : QStringLiteral("reply code 0x%1").arg(code, 2, 16, QLatin1Char('0')));
            return;
        }
        // The bound address that ends the reply, and its port; a name's length comes first.
        switch (answer.at(3)) {
        case kIPv4:
            m_stage = Stage::address;
            m_needed = 4 + 2;
            return;
        case kIPv6:
            m_stage = Stage::address;
            m_needed = 16 + 2;
            return;
        case kName:
            m_stage = Stage::nameLength;
            m_needed = 1;
            return;
        default:
            end(QAbstractSocket::ProxyProtocolError, QStringLiteral("its reply has an unknown address type"));
            return;
        }
    }
    case Stage::nameLength:
        m_stage = Stage::address;
        // The 2 is the port. A length byte of 0x0b makes 13 and 0xff makes 257; without uchar a
        // signed char would turn lengths over 127 negative. A zero length still leaves 2 to read.
        m_needed = uchar(answer.at(0)) + 2;
        return;
    case Stage::address:
        m_stage = Stage::done;
        if (m_socket->bytesAvailable() > 0) {
            end(QAbstractSocket::ProxyProtocolError, QStringLiteral("bytes came after its reply"));
            return;
        }
        // Ended and detached before the signal, so that what the host sends next, or a later
        // close, no longer reaches this object.
        m_ended = true;
        m_socket->disconnect(this);
        Q_EMIT established();
        return;
    case Stage::done:
        return;
    }
}

void Socks5Handshake::sendRequest()
{
    QByteArray request{1, kVersion};
    request += kConnect;
    request += '\x00';
    // QHostAddress parses but does not look up, so a host name matches neither protocol below and
    // is sent as a name, which leaves the lookup to the proxy.
    const QHostAddress address(m_host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        request += kIPv4;
        char bytes[4];
        qToBigEndian(address.toIPv4Address(), bytes);
        request += QByteArray(bytes, 4);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        request += kIPv6;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        request += QByteArray(reinterpret_cast<const char *>(bytes.c), 16);
    } else {
        const QByteArray name = QUrl::toAce(m_host);
        if (name.isEmpty() || name.size() > 255) {
            end(QAbstractSocket::HostNotFoundError, QStringLiteral("the host's name cannot be handed to it"));
            return;
        }
        request += kName;
        request += char(name.size());
        request += name;
    }
    char port[2];
    // Network byte order: port 443 goes out as 0x01 0xbb.
    qToBigEndian(m_port, port);
    request += QByteArray(port, 2);
    m_socket->write(request);
    m_stage = Stage::reply;
    m_needed = 4;
}

void Socks5Handshake::closed()
{
    if (m_ended)
        return;
    // The last bytes of an answer can arrive together with the close, so what is still buffered is
    // read first; that may complete the handshake or fail it with a more exact reason.
    receive();
    if (!m_ended)
        end(QAbstractSocket::ProxyConnectionClosedError,
            m_stage == Stage::method && m_answer.isEmpty()
                ? QStringLiteral("it closed the connection at once")
                : QStringLiteral("it closed the connection in its answer"));
}

void Socks5Handshake::socketFailed(QAbstractSocket::SocketError error)
{
    // A close by the proxy is reported as an error too; closed() gives buffered bytes their turn
    // before the failure is decided.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        closed();
        return;
    }
    if (!m_ended)
        end(error, m_socket->errorString());
}

void Socks5Handshake::end(QAbstractSocket::SocketError error, const QString &why)
{
    if (m_ended)
        return;
    // Set and detached before emitting, so that a slot that closes the socket does not bring a
    // second failure.
    m_ended = true;
    m_socket->disconnect(this);
    const QString text = QStringLiteral("%1: CONNECT %2 failed: %3").arg(proxyName(), targetName(), why);
    qCWarning(Log::account).noquote() << text;
    Q_EMIT failed(error, text);
}

} // namespace daloro
