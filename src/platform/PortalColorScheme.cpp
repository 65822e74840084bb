#include "platform/PortalColorScheme.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace daloro {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// A portal started by the read itself took up to 3.3 s on a loaded machine; the bus gives up
// starting a service long before this.
constexpr int kReadTimeoutMs = 60000;

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, QObject *parent)
    : ColorSchemeSource(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Only the portal's own changes: another client of the bus must not be able to restyle us.
    // The slot takes the whole message: QtDBus looks a slot's parameter types up by name, and
    // refuses the connection when QDBusVariant has not been registered under its name yet.
    if (!m_bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                       SLOT(settingChanged(QDBusMessage))))
        qCWarning(Log::session) << "Colour scheme: the portal's changes cannot be followed";
    auto *owner =
        new QDBusServiceWatcher(kPortalService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) { ownerChanged(newOwner); });
}

void PortalColorScheme::start()
{
    m_started = true;
    if (!m_bus.isConnected()) {
        qCInfo(Log::session) << "Colour scheme: no session bus, so no portal";
        Q_EMIT unanswered();
        return;
    }
    read();
}

void PortalColorScheme::read()
{
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    m_readAgain = false;
    auto call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto *reply = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kReadTimeoutMs), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this, reply] {
        reply->deleteLater();
        m_reading = false;
        const QDBusMessage answer = reply->reply();
        if (answer.type() == QDBusMessage::ReplyMessage && answer.arguments().size() == 1) {
            // An answer comes from the name's current owner (a new one's arrival is seen first).
            m_readAgain = false;
            take(fromPortalValue(answer.arguments().constFirst()));
            return;
        }
        if (m_readAgain) {
            read();
            return;
        }
        // No portal at all (no owner, none to start) is for the program to say, once.
        if (answer.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            qCInfo(Log::session).noquote()
                << "Colour scheme: the portal gave none:"
                << plainOutsideText(answer.errorName() + QStringLiteral(": ") + answer.errorMessage());
        Q_EMIT unanswered();
    });
}

void PortalColorScheme::ownerChanged(const QString &newOwner)
{
    // A portal that has just started (or started again) may hold another value than the last one
    // heard: one changed while no portal ran sent no signal.
    if (m_started && !newOwner.isEmpty())
        read();
}

PortalColorScheme::Scheme PortalColorScheme::fromPortalValue(const QVariant &value)
{
    QVariant inner = value;
    for (int unwrap = 0; unwrap < 2 && inner.canConvert<QDBusVariant>() &&
                         inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++unwrap)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    if (!ok)
        return Scheme::noPreference;
    switch (number) {
    case 1:
        return Scheme::dark;
    case 2:
        return Scheme::light;
    default:
        return Scheme::noPreference;
    }
}

void PortalColorScheme::settingChanged(const QDBusMessage &signal)
{
    const QList<QVariant> arguments = signal.arguments();
    if (signal.signature() != QLatin1String("ssv") || arguments.size() != 3)
        return;
    if (arguments.at(0).toString() == kGroup && arguments.at(1).toString() == kKey)
        take(fromPortalValue(arguments.at(2)));
}

void PortalColorScheme::take(Scheme scheme)
{
    if (scheme != m_scheme) {
        m_scheme = scheme;
        Q_EMIT schemeChanged();
    }
    Q_EMIT said(scheme);
}

} // namespace daloro
