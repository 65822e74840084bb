#include "platform/PortalColorScheme.h"

#include "core/Log.h"
#include "core/OutsideText.h"

#include <QDBusVariant>

namespace daloro {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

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
}

bool PortalColorScheme::readNow(std::chrono::milliseconds bound)
{
    if (!m_bus.isConnected())
        return false;
    auto call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    call << kGroup << kKey;
    // QDBus::Block waits on the connection's own thread: no event loop runs here meanwhile.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(bound.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        qCInfo(Log::session).noquote()
            << "Colour scheme: the portal gave none, the palette decides until it changes:"
            << plainOutsideText(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        return false;
    }
    setScheme(fromPortalValue(reply.arguments().constFirst()));
    return true;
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
        setScheme(fromPortalValue(arguments.at(2)));
}

void PortalColorScheme::setScheme(Scheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged();
}

} // namespace daloro
