#pragma once

#include "common/HttpServer.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace daloro::emu {

// What an emulator does with a scripted request instead of (or before) its normal handling. The
// three emulators share this vocabulary: the auth and backend emulators apply it to HTTP requests
// (ScriptedReplies), the speech emulator to the HTTP head of a WebSocket handshake.
//
// Two kinds hold something back until the test calls releaseHeld(), and they differ in when the
// emulator acts on the request:
//   hold       keeps the REQUEST: nothing happens on arrival; on release it is handled as the
//              emulator stands at that moment (a state the test changed meanwhile shows).
//   holdReply  handles the request on ARRIVAL (its effects happen at once) and keeps only the
//              REPLY, which goes out unchanged on release.
struct Behaviour
{
    enum class Kind {
        respond,     // answer with `status` and `body`, after `delay`
        delay,       // handle normally, after `delay`
        silence,     // read the request and never answer
        stall,       // send the status, the headers and half of `body`, then nothing more
        hold,        // keep the request until releaseHeld(), then handle it normally
        holdReply,   // handle the request now, keep its reply until releaseHeld()
        trickle,     // send the status and the headers, then `body` one byte per `interval`
        endless,     // send the status and the headers, then a chunked body that never ends (HTTP only)
        endlessHead, // send the status, then header lines that never end (HTTP only)
    };

    Kind kind = Kind::respond;
    int status = 200;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds interval{0}; // trickle only
    // endless and endlessHead only: what went out, and when the client left
    std::shared_ptr<EndlessBody> written = nullptr;

    // Any status and raw body.
    static Behaviour respond(int status, QByteArray body);
    // A body that is not JSON.
    static Behaviour malformed(int status = 200);
    // Normal handling, late.
    static Behaviour delayed(std::chrono::milliseconds delay);
    static Behaviour silence();
    // A reply that stops halfway through its body.
    static Behaviour stall(int status, QByteArray body);
    // Kept unanswered until releaseHeld(); then answered as the emulator stands at that moment.
    // For answers that must reflect something that happened after the request arrived.
    static Behaviour hold();
    // Served at once (its effects happen on arrival) but its reply is kept until releaseHeld(),
    // so a test can act between the effect and the client seeing it.
    static Behaviour holdReply();
    // A reply whose body comes one byte per `interval`.
    static Behaviour trickle(int status, QByteArray body, std::chrono::milliseconds interval);
    // A reply whose chunked body starts with `body` and then never ends, written as fast as the
    // client reads it, as a hostile or broken service would; `written` counts what went out and
    // notes when the client closed the connection.
    static Behaviour endless(int status, QByteArray body, std::shared_ptr<EndlessBody> written);
    // A reply whose head never ends: "HTTP/1.1 200 OK", then header lines of 1 KiB as fast as the
    // client reads them, never the blank line that would end them.
    static Behaviour endlessHead(std::shared_ptr<EndlessBody> written);

    // The same behaviour, after `delay` (for respond, stall, trickle, endless and endlessHead: before
    // the reply starts).
    [[nodiscard]] Behaviour after(std::chrono::milliseconds delay) const;

    // The reply a respond, stall, trickle, endless or endlessHead behaviour sends (JSON content type).
    [[nodiscard]] HttpResponse response() const;
};

} // namespace daloro::emu
