#include "platform/PackageKitInstaller.h"

#include "core/Log.h"
#include "core/OutsideText.h"
#include "platform/PackageKitTransaction.h"

#include <QCoreApplication>
#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <memory>

namespace daloro {

namespace {

const QString kService = QStringLiteral("org.freedesktop.PackageKit");
const QString kPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kInterface = QStringLiteral("org.freedesktop.PackageKit");
const QString kTransactionInterface = QStringLiteral("org.freedesktop.PackageKit.Transaction");

// PackageKit's bit fields: the filter "none" (every package, installed or not) and the
// transaction flag "only trusted" (nothing from an unauthenticated source).
constexpr quint64 kFilterNone = quint64(1) << 1;
constexpr quint64 kOnlyTrusted = quint64(1) << 1;
// The info values of a package: installed, available.
constexpr uint kInfoInstalled = 1;
constexpr uint kInfoAvailable = 2;

using InstallResult = Result<void, TranslationPackError>;

// Errors of the bus itself: nobody there to answer.
bool nobodyAnswered(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return true;
    default:
        return false;
    }
}

// The bus's error text is outside text: one plain line for the log and the user.
QString oneLine(const QString &text)
{
    return plainOutsideText(text);
}

// How long a transaction may stay silent, and on which clock.
struct Silence
{
    std::shared_ptr<const Clock> clock;
    Clock::Duration limit;
};

// Runs one transaction: creates it, calls `method` with `arguments` on it and waits until it has
// finished, or until it has said nothing for the silence limit (then it is cancelled). Null with
// `failure` set when it could not run or went silent.
QCoro::Task<std::unique_ptr<PackageKitTransaction>>
runTransaction(QDBusConnection bus, QString package, QString method, QVariantList arguments, Silence silence,
               std::optional<TranslationPackError> *failure)
{
    const QDBusMessage create =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateTransaction"));
    const QDBusMessage created = co_await bus.asyncCall(create);
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        const QDBusError error(created);
        qCInfo(Log::translate) << "PackageKit did not start a transaction:" << oneLine(error.message());
        *failure = nobodyAnswered(error)
                       ? TranslationPackError::noInstaller(package)
                       : TranslationPackError::installFailed(package, oneLine(error.message()));
        co_return std::unique_ptr<PackageKitTransaction>();
    }
    const QString path = qdbus_cast<QDBusObjectPath>(created.arguments().first()).path();
    auto transaction = std::make_unique<PackageKitTransaction>(bus, path);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kTransactionInterface, method);
    call.setArguments(arguments);
    const QDBusMessage started = co_await bus.asyncCall(call);
    if (started.type() != QDBusMessage::ReplyMessage) {
        const QDBusError error(started);
        *failure = TranslationPackError::installFailed(package, oneLine(error.message()));
        co_return std::unique_ptr<PackageKitTransaction>();
    }
    // Every sign of life starts the silence over.
    while (!transaction->hasEnded()) {
        const auto deadline = silence.clock->now() + silence.limit;
        auto waiting =
            waitForSignal(*silence.clock, deadline, transaction.get(), &PackageKitTransaction::heard);
        if (co_await std::move(waiting) != WaitEnd::deadline || transaction->hasEnded())
            continue;
        transaction->cancel();
        qCInfo(Log::translate).noquote()
            << QStringLiteral("PackageKit's %1 said nothing for %2 s: cancelled it")
                   .arg(method)
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(silence.limit).count());
        //: Why a package could not be installed: the system's software installer stopped answering
        *failure = TranslationPackError::installFailed(
            package,
            QCoreApplication::translate("PackageKitInstaller", "the software installer stopped answering"));
        co_return std::unique_ptr<PackageKitTransaction>();
    }
    co_return transaction;
}

} // namespace

PackageKitInstaller::PackageKitInstaller(QDBusConnection bus, std::shared_ptr<const Clock> clock,
                                         Clock::Duration silenceLimit)
    : m_bus(std::move(bus))
    , m_clock(std::move(clock))
    , m_silenceLimit(silenceLimit)
{}

QCoro::Task<InstallResult> PackageKitInstaller::install(QString package)
{
    // Nothing of `this` is used after the first wait: the bus and the package travel as copies.
    const QDBusConnection bus = m_bus;
    const Silence silence{m_clock, m_silenceLimit};
    if (!bus.isConnected())
        co_return fail(TranslationPackError::noInstaller(package));

    std::optional<TranslationPackError> failure;
    const QVariantList resolveArguments{QVariant::fromValue(kFilterNone), QStringList{package}};
    const auto resolved =
        co_await runTransaction(bus, package, QStringLiteral("Resolve"), resolveArguments, silence, &failure);
    if (!resolved)
        co_return fail(*failure);
    if (resolved->exitCode() != PackageKitTransaction::kExitSuccess)
        co_return fail(TranslationPackError::installFailed(package, resolved->error()));
    if (!resolved->packages(kInfoInstalled).isEmpty())
        co_return InstallResult();
    const QStringList available = resolved->packages(kInfoAvailable);
    if (available.isEmpty()) {
        //: Why a package could not be installed
        co_return fail(TranslationPackError::installFailed(
            package, QCoreApplication::translate("PackageKitInstaller",
                                                 "it is not in the system's software sources")));
    }

    const QVariantList installArguments{QVariant::fromValue(kOnlyTrusted), QStringList{available.first()}};
    const auto installed = co_await runTransaction(bus, package, QStringLiteral("InstallPackages"),
                                                   installArguments, silence, &failure);
    if (!installed)
        co_return fail(*failure);
    if (installed->exitCode() != PackageKitTransaction::kExitSuccess) {
        const QString reason = installed->error().isEmpty()
                                   ? QCoreApplication::translate("PackageKitInstaller", "it was cancelled")
                                   : installed->error();
        co_return fail(TranslationPackError::installFailed(package, reason));
    }
    qCInfo(Log::translate) << "installed" << package;
    co_return InstallResult();
}

} // namespace daloro
