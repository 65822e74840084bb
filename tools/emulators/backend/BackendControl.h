#pragma once

#include "common/HttpServer.h"

#include <QByteArray>
#include <QObject>

namespace daloro::emu {

class BackendEmulator;

// The backend emulator program's remote control, so that a person trying the application can make
// the backend do what the tests script in-process: a small HTTP service on 127.0.0.1 of its own
// (apart from the backend's port, so that scripting every backend path never catches the control
// itself), where every request must carry "Authorization: Bearer <token>". The program makes the
// token at random and writes it with the control's address to a file only its user can read
// (scripts/emulator-control reads it there).
//
// The account /state and /usage read and change is that of the user who called the backend last
// (the one signed in to the program being tried), else the one new users start from.
//
//   GET  /state            {"open_streams", "plan_seconds", "used_seconds", "remaining_seconds"}
//   POST /streams/end      every open stream ends as if another computer took it over: its next
//                          heartbeat gets 409 STREAM_ENDED
//   POST /streams/expire   every open stream lapses: its next heartbeat gets 410 STREAM_EXPIRED
//   POST /usage            {"used_seconds": N} or {"remaining_seconds": N}: the account's used
//                          time from now on (v1/me and the next grants read it)
//   POST /fail             {"path", "status", "code", "message", "times"}: the next `times`
//                          (default 1) requests whose path ends with `path` get `status` with the
//                          backend's error body {"error": {"code", "message"}}
//   POST /silence          {"path", "times"}: the next `times` requests whose path ends with `path`
//                          (every path when empty or absent) are read and never answered; without
//                          `times`, until /reset
//   POST /reset            drops every request script (/fail and /silence)
// Answers are JSON; a refused request gets {"error": "<one line>"} with 400, 401, 404, 405 or, for
// a head or body over the bounds below, 431 or 413.
//
// Main thread, beside the emulator it controls, which must outlive it.
class BackendControl : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeaderBytes = 8 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 16 * 1024;
    // The most times one script may be given: enough to mean "from now on".
    static constexpr int kMaxTimes = 1'000'000;

    BackendControl(BackendEmulator &emulator, QByteArray token, QObject *parent = nullptr);

    bool listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_server.port(); }

    // A token for the control: 32 random bytes from the system's generator, hex-encoded.
    [[nodiscard]] static QByteArray makeToken();

private:
    HttpResponse handle(const HttpRequest &request);
    [[nodiscard]] bool authorized(const HttpRequest &request) const;

    BackendEmulator &m_emulator;
    QByteArray m_token;
    HttpServer m_server;
};

} // namespace daloro::emu
