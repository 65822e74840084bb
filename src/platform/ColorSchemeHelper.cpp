#include "platform/ColorSchemeHelper.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>

#include <algorithm>
#include <optional>
#include <utility>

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

} // namespace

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
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ColorSchemeHelper::readLines);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(Log::session).noquote() << "Colour scheme: its helper did not start, the palette decides:"
                                          << plainOutsideText(m_process.errorString());
        settle();
    });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        readLines();
        qCWarning(Log::session).noquote()
            << QStringLiteral("Colour scheme: its helper ended (%1 %2); the scheme stays as it is")
                   .arg(status == QProcess::CrashExit ? QStringLiteral("signal") : QStringLiteral("status"))
                   .arg(code);
        settle();
    });
}

ColorSchemeHelper::~ColorSchemeHelper()
{
    // The helper ends on the end of its input by itself; QProcess makes sure of it.
    m_process.disconnect(this);
    m_process.closeWriteChannel();
}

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
    m_process.setProgram(m_launch.program);
    m_process.setArguments({QStringLiteral("--parent"), QString::number(QCoreApplication::applicationPid())});
    m_process.setProcessEnvironment(m_launch.environment);
    // Its log lines go where this program's go.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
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
    if (!m_hasOwner || !m_activatable || *m_hasOwner || *m_activatable || m_portalAnswered)
        return;
    qCInfo(Log::session) << "Colour scheme: no settings portal on this desktop, the palette decides";
    m_noPortal = true;
    setScheme(Scheme::noPreference);
    settle();
}

void ColorSchemeHelper::readLines()
{
    // Bounded: a line is taken only whole and at most kMaxLineLength long; what a longer one holds is
    // read in pieces of that size and dropped.
    for (;;) {
        if (!m_process.canReadLine() && m_process.bytesAvailable() <= kMaxLineLength)
            return;
        const QByteArray piece = m_process.readLine(kMaxLineLength + 2);
        const bool ended = piece.endsWith('\n');
        if (!m_skipping && ended && piece.size() <= kMaxLineLength + 1)
            takeLine(piece.chopped(1));
        else if (!m_skipping)
            qCWarning(Log::session) << "Colour scheme: its helper said a line too long, skipped";
        m_skipping = !ended;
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
    m_portalAnswered = true;
    setScheme(*said);
    Q_EMIT portalSaid(*said);
    settle();
}

void ColorSchemeHelper::setLastSeen(Scheme scheme)
{
    if (!m_portalAnswered && !m_noPortal)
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
