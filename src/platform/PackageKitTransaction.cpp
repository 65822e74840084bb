#include "platform/PackageKitTransaction.h"

namespace daloro {

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kTransactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");
// Outside text shown to the user: one line, this long at most.
constexpr qsizetype kMaxErrorLength = 300;

} // namespace

PackageKitTransaction::PackageKitTransaction(QDBusConnection bus, const QString &path)
    : m_watcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the software installer stopped");
        end(0);
    });
    bus.connect(kService, path, kTransactionInterface, QStringLiteral("Package"), this,
                SLOT(onPackage(uint, QString, QString)));
    bus.connect(kService, path, kTransactionInterface, QStringLiteral("ErrorCode"), this,
                SLOT(onErrorCode(uint, QString)));
    bus.connect(kService, path, kTransactionInterface, QStringLiteral("Finished"), this,
                SLOT(onFinished(uint, uint)));
}

QStringList PackageKitTransaction::packages(uint info) const
{
    QStringList ids;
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
    QString line = details.simplified();
    if (line.size() > kMaxErrorLength)
        line = line.left(kMaxErrorLength - 1) + u'…';
    m_error = line;
}

void PackageKitTransaction::onFinished(uint exit, uint)
{
    end(exit);
}

void PackageKitTransaction::end(uint exit)
{
    if (m_ended)
        return;
    m_ended = true;
    m_exit = exit;
    Q_EMIT ended();
}

} // namespace daloro
