/*
 * Asks an HTTP proxy, over a socket already connected to it, to open a tunnel to a host, and
 * reports the outcome by one signal, established or failed. start sends the CONNECT request and
 * hooks up the socket; receive feeds what arrives to the response reader until the final head is
 * whole, and answered turns its status into success or a socket error. Every failure goes through
 * end, and m_ended keeps a later socket signal from reporting a second outcome. The static answer
 * stands apart: it turns the challenges of a 407 into a Proxy-Authorization value.
 */
#include "net/ProxyTunnel.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "net/HttpSyntax.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMap>
#include <QRandomGenerator>
#include <QUrl>

#include <optional>

namespace daloro {

namespace {

// One challenge of a Proxy-Authenticate field: its scheme (lower-case) and parameters (names
// lower-case, values unquoted).
struct Challenge
{
    QByteArray scheme;
    // A parameter given twice keeps its last value, as insert replaces the earlier one.
    QMap<QByteArray, QByteArray> parameters;
};

// The challenges of one field: `scheme param=value, param="quoted", scheme2 token68, ...`. What is
// no challenge this reads is passed over; every step takes at least one byte.
QList<Challenge> parseChallenges(const QByteArray &field)
{
    // One cursor, `at`, is shared by the two helpers below. In `Digest realm="a", qop="auth"` the
    // word Digest has no "=" after it and opens a challenge; realm and qop have one and are added
    // to that challenge. Commas are skipped like blanks, so they do not by themselves separate
    // challenges.
    QList<Challenge> out;
    qsizetype at = 0;
    const auto skip = [&](QByteArrayView what) {
        while (at < field.size() && what.contains(field.at(at)))
            ++at;
    };
    const auto token = [&] {
        const qsizetype start = at;
        while (at < field.size() && HttpSyntax::isTokenChar(field.at(at)))
            ++at;
        return field.mid(start, at - start);
    };
    while (at < field.size()) {
        skip(" \t,");
        const QByteArray word = token();
        // A byte that can start no word, such as a stray quote, is stepped over; without this the
        // loop would never end.
        if (word.isEmpty()) {
            ++at;
            continue;
        }
        skip(" \t");
        // A doubled "=" is read as the padding of a token68, not as a parameter. Requiring an open
        // challenge is what makes the out.last() below valid.
        const bool parameter = at < field.size() && field.at(at) == '=' &&
                               (at + 1 >= field.size() || field.at(at + 1) != '=') && !out.isEmpty();
        if (!parameter) {
            out.append({word.toLower(), {}});
            continue;
        }
        ++at;
        skip(" \t");
        QByteArray value;
        if (at < field.size() && field.at(at) == '"') {
            for (++at; at < field.size() && field.at(at) != '"'; ++at) {
                // A backslash stands for the byte after it, so `"a\"b"` gives a"b. One that is the
                // field's last byte is kept as it is.
                if (field.at(at) == '\\' && at + 1 < field.size())
                    ++at;
                value += field.at(at);
            }
            // Steps over the closing quote. When the quote is missing, `at` ends one past the
            // size, which every check here takes as the end.
            ++at;
        } else {
            value = token();
        }
        out.last().parameters.insert(word.toLower(), value);
    }
    return out;
}

QByteArray quoted(const QByteArray &value)
{
    // Undoes what parseChallenges did to a quoted value, so a realm or nonce holding a quote or
    // backslash goes back to the proxy as it was sent.
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The Digest answer to `challenge`, or none when its algorithm or protection is one this does not do.
std::optional<QByteArray> digest(const Challenge &challenge, const QByteArray &authority,
                                 const QByteArray &user, const QByteArray &password)
{
    // A challenge without an algorithm means MD5. The name is compared in upper case, but the
    // answer repeats it in the proxy's own spelling.
    const QByteArray algorithm = challenge.parameters.value("algorithm", "MD5");
    const QByteArray name = algorithm.toUpper();
    const bool session = name.endsWith("-SESS");
    // Cuts the five characters of "-SESS": "SHA-256-SESS" leaves "SHA-256".
    const QByteArray base = session ? name.chopped(5) : name;
    QCryptographicHash::Algorithm hashing = QCryptographicHash::Md5;
    if (base == "SHA-256")
        hashing = QCryptographicHash::Sha256;
    else if (base != "MD5")
        return std::nullopt;
    // Digest chains its hashes as lower-case hex text, not as raw bytes, so toHex belongs in every
    // step.
    const auto hash = [hashing](const QByteArray &text) {
        return QCryptographicHash::hash(text, hashing).toHex();
    };
    const QByteArray realm = challenge.parameters.value("realm");
    const QByteArray nonce = challenge.parameters.value("nonce");
    // Only "auth": "auth-int" would hash a body, and CONNECT has none to protect.
    bool protection = false;
    // qop is a list, such as "auth,auth-int", and one "auth" in it is enough. A challenge with no
    // qop at all is answered in the older form, whose hash has neither count nor cnonce.
    if (challenge.parameters.contains("qop")) {
        for (const QByteArray &each : challenge.parameters.value("qop").split(','))
            protection = protection || each.trimmed().toLower() == "auth";
        if (!protection)
            return std::nullopt;
    }
    const QByteArray cnonce = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                              QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    // The nonce count, as eight hex digits: each answer is made as the first use of its nonce. The
    // same text must go into the hash and into nc below.
    const QByteArray count = "00000001";
    // The hash takes the raw user and realm; quoting applies only to the header text.
    QByteArray secret = hash(user + ':' + realm + ':' + password);
    if (session)
        secret = hash(secret + ':' + nonce + ':' + cnonce);
    // Method and target must be those of the request line start sends, so `authority` has to be
    // the same text as the tunnel's m_authority.
    const QByteArray target = hash("CONNECT:" + authority);
    const QByteArray response =
        protection ? hash(secret + ':' + nonce + ':' + count + ':' + cnonce + ":auth:" + target)
                   : hash(secret + ':' + nonce + ':' + target);
    QByteArray out = "Digest username=" + quoted(user) + ", realm=" + quoted(realm) +
                     ", nonce=" + quoted(nonce) + ", uri=" + quoted(authority) + ", algorithm=" + algorithm +
                     ", response=" + quoted(response);
    if (protection)
        out += ", qop=auth, nc=" + count + ", cnonce=" + quoted(cnonce);
    // The proxy expects opaque back unchanged, and only if it sent one.
    if (challenge.parameters.contains("opaque"))
        out += ", opaque=" + quoted(challenge.parameters.value("opaque"));
    return out;
}

} // namespace

ProxyTunnel::ProxyTunnel(QAbstractSocket *socket, const QString &host, quint16 port, QByteArray authorization,
                         QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_authority(authority(host, port))
    , m_authorization(std::move(authorization))
{}

QByteArray ProxyTunnel::authority(const QString &host, quint16 port)
{
    // Parsed without a lookup: null means `host` is a name, which goes out in its ASCII form. Port
    // 443 on "::1" gives "[::1]:443", the brackets keeping the address's colons apart from the
    // port's.
    const QHostAddress address(host);
    QByteArray name = address.isNull() ? QUrl::toAce(host) : address.toString().toLatin1();
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        name = '[' + name + ']';
    return name + ':' + QByteArray::number(port);
}

void ProxyTunnel::start()
{
    // The socket holds no more unread than the answer's head may take: the reader's bound then
    // bounds the memory too.
    m_socket->setReadBufferSize(HttpResponseReader::kMaxHeadBytes);
    // Connected before the request is written, so that no answer, close or error goes unnoticed.
    connect(m_socket, &QAbstractSocket::readyRead, this, &ProxyTunnel::receive);
    connect(m_socket, &QAbstractSocket::disconnected, this, &ProxyTunnel::closed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ProxyTunnel::socketFailed);
    QByteArray request = "CONNECT " + m_authority + " HTTP/1.1\r\nHost: " + m_authority + "\r\n";
    if (!m_authorization.isEmpty())
        request += "Proxy-Authorization: " + m_authorization + "\r\n";
    request += "\r\n";
    m_socket->write(request);
    // readyRead tells only of new data; bytes that were in the socket before the connect above
    // would otherwise wait for more to come.
    if (m_socket->bytesAvailable() > 0)
        receive();
}

void ProxyTunnel::receive()
{
    // Reads until the socket is empty, as one readyRead may stand for several pieces. An interim
    // 1xx head does not set hasHead, so the loop goes on to the final one.
    while (!m_ended) {
        const QByteArray more = m_socket->read(HttpResponseReader::kMaxHeadBytes);
        if (more.isEmpty())
            return;
        // The reader leaves an unfinished line in m_input, and the next bytes have to follow it
        // there.
        m_input += more;
        QByteArray body;
        m_reader.read(m_input, body);
        // Tested before hasHead, so a response that breaks right after a whole head still counts
        // as a protocol error.
        if (m_reader.error() != HttpResponseReader::Error::none) {
            end(QAbstractSocket::ProxyProtocolError, QStringLiteral("Error communicating with HTTP proxy"),
                m_reader.reason());
            return;
        }
        if (m_reader.hasHead()) {
            answered();
            return;
        }
    }
}

void ProxyTunnel::answered()
{
    const int status = m_reader.status();
    const QByteArray said = QByteArray::number(status) + ' ' + m_reader.reasonPhrase();
    if (status >= 200 && status < 300) {
        // Neither a TLS server nor an HTTP one speaks before the client: bytes already here are
        // the proxy's, and would be read as the host's.
        if (!m_input.isEmpty() || m_socket->bytesAvailable() > 0) {
            end(QAbstractSocket::ProxyProtocolError, QStringLiteral("Error communicating with HTTP proxy"),
                "bytes after its answer " + said);
            return;
        }
        // Set before the signal, because from here on the socket's bytes belong to the host: a
        // slot still connected would read them as the proxy's. The disconnect undoes signal
        // connections only; the network connection stays open.
        m_ended = true;
        m_socket->disconnect(this);
        Q_EMIT established();
        return;
    }
    switch (status) {
    case 407: {
        // A proxy may send one field per scheme. All are kept, in their order, for answer to
        // choose from.
        QList<QByteArray> challenges;
        for (const auto &[name, value] : m_reader.fields()) {
            if (name.compare("proxy-authenticate", Qt::CaseInsensitive) == 0)
                challenges.append(value);
        }
        end(QAbstractSocket::ProxyAuthenticationRequiredError,
            QStringLiteral("Proxy requires authentication"), "the answer " + said, challenges);
        return;
    }
    case 403:
    case 405:
        end(QAbstractSocket::ProxyConnectionRefusedError, QStringLiteral("Proxy denied connection"),
            "the answer " + said);
        return;
    case 404:
        end(QAbstractSocket::HostNotFoundError, QStringLiteral("Host not found"), "the answer " + said);
        return;
    case 502:
    case 503:
        end(QAbstractSocket::ConnectionRefusedError, QStringLiteral("Connection refused"),
            "the answer " + said);
        return;
    case 504:
        end(QAbstractSocket::SocketTimeoutError, QStringLiteral("Socket operation timed out"),
            "the answer " + said);
        return;
    // Takes every other final status, redirects and 401 among them: none of these opens a tunnel.
    default:
        end(QAbstractSocket::ProxyProtocolError, QStringLiteral("Error communicating with HTTP proxy"),
            "the answer " + said);
        return;
    }
}

void ProxyTunnel::closed()
{
    if (m_ended)
        return;
    // The last bytes may still be unread when the close is reported. Reading them first lets a
    // proxy that sends 403 and hangs up be reported as a refusal, not as a lost connection.
    receive();
    if (!m_ended)
        end(QAbstractSocket::ProxyConnectionClosedError,
            QStringLiteral("Proxy connection closed prematurely"),
            m_reader.hasStarted() ? "the connection closed in its answer"
                                  : "the connection closed before any answer");
}

void ProxyTunnel::socketFailed(QAbstractSocket::SocketError error)
{
    // Qt reports a close by the peer as an error too, ahead of disconnected. Sending it to closed
    // gives both the same treatment, and whichever comes second finds the tunnel ended.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        closed();
        return;
    }
    if (!m_ended)
        end(error, m_socket->errorString(), m_socket->errorString().toUtf8());
}

void ProxyTunnel::end(QAbstractSocket::SocketError error, const QString &text, const QByteArray &why,
                      const QList<QByteArray> &challenges)
{
    // The flag and the disconnect come before the signal, so nothing the receiver does to the
    // socket can lead back into this object's slots.
    m_ended = true;
    m_socket->disconnect(this);
    // A 407 is the race's to tell of: it may be answered yet.
    if (error != QAbstractSocket::ProxyAuthenticationRequiredError) {
        // `why` is for the log alone and may quote the proxy's reason phrase, so it passes through
        // plainOutsideText; the signal carries `text`.
        qCWarning(Log::account).noquote()
            << QStringLiteral("proxy %1:%2: CONNECT %3 failed: %4")
                   .arg(m_socket->peerAddress().toString())
                   .arg(m_socket->peerPort())
                   .arg(QString::fromLatin1(m_authority), plainOutsideText(QString::fromLatin1(why)));
    }
    Q_EMIT failed(error, text, challenges);
}

QByteArray ProxyTunnel::answer(const QList<QByteArray> &challenges, const QByteArray &authority,
                               const QString &user, const QString &password, QString *why)
{
    // Basic is only remembered while the scan goes on, since it sends the password itself; the
    // first Digest challenge that can be answered wins wherever it stands. Basic followed by
    // Digest with MD5 gives Digest, while Basic followed by Digest with an unknown algorithm gives
    // Basic.
    std::optional<Challenge> basic;
    QStringList offered;
    for (const QByteArray &field : challenges) {
        for (const Challenge &challenge : parseChallenges(field)) {
            offered.append(QString::fromLatin1(challenge.scheme));
            if (challenge.scheme == "digest") {
                if (const auto answer = digest(challenge, authority, user.toUtf8(), password.toUtf8()))
                    return *answer;
            } else if (challenge.scheme == "basic" && !basic) {
                basic = challenge;
            }
        }
    }
    if (basic)
        return "Basic " + (user.toUtf8() + ':' + password.toUtf8()).toBase64();
    // Filled in only on failure, and `why` may be null.
    if (why) {
        *why = offered.isEmpty()
                   ? QStringLiteral("the proxy offers no way to sign in")
                   : QStringLiteral("the proxy offers %1, and only Basic and Digest are answered")
                         .arg(plainOutsideText(offered.join(QLatin1String(", ")), 100));
    }
    // Empty means no answer could be made; start leaves the Proxy-Authorization field out for an
    // empty value.
    return {};
}

} // namespace daloro
