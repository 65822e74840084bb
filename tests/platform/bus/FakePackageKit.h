#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace daloro::test {

// What a stand-in PackageKit reports and what was asked of it.
struct FakeState
{
    struct Package
    {
        uint info;
        QString id;
    };

    QDBusConnection bus;
    // What Resolve reports.
    QList<Package> resolves;
    // When set, InstallPackages fails with this error.
    QString installError;
    // When set, InstallPackages reports its progress once while accepting and then never says
    // another word (until progress() speaks for it, or finish() ends it).
    bool silentInstall = false;
    // Each call to a transaction: its method and arguments.
    QStringList calls;
    // The path of the newest transaction.
    QString lastTransaction;

    void emitSignal(const QString &path, const QString &interface, const QString &name,
                    const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        bus.send(message);
    }
    // The newest transaction's progress changes, as a property (PackageKit's own way) or as the
    // progress signal of an item.
    void progress(uint percent, bool asProperty)
    {
        if (asProperty)
            emitSignal(lastTransaction, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"),
                       {QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                        QVariantMap{{QStringLiteral("Percentage"), percent}}, QStringList()});
        else
            emitSignal(lastTransaction, QStringLiteral("org.freedesktop.PackageKit.Transaction"),
                       QStringLiteral("ItemProgress"),
                       {QStringLiteral("apertium;1;all;debian"), 8u, percent});
    }
    // A transaction (by default the newest) ends, as a held (silent) install ends once the test
    // lets it: with success, or with `error` reported first.
    void finish(const QString &error = {}, QString path = {})
    {
        if (path.isEmpty())
            path = lastTransaction;
        const QString transaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");
        if (!error.isEmpty())
            emitSignal(path, transaction, QStringLiteral("ErrorCode"), {7u, error});
        emitSignal(path, transaction, QStringLiteral("Finished"), {error.isEmpty() ? 1u : 2u, 5u});
    }
};

// One transaction of the stand-in: Resolve reports the packages it was given; InstallPackages
// succeeds or reports the error.
class FakeTransaction final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public:
    FakeTransaction(FakeState *state, QString path, QObject *parent)
        : QObject(parent)
        , m_state(state)
        , m_path(std::move(path))
    {}

public Q_SLOTS:
    void Resolve(qulonglong filter, const QStringList &packages)
    {
        m_state->calls.append(QStringLiteral("Resolve %1 %2").arg(filter).arg(packages.join(u',')));
        QTimer::singleShot(0, this, [this] {
            for (const FakeState::Package &p : m_state->resolves)
                emitSignal(QStringLiteral("Package"), {p.info, p.id, QStringLiteral("summary")});
            emitSignal(QStringLiteral("Finished"), {1u, 5u});
        });
    }
    void InstallPackages(qulonglong flags, const QStringList &ids)
    {
        m_state->calls.append(QStringLiteral("InstallPackages %1 %2").arg(flags).arg(ids.join(u',')));
        if (m_state->silentInstall) {
            // Sent before the reply, so it has reached the installer once the reply has: a test
            // that sees the installer waiting knows no sign of life is still on its way.
            m_state->progress(10, false);
            return;
        }
        QTimer::singleShot(0, this, [this] { m_state->finish(m_state->installError, m_path); });
    }

    void Cancel() { m_state->calls.append(QStringLiteral("Cancel")); }

private:
    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        m_state->emitSignal(m_path, QStringLiteral("org.freedesktop.PackageKit.Transaction"), name,
                            arguments);
    }

    FakeState *m_state;
    QString m_path;
};

// A stand-in for PackageKit on its own connection to the private bus.
class FakePackageKit final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
public:
    explicit FakePackageKit(QList<FakeState::Package> resolves)
        : state{QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-packagekit")),
                std::move(resolves),
                {},
                false,
                {},
                {}}
    {
        state.bus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), this,
                                 QDBusConnection::ExportAllSlots);
        m_registered = state.bus.registerService(QStringLiteral("org.freedesktop.PackageKit"));
    }
    ~FakePackageKit() override
    {
        state.bus.unregisterService(QStringLiteral("org.freedesktop.PackageKit"));
        state.bus.unregisterObject(QStringLiteral("/org/freedesktop/PackageKit"));
        for (int i = 1; i <= m_transactions; ++i)
            state.bus.unregisterObject(QStringLiteral("/transaction/%1").arg(i));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-packagekit"));
    }

    bool registered() const { return m_registered; }

    FakeState state;

public Q_SLOTS:
    QDBusObjectPath CreateTransaction()
    {
        const QString path = QStringLiteral("/transaction/%1").arg(++m_transactions);
        state.lastTransaction = path;
        state.bus.registerObject(path, new FakeTransaction(&state, path, this),
                                 QDBusConnection::ExportAllSlots);
        return QDBusObjectPath(path);
    }

private:
    bool m_registered = false;
    int m_transactions = 0;
};

} // namespace daloro::test
