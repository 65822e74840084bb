#pragma once

#include "auth/AuthError.h"
#include "auth/AuthSession.h"
#include "core/Result.h"

#include <QObject>
#include <QString>

#include <optional>

namespace daloro {

// The one token renewal in flight. The caller that starts it keeps it in the store; callers that
// arrive meanwhile hold a reference and wait for settled(), after which `outcome` is set, or
// `superseded` when the session changed while it ran and its result was dropped. Main thread.
class TokenRenewal : public QObject
{
    Q_OBJECT
public:
    explicit TokenRenewal(QString startedFrom)
        : m_startedFrom(std::move(startedFrom))
    {}

    // The refresh token the renewal was started with.
    [[nodiscard]] const QString &startedFrom() const { return m_startedFrom; }

    std::optional<Result<AuthSession, AuthError>> outcome;
    bool superseded = false;

Q_SIGNALS:
    void settled();

private:
    QString m_startedFrom;
};

} // namespace daloro
