#include "ui/InstallOfferModel.h"

#include "session/SessionController.h"

#include <QPointer>

namespace daloro {

InstallOfferModel::InstallOfferModel(SessionController &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    for (auto signal : {&SessionController::translationDownloadOfferChanged,
                        &SessionController::translationPackStatusChanged})
        connect(&session, signal, this, &InstallOfferModel::changed);
}

InstallOfferModel::~InstallOfferModel() = default;

bool InstallOfferModel::shown() const
{
    return m_session.translationDownloadOffer().has_value();
}

QString InstallOfferModel::pairLabel() const
{
    return m_session.languagePairLabel();
}

QString InstallOfferModel::packageName() const
{
    return m_session.translationPackageName().value_or(QString());
}

void InstallOfferModel::install()
{
    if (!shown() || m_installing)
        return;
    m_tasks.add(run());
}

void InstallOfferModel::notNow()
{
    if (!m_installing)
        m_session.declineTranslationDownload();
}

QCoro::Task<void> InstallOfferModel::run()
{
    QPointer<InstallOfferModel> self(this);
    m_installing = true;
    Q_EMIT changed();
    // The session's own work: it runs to its end whether or not this window is still there.
    co_await m_session.downloadTranslationPack();
    if (!self)
        co_return;
    m_installing = false;
    Q_EMIT changed();
}

} // namespace daloro
