#include "platform/ColorSchemeHelper.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daloro {

namespace {

const QString kSchemePortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kHelperProgram = QStringLiteral("daloro-color-scheme");

// What the helper needs of this process's environment: the session bus's address (or the runtime
// folder and display libdbus finds it by), Qt's logging rules, the locale of its log lines, the
// libraries' path, and the sanitizers' options in a test build. Nothing else crosses into a
// process that any other of the user's can read.
bool keptForHelper(const QString &name)
{
    static const QStringList exact{QStringLiteral("HOME"),    QStringLiteral("PATH"),
                                   QStringLiteral("LANG"),    QStringLiteral("LANGUAGE"),
                                   QStringLiteral("DISPLAY"), QStringLiteral("LD_LIBRARY_PATH")};
    static const QStringList prefixes{QStringLiteral("DBUS_"), QStringLiteral("XDG_"), QStringLiteral("QT_"),
                                      QStringLiteral("LC_")};
    if (exact.contains(name) || name.endsWith(QLatin1String("SAN_OPTIONS")))
        return true;
    return std::any_of(prefixes.cbegin(), prefixes.cend(),
                       [&name](const QString &prefix) { return name.startsWith(prefix); });
}

// A descriptor closed with its owner.
class OwnedFd
{
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd)
        : m_fd(fd)
    {}
    OwnedFd(OwnedFd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    OwnedFd &operator=(OwnedFd &&other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    OwnedFd(const OwnedFd &) = delete;
    OwnedFd &operator=(const OwnedFd &) = delete;
    ~OwnedFd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A pipe closed on exec, whose ends lie above the standard descriptors: handing them to the helper
// as its standard input and output then never overwrites one with the other (in a program started
// with its standard descriptors closed).
bool makePipe(OwnedFd &read, OwnedFd &write)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    for (int &end : ends) {
        if (end > STDERR_FILENO)
            continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(end);
        end = moved;
    }
    read.reset(ends[0]);
    write.reset(ends[1]);
    return read.valid() && write.valid();
}

// How a helper that was waited for ended, for the log.
QString endOf(int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(WEXITSTATUS(status));
}

} // namespace

struct ColorSchemeHelper::Running
{
    pid_t pid = -1;
    // Its standard input, never written: closing it is what ends the helper.
    OwnedFd input;
    // Its standard output, read without blocking.
    OwnedFd output;
    // Readable once it has ended; none on a kernel without process descriptors, where the end of
    // its output stands for its end.
    OwnedFd process;
    // Children of the ColorSchemeHelper, deleted later: a helper's end is handled from within
    // their own signals.
    QPointer<QSocketNotifier> said;
    QPointer<QSocketNotifier> end;

