#include "platform/SecretServiceStore.h"

#include "core/Log.h"

#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace daloro {

namespace {

struct JobOutcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

// Runs a QtKeychain job to its end and returns what it reported.
//
// The interface is synchronous because its callers need the answer before they go on (the session
// is restored before the first window, a write must be done before the account switches), while
// QtKeychain only works asynchronously: a job is started through a queued call and reports through
// its owner thread's event loop (the libsecret backend through the GLib main context of that
// thread). So someone has to turn the event loop until the job reports. The choices were:
//
//  - Run the jobs on a worker thread and block the main thread on it. No re-entrancy, but
//    QtKeychain serialises every job through one executor object that lives in the thread of the
//    first job; once that thread ends, the executor can never hear of a finished job again and
//    every later job waits forever. A worker that lives as long as the process would be global
//    state, and the window would not even repaint while the service shows an unlock prompt.
//  - A local QEventLoop on the calling (main) thread. This is the threading model QtKeychain is
//    built for; the window keeps repainting; the cost is re-entrancy: timers, sockets and queued
//    calls run while the caller waits. We limit that by keeping user input out of the local loop,
//    so no click or key press can start another command in the middle of one. Code running in
//    that window may itself use the store: its job queues behind ours in QtKeychain's FIFO
//    executor, so writes still reach the service in the order they were made.
//
// The second is the lesser evil, and it stays inside this file. A job that does not report within
// SecretServiceStore::kTimeout is abandoned (it deletes itself when it ends) and the call fails. A quit of
// the application ends the local loop too, and the call fails.
JobOutcome run(QKeychain::Job *job)
{
    job->setInsecureFallback(false);
    job->setAutoDelete(true);

    JobOutcome outcome;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job *done) {
        outcome.finished = true;
        outcome.error = done->error();
        outcome.errorString = done->errorString();
        if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
            outcome.data = read->binaryData();
        loop.quit();
    });
    QTimer::singleShot(SecretServiceStore::kTimeout, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

bool succeeded(const JobOutcome &outcome, const char *what, const QString &account)
{
    if (!outcome.finished) {
        qCWarning(Log::account).noquote() << "Secret service" << what << account << "did not finish in time";
        return false;
    }
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        qCWarning(Log::account).noquote()
            << "Secret service" << what << account << "failed:" << outcome.errorString;
    return outcome.error == QKeychain::NoError;
}

} // namespace

bool SecretServiceStore::set(const QString &value, const QString &account)
{
    const QString service = QString::fromLatin1(kService);
    if (value.isEmpty()) {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        const JobOutcome outcome = run(job);
        // Deleting what is not there leaves the store as asked.
        return succeeded(outcome, "delete", account) ||
               (outcome.finished && outcome.error == QKeychain::EntryNotFound);
    }
    if (value.size() > kMaxValueLength) {
        qCWarning(Log::account).noquote() << "Secret service store refused an oversized value for" << account;
        return false;
    }
    if (value.contains(QChar(u'\0'))) {
        qCWarning(Log::account).noquote()
            << "Secret service store refused a value for" << account << "holding a NUL character";
        return false;
    }
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    // Stored as text, so the item holds exactly the UTF-8 bytes of the value and other tools show it.
    job->setTextData(value);
    return succeeded(run(job), "write", account);
}

std::optional<QString> SecretServiceStore::string(const QString &account)
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setKey(account);
    const JobOutcome outcome = run(job);
    if (!succeeded(outcome, "read", account))
        return std::nullopt;

    // Strict: bytes that are not UTF-8 give nothing rather than a text with replacement
    // characters. A leading byte-order mark is part of the value, as it was written.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(outcome.data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace daloro
