#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

namespace daloro {

// Listens to one PackageKit transaction: the packages it reports, its error and its end, and every
// sign of life (any signal of the transaction, any change of its properties, such as its progress).
// Ends as failed when PackageKit leaves the bus before the transaction finished. Main thread.
class PackageKitTransaction final : public QObject
{
    Q_OBJECT
public:
    // PackageKit's exit value of a successful transaction.
    static constexpr uint kExitSuccess = 1;

    PackageKitTransaction(QDBusConnection bus, const QString &path);

    [[nodiscard]] bool hasEnded() const { return m_ended; }
    [[nodiscard]] uint exitCode() const { return m_exit; }
    [[nodiscard]] const QString &error() const { return m_error; }
    // The ids of the packages reported with the given info value (1 installed, 2 available).
    [[nodiscard]] QStringList packages(uint info) const;
    // Asks PackageKit to cancel the transaction, without waiting for its answer.
    void cancel();

Q_SIGNALS:
    void ended();
    // The transaction said something or changed, or it ended.
    void heard();

private Q_SLOTS:
    void onPackage(uint info, const QString &packageId, const QString &summary);
    void onErrorCode(uint code, const QString &details);
    void onFinished(uint exit, uint runtime);
    void onAnySignal(const QDBusMessage &message);

private:
    void end(uint exit);

    QDBusConnection m_bus;
    QString m_path;
    QDBusServiceWatcher m_watcher;
    QList<std::pair<uint, QString>> m_packages;
    QString m_error;
    uint m_exit = 0;
    bool m_ended = false;
};

} // namespace daloro
