/*
 * Factories for scripted behaviours, and the step that turns one into an HTTP reply. Each factory
 * fills in the fields its kind needs and leaves the rest at their defaults; after() adds a delay
 * to a finished behaviour. response() carries over the status, body and streaming fields but not
 * the delay, so whoever applies the behaviour has to do the waiting.
 */
#include "common/Behaviour.h"

#include <utility>

namespace daloro::emu {

Behaviour Behaviour::respond(int status, QByteArray body)
{
    Behaviour b;
    b.kind = Kind::respond;
    b.status = status;
    b.body = std::move(body);
    return b;
}

Behaviour Behaviour::malformed(int status)
{
    return respond(status, QByteArrayLiteral("{\"data\": {\"unterminated"));
}

Behaviour Behaviour::delayed(std::chrono::milliseconds delay)
{
    Behaviour b;
    b.kind = Kind::delay;
    b.delay = delay;
    return b;
}

Behaviour Behaviour::silence()
{
    Behaviour b;
    b.kind = Kind::silence;
    return b;
}

Behaviour Behaviour::stall(int status, QByteArray body)
{
    Behaviour b = respond(status, std::move(body));
    // Set after respond(), which has already stored its own kind; trickle and endless work in the
    // same way.
    b.kind = Kind::stall;
    return b;
}

Behaviour Behaviour::hold()
{
    Behaviour b;
    b.kind = Kind::hold;
    return b;
}

Behaviour Behaviour::holdReply()
{
    Behaviour b;
    b.kind = Kind::holdReply;
    return b;
}

Behaviour Behaviour::trickle(int status, QByteArray body, std::chrono::milliseconds interval)
{
    Behaviour b = respond(status, std::move(body));
    b.kind = Kind::trickle;
    b.interval = interval;
    return b;
}

Behaviour Behaviour::endless(int status, QByteArray body, std::shared_ptr<EndlessBody> written)
{
    Behaviour b = respond(status, std::move(body));
    b.kind = Kind::endless;
    b.written = std::move(written);
    return b;
}

Behaviour Behaviour::endlessHead(std::shared_ptr<EndlessBody> written)
{
    Behaviour b = endless(200, {}, std::move(written));
    b.kind = Kind::endlessHead;
    return b;
}

Behaviour Behaviour::after(std::chrono::milliseconds delayBy) const
{
    // Works on a copy and replaces the delay rather than adding to it: delayed(100ms).after(200ms)
    // waits 200 ms.
    Behaviour b = *this;
    b.delay = delayBy;
    return b;
}

HttpResponse Behaviour::response() const
{
    HttpResponse response = HttpResponse::json(status, body);
    // Rounds down: a body of 7 bytes stops after 3, and one of a single byte sends none of it.
    if (kind == Kind::stall)
        response.stallAfter = body.size() / 2;
    if (kind == Kind::trickle)
        response.trickle = interval;
    // The server streams without end only when this pointer is set, and counts through it. A
    // behaviour without a tally therefore gets one of its own, new for each call.
    if (kind == Kind::endless || kind == Kind::endlessHead)
        response.endless = written ? written : std::make_shared<EndlessBody>();
    response.endlessHead = kind == Kind::endlessHead;
    return response;
}

} // namespace daloro::emu