    Running() = default;
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
    ~Running()
    {
        for (QSocketNotifier *notifier : {said.data(), end.data()}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
    }
};

ColorSchemeHelper::Launch ColorSchemeHelper::besideThisProgram()
{
    Launch launch;
    launch.program = QDir(QCoreApplication::applicationDirPath()).filePath(kHelperProgram);
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    for (const QString &name : mine.keys()) {
        if (keptForHelper(name))
            launch.environment.insert(name, mine.value(name));
    }
    return launch;
}

ColorSchemeHelper::ColorSchemeHelper(QDBusConnection bus, std::shared_ptr<const Clock> clock, Launch launch,
                                     QObject *parent)
    : ColorSchemeSource(parent)
    , m_bus(std::move(bus))
    , m_clock(std::move(clock))
    , m_launch(std::move(launch))
{}

// Without waiting: closing its input (with the rest of its pipes) tells the helper to end, which
// it does by itself, at once. Not waited for: a helper that still runs as this process exits is
// ended by its parent-death signal, and reaped by init.
ColorSchemeHelper::~ColorSchemeHelper() = default;

void ColorSchemeHelper::start()
{
    if (m_started)
        return;
    m_started = true;
    m_startedAt = m_clock->now();
    if (!m_bus.isConnected()) {
        qCInfo(Log::session) << "Colour scheme: no session bus, the palette decides";
        m_noPortal = true;
        settle();
        return;
    }
    askTheBus();
    launch();
}

void ColorSchemeHelper::launch()
{
    // posix_spawn: the child shares nothing it could read once its exec has replaced it, gets the
    // pipes as its standard input and output, keeps the standard error this program logs to, and
    // closes every other descriptor (the settings file's, the keyring's connection, once a restart
    // comes after them). Signals start at their defaults, so that the parent-death signal it asks
    // for ends it.
    OwnedFd inputRead;
    OwnedFd inputWrite;
    OwnedFd outputRead;
    OwnedFd outputWrite;
    if (!makePipe(inputRead, inputWrite) || !makePipe(outputRead, outputWrite)) {
        ended(QStringLiteral("did not start (%1)").arg(systemError(errno)));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, number);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    QByteArray program = QFile::encodeName(m_launch.program);
    QByteArray parentFlag("--parent");
    QByteArray parent = QByteArray::number(QCoreApplication::applicationPid());
    char *arguments[] = {program.data(), parentFlag.data(), parent.data(), nullptr};
    std::vector<QByteArray> variables;
    for (const QString &variable : m_launch.environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> environment;
    for (QByteArray &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    pid_t pid = -1;
    const int failed =
        ::posix_spawn(&pid, program.constData(), &actions, &attributes, arguments, environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        ended(QStringLiteral("did not start (%1)").arg(systemError(failed)));
        return;
    }

    auto running = std::make_unique<Running>();
    running->pid = pid;
    running->input = std::move(inputWrite);
    running->output = std::move(outputRead);
    ::fcntl(running->output.get(), F_SETFL, ::fcntl(running->output.get(), F_GETFL) | O_NONBLOCK);
    // Through the system call: glibc 2.36's <sys/pidfd.h> declares its wrapper without C linkage.
    running->process.reset(int(::syscall(SYS_pidfd_open, pid, 0)));
    running->said = new QSocketNotifier(running->output.get(), QSocketNotifier::Read, this);
    connect(running->said, &QSocketNotifier::activated, this, &ColorSchemeHelper::readNow);
    if (running->process.valid()) {
        running->end = new QSocketNotifier(running->process.get(), QSocketNotifier::Read, this);
        connect(running->end, &QSocketNotifier::activated, this, [this] {
            // Its last words first.
            readNow();
            if (!m_running)
                return;
            int status = 0;
            const pid_t reaped = ::waitpid(m_running->pid, &status, WNOHANG);
            if (reaped == 0)
                return;
            ended(reaped == m_running->pid ? QStringLiteral("ended (%1)").arg(endOf(status))
                                           : QStringLiteral("ended"));
        });
    }
    m_line.clear();
    m_skipping = false;
    m_running = std::move(running);
}

void ColorSchemeHelper::ended(const QString &how)
{
    if (m_running && !m_running->process.valid()) {
        // Reaped if it has gone by now; else left to init with the rest at this process's exit.
        int status = 0;
        ::waitpid(m_running->pid, &status, WNOHANG);
    }
    m_running.reset();
    // The first window waits no longer for a helper that is gone.
    settle();
    if (m_restarts >= kRestartDelays.size()) {
        qCWarning(Log::session).noquote()
            << QStringLiteral("Colour scheme: its helper %1, and is not started again after %2 new "
                              "starts: the scheme stays as it is")
                   .arg(how)
                   .arg(m_restarts);
        return;
    }
    const std::chrono::seconds delay = kRestartDelays.at(m_restarts);
    ++m_restarts;
    qCWarning(Log::session).noquote()
        << QStringLiteral("Colour scheme: its helper %1; it starts again in %2 s (new start %3 of %4)")
               .arg(how)
               .arg(delay.count())
               .arg(m_restarts)
               .arg(kRestartDelays.size());
    m_restart.set(*m_clock, m_clock->now() + delay, [this] { launch(); });
}

void ColorSchemeHelper::askTheBus()
{
    // Asked here rather than by the helper, so that a desktop without a portal waits for nothing
    // but these two answers of the bus, which arrive with the first turn of the event loop.
    const auto ask = [this](const QString &method, const QVariantList &arguments, auto take) {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), method);
        message.setArguments(arguments);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, take] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            // An error leaves the question open: the helper's answer or the bound ends the wait.
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
                take(reply.arguments().constFirst());
                busAnswered();
            }
        });
    };
    ask(QStringLiteral("NameHasOwner"), {kSchemePortalName},
        [this](const QVariant &owned) { m_hasOwner = owned.toBool(); });
    ask(QStringLiteral("ListActivatableNames"), {},
        [this](const QVariant &names) { m_activatable = names.toStringList().contains(kSchemePortalName); });
}

