#include "ui/UpdateNotice.h"

#include "core/OutsideText.h"

namespace daloro {

UpdateNotice::UpdateNotice(QObject *parent)
    : QObject(parent)
{}

void UpdateNotice::tell(Outcome outcome, const QString &version, const QString &reason)
{
    const QString plainReason = outcome == Outcome::Failed ? plainOutsideText(reason) : QString();
    const QString newVersion = outcome == Outcome::Newer ? version : QString();
    if (outcome == m_outcome && newVersion == m_version && plainReason == m_reason)
        return;
    m_outcome = outcome;
    m_version = newVersion;
    m_reason = plainReason;
    Q_EMIT changed();
}

QString UpdateNotice::title() const
{
    switch (m_outcome) {
    case Outcome::Newer:
        //: The update check found a newer version; the argument is its number
        return tr("Tovi? %1 is available.").arg(m_version);
    case Outcome::UpToDate:
        //: The update check found nothing newer
        return tr("Tovi? is up to date.");
    case Outcome::Failed:
        break;
    }
    //: The update check could not read the update feed; the reason follows under it
    return tr("Couldn't check for updates.");
}

QString UpdateNotice::message() const
{
    return m_reason;
}

void UpdateNotice::answer(Answer answer)
{
    Q_EMIT answered(answer);
}

} // namespace daloro
