/*
 * Passes the session's translation download offer to QML and the user's answer back, keeping no
 * copy of the state: each getter asks the session anew.
 */
#include "ui/InstallOfferModel.h"

#include "session/SessionController.h"

namespace daloro {

InstallOfferModel::InstallOfferModel(SessionController &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    // One `changed` notifies for all four properties, so any of these signals makes bindings read
    // every one again.
    for (auto signal :
         {&SessionController::translationDownloadOfferChanged,
          &SessionController::translationPackStatusChanged, &SessionController::draftTranslatorChanged,
          &SessionController::translationPackDownloadingChanged})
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
    // Without a package name QML gets an empty string.
    return m_session.translationPackageName().value_or(QString());
}

bool InstallOfferModel::installing() const
{
    return m_session.translationPackDownloading();
}

void InstallOfferModel::install()
{
    // A second click during an install, or one after the offer went, starts nothing.
    if (!shown() || installing())
        return;
    // The session's own work: it runs to its end whether or not this window is still there, and
    // touches nothing of this model.
    m_tasks.add(m_session.downloadTranslationPack());
}

void InstallOfferModel::notNow()
{
    // Once the install runs, the offer can no longer be declined from here.
    if (!installing())
        m_session.declineTranslationDownload();
}

} // namespace daloro
