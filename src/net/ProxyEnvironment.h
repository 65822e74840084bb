#pragma once

#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

namespace daloro {

// The proxy settings of a process's environment, read as curl, wget and most command-line
// programs read them: https_proxy for https addresses and http_proxy for http ones, all_proxy for
// either when that one is not set, and no_proxy for the hosts reached directly. Each name is looked
// up lower-case first, then upper-case; an empty value counts as unset. HTTP_PROXY is not read in a
// CGI program (REQUEST_METHOD set), where a request's "Proxy:" header becomes it.
//
// The HTTP client reads them itself, ahead of the desktop's settings (libproxy, which Qt asks): that
// one drops a SOCKS proxy given as socks5h:// and a proxy given only in all_proxy, and the request
// then went direct, its host looked up here.
//
// A proxy address is scheme://[user[:password]@]host[:port], the scheme http:// when it has none:
//   http://    an HTTP proxy that tunnels (CONNECT); port 80 unless given
//   socks5h:// a SOCKS5 proxy that is handed the host's name; port 1080 unless given
//   socks5://  a SOCKS5 proxy handed the host's address, looked up here; port 1080 unless given
// Any other (https://, socks4://, socks4a://, a typing slip) is a proxy that is set but cannot be
// used: the request fails with that said, rather than go direct.
//
// no_proxy is a list of entries split by commas or blanks: "*" (every host), a domain ("example.com"
// or ".example.com" or "*.example.com": the domain and every host under it), an address
// ("192.0.2.7", "::1" or "[::1]") or a network ("10.0.0.0/8"), each perhaps with ":port" to name one
// port only. Loopback names and addresses ("localhost", names under it, 127.0.0.0/8, ::1) are
// always reached directly: a proxy would reach its own. Any other address of this computer (its
// address on the local network, say) goes through the proxy unless no_proxy names it.
//
// A user name or password in the address that holds a control character (CR, LF, NUL, any other
// below 0x20, or DEL), once decoded, makes the proxy one that cannot be used: it would go into the
// request to the proxy.
//
// A plain value, read once; any thread.
class ProxyEnvironment
{
public:
    // What the environment says of one address.
    struct Choice
    {
        enum class Kind {
            unset,    // no variable names a proxy for it: the desktop's settings decide
            direct,   // no proxy: no_proxy names the host, or it is a loopback name or address
            proxy,    // through `proxy`
            unusable, // a proxy is set that cannot be used: `problem` says why
        };
        Kind kind = Kind::unset;
        QNetworkProxy proxy{QNetworkProxy::NoProxy};
        // The variable that named the proxy, with `proxy` and `unusable`.
        QString variable;
        // With `unusable`: the proxy (without its credentials) and why it cannot be used, in a few
        // words, for the log and the request's error.
        QString problem;
    };

    // An environment that sets nothing.
    ProxyEnvironment() = default;
    explicit ProxyEnvironment(const QProcessEnvironment &environment);
    // This process's environment as it is now.
    [[nodiscard]] static ProxyEnvironment system();

    // The proxy for a request to `url` (http or https).
    [[nodiscard]] Choice choose(const QUrl &url) const;

    // Whether no_proxy names `host` (a name or an address) at `port`.
    [[nodiscard]] bool bypasses(const QString &host, int port) const;

    // Whether the user name or password of `proxy` holds a control character: one that may not stand
    // in a header field (all below 0x20 and DEL, a tab included).
    [[nodiscard]] static bool holdsControlCharacter(const QNetworkProxy &proxy);

private:
    struct Variable
    {
        QString name;
        QString value;
    };

    // The first of `names` that the environment sets to something.
    static Variable first(const QProcessEnvironment &environment, std::initializer_list<const char *> names);
    [[nodiscard]] static Choice parse(const Variable &variable);

    Variable m_https;
    Variable m_http;
    Variable m_all;
    QString m_noProxy;
};

} // namespace daloro
