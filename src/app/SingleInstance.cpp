#include "app/SingleInstance.h"

#include "core/Log.h"
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace daloro {

namespace {

constexpr auto kScheme = QLatin1String("daloro:");

using FileStatus = struct stat;

// Whether the process at the other end of a local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// What is at `path`, without following a symbolic link; false when nothing is.
bool inspect(const QString &path, FileStatus &info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString directory, std::shared_ptr<Clock> clock, QString fallbackDirectory,
                               QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_fallbackDirectory(fallbackDirectory.isEmpty() ? defaultFallbackDirectory()
                                                      : std::move(fallbackDirectory))
    , m_clock(std::move(clock))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/daloro");
    // The temporary directory is shared: the folder carries the user's id, and claim() refuses it
    // when somebody else made it first.
    return QDir::tempPath() + QStringLiteral("/daloro-%1").arg(::geteuid());
}

QString SingleInstance::defaultFallbackDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Daloro/instance");
}

QString SingleInstance::socketPath() const
{
    return m_directory + QStringLiteral("/instance.socket");
}

std::optional<QUrl> SingleInstance::daloroUrl(QStringView text)
{
    if (!text.startsWith(kScheme))
        return std::nullopt;
    QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("daloro"))
        return std::nullopt;
    return url;
}

bool SingleInstance::prepareDirectory() const
{
    const QByteArray path = QFile::encodeName(m_directory);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(Log::account).noquote() << "cannot make the folder of the running instance:" << m_directory;
        return false;
    }
    FileStatus info{};
    if (!inspect(m_directory, info) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        qCWarning(Log::account).noquote()
            << "the folder of the running instance is not this user's own folder:" << m_directory;
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        qCWarning(Log::account).noquote()
            << "the folder of the running instance is open to others:" << m_directory;
        return false;
    }
    return true;
}

SingleInstance::Claim SingleInstance::claim(const std::optional<QString> &url)
{
    if (!prepareDirectory()) {
        // Running without a lock would let a second process use the same archive and keyring.
        qCWarning(Log::account).noquote() << "using" << m_fallbackDirectory << "for the running instance";
        m_directory = m_fallbackDirectory;
        if (!SafeFile::makePrivateFolder(QFileInfo(m_directory).path()).ok() || !prepareDirectory()) {
            qCWarning(Log::account) << "running without the single-instance lock and socket: links from the "
                                       "browser will not arrive";
            return Claim::alone;
        }
    }
    m_lock = std::make_unique<QLockFile>(m_directory + QStringLiteral("/instance.lock"));
    // Held for the life of the process; a lock left by a process that died is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        if (!listen()) {
            qCWarning(Log::account)
                << "running without the single-instance socket: links from the browser will not arrive";
            return Claim::alone;
        }
        return Claim::first;
    }
    if (m_lock->error() == QLockFile::LockFailedError)
        return forward(url);
    qCWarning(Log::account).noquote() << "cannot take the lock of the running instance in" << m_directory;
    return Claim::alone;
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    FileStatus info{};
    if (inspect(path, info)) {
        if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) {
            qCWarning(Log::account).noquote()
                << "refusing the socket path, which is a link or not this user's:" << path;
            return false;
        }
        // Left by an earlier process: this one holds the lock now.
        QFile::remove(path);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(kMaxClients);
    if (!m_server->listen(path)) {
        qCWarning(Log::account).noquote() << "cannot listen on" << path << ":" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

SingleInstance::Claim SingleInstance::forward(const std::optional<QString> &url)
{
    const QString path = socketPath();
    FileStatus info{};
    if (!inspect(path, info) || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
        qCWarning(Log::account).noquote() << "the running instance has no usable socket at" << path;
        return Claim::unreachable;
    }
    const int timeout = static_cast<int>(m_forwardTimeout.count());
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeout) || !peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(Log::account).noquote() << "cannot reach the running instance:" << socket.errorString();
        return Claim::unreachable;
    }
    // Without a link, an empty line: the running process comes to the front.
    socket.write(url.value_or(QString()).toUtf8() + '\n');
    // The running process answers a link it took with one byte, then closes the connection.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(timeout)) {
    }
    while (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState &&
           socket.waitForReadyRead(timeout)) {
    }
    char answer = 0;
    if (socket.getChar(&answer) && answer == kTaken)
        return Claim::forwarded;
    if (socket.state() == QLocalSocket::ConnectedState) {
        // Written, but the running process has not read it yet: busy, not gone.
        qCWarning(Log::account) << "the running instance did not answer in time; the link may still arrive";
        return Claim::unanswered;
    }
    qCWarning(Log::account) << "the running instance did not take the link";
    return Claim::unreachable;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_clients >= kMaxClients || !peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(Log::account)
                << "dropped a connection to the running instance (too many, or another user's)";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_clients;
        connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        m_clock->callAt(m_clock->now() + kClientTimeout, socket,
                        [socket] {
                            qCWarning(Log::account)
                                << "dropped a connection to the running instance that sent no link in time";
                            socket->abort();
                            socket->deleteLater();
                        });
        // Bytes may have come with the connection.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    // What came so far, kept on the socket; never more than the bound plus one byte.
    QByteArray buffer = socket->property("daloroMessage").toByteArray();
    const qint64 room = kMaxMessageBytes + 1 - buffer.size();
    buffer += socket->read(qMax<qint64>(room, 0));
    const qsizetype end = buffer.indexOf('\n');
    if (end >= 0 && end <= kMaxMessageBytes) {
        socket->setProperty("daloroMessage", QVariant());
        // One link per connection: whatever follows is ignored.
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        if (take(buffer.left(end)))
            socket->write(&kTaken, 1);
        // Written out before the connection closes.
        socket->disconnectFromServer();
        return;
    }
    if (buffer.size() > kMaxMessageBytes) {
        qCWarning(Log::account).noquote()
            << QStringLiteral("dropped a message to the running instance of more than %1 bytes")
                   .arg(kMaxMessageBytes);
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setProperty("daloroMessage", buffer);
}

bool SingleInstance::take(const QByteArray &message)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    if (message.isEmpty()) {
        Q_EMIT activationRequested();
        return true;
    }
    const QString text = decode(message);
    if (!decode.hasError()) {
        if (auto url = daloroUrl(text)) {
            Q_EMIT urlReceived(*url);
            return true;
        }
    }
    // The text itself stays out of the log: it may carry someone's codes or tokens.
    qCWarning(Log::account).noquote()
        << QStringLiteral("dropped a message to the running instance that is not a daloro: link (%1 bytes)")
               .arg(message.size());
    return false;
}

} // namespace daloro
