/*
 * Decides per request whether the emulator's handler answers normally or a scripted behaviour
 * drops, holds, delays or replaces the answer. Serving spends one use of the first matching
 * script, and a request without a match goes straight to the handler. Held requests and held
 * replies share one list, which keeps each responder until it is released.
 */
#include "common/ScriptedReplies.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace daloro::emu {

void RequestScripts::add(const QString &pathSuffix, Behaviour behaviour, int times)
{
    // A count of 0 must not get in: take() decrements before comparing with 0, so it would go to
    // -1 and the script would not run out.
    if (times > 0)
        m_scripts.append({pathSuffix, std::move(behaviour), times});
}

std::optional<Behaviour> RequestScripts::take(const QString &path)
{
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        if (path.endsWith(m_scripts[i].pathSuffix)) {
            // Copied first, because removeAt destroys the entry on its last use.
            Behaviour behaviour = m_scripts[i].behaviour;
            if (--m_scripts[i].remaining == 0)
                m_scripts.removeAt(i);
            return behaviour;
        }
    }
    return std::nullopt;
}

void ScriptedReplies::serve(const HttpRequest &request, const HttpServer::Responder &respond)
{
    const std::optional<Behaviour> scripted = m_scripts.take(request.path);
    if (!scripted) {
        m_handler(request, respond);
        return;
    }
    switch (scripted->kind) {
    case Behaviour::Kind::silence:
        // The responder is dropped uncalled, which leaves the connection open and its later
        // requests unread.
        return;
    case Behaviour::Kind::hold:
        m_held.append({request, respond, std::nullopt});
        return;
    case Behaviour::Kind::holdReply:
        // The handler may answer later; the reply is held whenever it comes.
        m_handler(request, [self = QPointer(this), request, respond](const HttpResponse &reply) {
            if (self)
                self->m_held.append({request, respond, reply});
        });
        return;
    case Behaviour::Kind::delay:
        // With this object as context, the timer's call is cancelled if the object is destroyed
        // first.
        QTimer::singleShot(scripted->delay, this, [this, request, respond] { m_handler(request, respond); });
        return;
    case Behaviour::Kind::respond:
    case Behaviour::Kind::stall:
    case Behaviour::Kind::trickle:
    case Behaviour::Kind::endless:
    case Behaviour::Kind::endlessHead:
        if (scripted->delay.count() > 0)
            QTimer::singleShot(scripted->delay, this,
                               [respond, reply = scripted->response()] { respond(reply); });
        else
            respond(scripted->response());
        return;
    }
}

ScriptedReplies::ScriptedReplies(HttpServer::Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{}

int ScriptedReplies::releaseHeld()
{
    // The list is emptied before the loop because answering can let further requests in; whatever
    // they add to m_held waits for the next release.
    const auto held = std::exchange(m_held, {});
    for (const Held &entry : held) {
        if (entry.reply)
            entry.respond(*entry.reply);
        else
            m_handler(entry.request, entry.respond);
    }
    return int(held.size());
}

} // namespace daloro::emu
