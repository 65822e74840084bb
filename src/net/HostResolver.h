#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace daloro {

// Looks host names up for the HTTP client. The program uses the system's resolver; a test gives a
// resolver of its own, so that a name can stand for addresses on this computer.
class HostResolver
{
public:
    using Done = std::function<void(const QList<QHostAddress> &addresses)>;

    virtual ~HostResolver() = default;

    // Looks `host` up and calls `done` on the calling thread with its addresses, in the order the
    // system prefers them (empty when it found none), unless `context` is destroyed first. Never
    // calls `done` from within this call. Main thread.
    virtual void lookUp(const QString &host, QObject *context, Done done) const = 0;
};

// The system's resolver (getaddrinfo, on Qt's lookup threads): the calling thread never waits on it.
class SystemResolver final : public HostResolver
{
public:
    void lookUp(const QString &host, QObject *context, Done done) const override;
};

} // namespace daloro
