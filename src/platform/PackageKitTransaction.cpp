/*
 * Turns the D-Bus signals of one PackageKit transaction into state its caller polls. The
 * constructor subscribes before the caller starts a method on the path, so early signals are not
 * missed. Finished and the loss of the service both lead to end(), which fixes the exit value
 * once.
 */
#include "platform/PackageKitTransaction.h"

#include "core/OutsideText.h"

#include <QDBusPendingCall>

namespace daloro {

namespace {

const QString kPackageKitService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPackageKitTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");

} // namespace

PackageKitTransaction::PackageKitTransaction(QDBusConnection bus, const QString &path)
    : m_bus(bus)
    , m_path(path)
    , m_watcher(kPackageKitService, bus, QDBusServiceWatcher::WatchForUnregistration)
{
    // A service that left the bus sends no Finished. Exit 0 is not kExitSuccess, so this counts as
    // failure; an error reported earlier is kept.
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the software installer stopped");
        end(0);
    });
    bus.connect(kPackageKitService, path, kPackageKitTransaction, QStringLiteral("Package"), this,
                SLOT(onPackage(uint, QString, QString)));
    bus.connect(kPackageKitService, path, kPackageKitTransaction, QStringLiteral("ErrorCode"), this,
                SLOT(onErrorCode(uint, QString)));
    bus.connect(kPackageKitService, path, kPackageKitTransaction, QStringLiteral("Finished"), this,
                SLOT(onFinished(uint, uint)));
    // Every signal of the transaction and every change of its properties (an empty name matches
    // every signal of the interface).
    bus.connect(kPackageKitService, path, kPackageKitTransaction, QString(), this,
                SLOT(onAnySignal(QDBusMessage)));
    bus.connect(kPackageKitService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this, SLOT(onAnySignal(QDBusMessage)));
}

void PackageKitTransaction::cancel()
{
    // The reply is dropped and the transaction does not end here: that still takes Finished or the
    // loss of the service.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kPackageKitService, m_path, kPackageKitTransaction,
                                                   QStringLiteral("Cancel")));
}

void PackageKitTransaction::onAnySignal(const QDBusMessage &)
{
    Q_EMIT heard();
}

QStringList PackageKitTransaction::packages(uint info) const
{
    QStringList ids;
    // Order of arrival is kept: from {1, a}, {2, b}, {2, c}, info 2 gives b, c.
    for (const auto &[packageInfo, id] : m_packages) {
        if (packageInfo == info)
            ids.append(id);
    }
    return ids;
}

void PackageKitTransaction::onPackage(uint info, const QString &packageId, const QString &)
{
    m_packages.append({info, packageId});
}

void PackageKitTransaction::onErrorCode(uint, const QString &details)
{
    // Shown to the user and logged: one plain line, without controls or direction overrides.
    m_error = plainOutsideText(details);
}

void PackageKitTransaction::onFinished(uint exit, uint)
{
    end(exit);
}

void PackageKitTransaction::end(uint exit)
{
    // The first end counts: after Finished with 1, a service leaving the bus cannot make the exit
    // 0.
    if (m_ended)
        return;
    m_ended = true;
    m_exit = exit;
    // State is set before the signals, because runTransaction() wakes on heard() and then checks
    // hasEnded().
    Q_EMIT ended();
    Q_EMIT heard();
}

} // namespace daloro