void ColorSchemeHelper::busAnswered()
{
    if (!m_hasOwner || !m_activatable || *m_hasOwner || *m_activatable || m_portalAnswer)
        return;
    qCInfo(Log::session) << "Colour scheme: no settings portal on this desktop, the palette decides";
    m_noPortal = true;
    setScheme(Scheme::noPreference);
    settle();
}

void ColorSchemeHelper::readNow()
{
    // What is said is taken in order: a read from within the taking of a line (a window shown as
    // the first answer opens the wait) leaves the rest to the read under way.
    if (m_reading || !m_running || !m_running->said || !m_running->said->isEnabled())
        return;
    const QScopedValueRollback reading(m_reading, true);
    // At most this much a call, so that a helper that says without end cannot hold the loop: the
    // rest waits in the pipe, and its notifier calls again.
    char bytes[512];
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t count = ::read(m_running->output.get(), bytes, sizeof bytes);
        if (count > 0) {
            take(QByteArrayView(bytes, count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return;
        // The helper closed its output: it is ending. Its process descriptor says when it has.
        m_running->said->setEnabled(false);
        if (!m_running->process.valid())
            ended(QStringLiteral("closed its output"));
        return;
    }
}

void ColorSchemeHelper::take(QByteArrayView bytes)
{
    // Bounded: a line is taken only whole and at most kMaxLineLength long; what a longer one holds
    // is dropped up to its end.
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
        if (!m_skipping && m_line.size() + piece.size() > kMaxLineLength) {
            qCWarning(Log::session) << "Colour scheme: its helper said a line too long, skipped";
            m_skipping = true;
            m_line.clear();
        }
        if (!m_skipping)
            m_line += piece;
        if (end < 0)
            return;
        bytes = bytes.sliced(end + 1);
        if (!std::exchange(m_skipping, false))
            takeLine(std::exchange(m_line, {}));
    }
}

void ColorSchemeHelper::takeLine(const QByteArray &line)
{
    if (line == "unanswered") {
        settle();
        return;
    }
    const std::optional<Scheme> said =
        line.startsWith("scheme ") ? named(QByteArrayView(line).sliced(7)) : std::nullopt;
    if (!said) {
        qCWarning(Log::session).noquote() << "Colour scheme: its helper said what is not understood:"
                                          << plainOutsideText(QString::fromUtf8(line));
        return;
    }
    m_portalAnswer = *said;
    setScheme(*said);
    Q_EMIT portalSaid(*said);
    settle();
}

void ColorSchemeHelper::setLastSeen(Scheme scheme)
{
    if (!m_portalAnswer && !m_noPortal)
        setScheme(scheme);
}

void ColorSchemeHelper::setScheme(Scheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged();
}

void ColorSchemeHelper::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    m_bound.drop();
    openWaiting();
}

void ColorSchemeHelper::openWaiting()
{
    auto waiting = std::exchange(m_waiting, {});
    for (auto &then : waiting)
        then();
}

void ColorSchemeHelper::whenSettled(Clock::Duration bound, std::function<void()> then)
{
    if (m_settled) {
        then();
        return;
    }
    m_waiting.push_back(std::move(then));
    if (m_bound.isSet())
        return;
    m_bound.set(*m_clock, m_startedAt + bound, [this] { openWaiting(); });
}

} // namespace daloro
