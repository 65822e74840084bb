#pragma once

#include "common/Behaviour.h"
#include "common/HttpServer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace daloro::emu {

// Which of the coming requests get which Behaviour: scripts matched by path suffix, each for a
// number of times. Main thread only.
class RequestScripts
{
public:
    // The next `times` requests whose path (as sent, still percent-encoded) ends with
    // `pathSuffix` get `behaviour`; an empty suffix matches every path. Scripts are consulted in
    // the order they were added; an exhausted one is dropped.
    void add(const QString &pathSuffix, Behaviour behaviour, int times = 1);
    void clear() { m_scripts.clear(); }
    [[nodiscard]] bool isEmpty() const { return m_scripts.isEmpty(); }
    // The behaviour for a request on `path`, spending one of its script's times; none when no
    // script matches.
    [[nodiscard]] std::optional<Behaviour> take(const QString &path);

private:
    struct Script
    {
        QString pathSuffix;
        Behaviour behaviour;
        int remaining = 0;
    };
    QList<Script> m_scripts;
};

// The request scripts of one HTTP emulator and what they hold back. An emulator serves every request
// through serve(): a request whose path matches a script gets that script's Behaviour, any other
// goes to the emulator's own handler. Main thread only; the delays are real timers (the emulated
// service's own time, not the program's).
class ScriptedReplies : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedReplies(HttpServer::Handler handler, QObject *parent = nullptr);

    // See RequestScripts::add.
    void script(const QString &pathSuffix, Behaviour behaviour, int times = 1)
    {
        m_scripts.add(pathSuffix, std::move(behaviour), times);
    }
    void clearScripts() { m_scripts.clear(); }

    // Serves one request: by its script when one matches, else by the handler.
    void serve(const HttpRequest &request, const HttpServer::Responder &respond);

    // Lets go of everything held, in arrival order: a held request is handled now, a held reply
    // is sent. Returns how many there were.
    int releaseHeld();
    // Requests or replies held right now (a holdReply counts once its reply exists).
    [[nodiscard]] int heldCount() const { return int(m_held.size()); }

private:
    struct Held
    {
        HttpRequest request;
        HttpServer::Responder respond;
        std::optional<HttpResponse> reply; // set for a held reply, none for a held request
    };

    HttpServer::Handler m_handler;
    RequestScripts m_scripts;
    QList<Held> m_held;
};

} // namespace daloro::emu
