#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace daloro {

// One running program per user, and the links of the "daloro" scheme that the desktop opens with a
// new process handed to the one that runs. The first process takes a lock file in a private folder
// of the user's runtime directory and listens on a local socket beside it; a later one finds the
// lock taken, sends its link over the socket and ends. The running one acknowledges a link it took
// with one byte (kTaken); a later process that gets none in time says the link may still arrive,
// since a running process that is busy (stopped in a debugger, swapping) reads it when it resumes.
//
// A runtime folder that cannot be used (another user's, a link) is replaced by a private folder in
// the user's data home, which nobody else can write: the lock is always taken somewhere, so two
// processes never run on one archive and keyring.
//
// A later process started without a link sends an empty line instead: the running one then brings
// its window to the front (activationRequested).
//
// What arrives over the socket is outside input: one message per connection, at most
// kMaxMessageBytes ended by a line feed, from a process of the same user; only an empty line and
// text that begins with "daloro:" (the scheme compared as written) are taken; anything else is
// logged as one plain line and dropped. A connection that sends nothing within kClientTimeout is dropped too,
// and at most kMaxClients are served at a time. The folder and the socket must be the user's own and no
// symbolic links; otherwise the program runs alone without the socket (and says so).
//
// Main thread. The clock outlives the object.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessageBytes = 8 * 1024;
    static constexpr std::chrono::seconds kClientTimeout{5};
    static constexpr int kMaxClients = 8;
    // How long a later process waits for the running one to take its link. This happens before
    // the later process has an event loop or any window, so it blocks nothing the user sees.
    static constexpr std::chrono::milliseconds kForwardTimeout{3000};
    // The byte the running process answers a link it took with.
    static constexpr char kTaken = '\x06';

    enum class Claim {
        // This process is the one instance and listens for links.
        first,
        // Another process runs; the link (or, without one, the request to come to the front) was
        // handed to it.
        forwarded,
        // Another process holds the lock but could not be reached: the link was not delivered.
        unreachable,
        // The link went to the running process, which did not acknowledge it in time (it may be
        // busy): it may still arrive.
        unanswered,
        // The folder or the socket is unsafe or unusable: this process runs without the socket.
        alone,
    };

    // `directory`: the private folder of the lock and the socket (see defaultDirectory());
    // `fallbackDirectory`: the one used when that cannot be (defaultFallbackDirectory() when empty).
    SingleInstance(QString directory, std::shared_ptr<Clock> clock, QString fallbackDirectory = {},
                   QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/daloro, else a folder of the user's own in the temporary directory.
    [[nodiscard]] static QString defaultDirectory();
    // A folder in the user's data home ("Daloro/instance"), which only the user can write.
    [[nodiscard]] static QString defaultFallbackDirectory();
    // How long a later process waits for the running one (kForwardTimeout unless set).
    void setForwardTimeout(std::chrono::milliseconds timeout) { m_forwardTimeout = timeout; }

    // Becomes the instance, or hands `url` (as typed) to the one that runs; without a link the one
    // that runs is asked to bring its window to the front.
    [[nodiscard]] Claim claim(const std::optional<QString> &url = std::nullopt);

    [[nodiscard]] QString socketPath() const;
    // Connections being served now.
    [[nodiscard]] int clients() const { return m_clients; }

    // A "daloro" link in `text`, or none (another scheme, a different case of it, not a link).
    [[nodiscard]] static std::optional<QUrl> daloroUrl(QStringView text);

Q_SIGNALS:
    // A link of the scheme that another process handed over.
    void urlReceived(const QUrl &url);
    // Another process was started without a link: the user asked for the program again.
    void activationRequested();

private:
    bool prepareDirectory() const;
    bool listen();
    Claim forward(const std::optional<QString> &url);
    void accept();
    void read(QLocalSocket *socket);
    // Passes the link or the activation on; false when the message is neither.
    bool take(const QByteArray &message);

    QString m_directory;
    QString m_fallbackDirectory;
    std::chrono::milliseconds m_forwardTimeout = kForwardTimeout;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    int m_clients = 0;
};

} // namespace daloro
