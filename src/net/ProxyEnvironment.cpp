/*
 * Decides, for one URL, whether a request goes direct, through a proxy, or fails. The constructor
 * reduces the environment to a few strings, keeping the name of each proxy variable beside its
 * value so that messages can say which one is at fault. choose then picks the variable for the
 * URL's scheme, tests the host against loopback and the no_proxy entries, and only after that has
 * parse read the proxy address. A malformed proxy value is therefore reported only for a URL that
 * would have used it.
 */
#include "net/ProxyEnvironment.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

namespace daloro {

namespace {

QString withoutBrackets(const QString &host)
{
    return host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
}

// "localhost", a name under it, or a loopback address.
bool isLoopback(const QString &host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    // QHostAddress only parses text and looks nothing up, so a host name gives a null address and
    // counts as no loopback, whatever it resolves to.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// One entry of no_proxy against a host (lower-case, without a final dot or brackets) and its port.
bool entryNames(QString entry, const QString &host, int port)
{
    // The forms are tried from the most general to the plainest, and each step relies on the ones
    // before it: the port must be gone before the text can be read as an address, and what is no
    // address is taken as a domain.
    if (entry == QLatin1String("*"))
        return true;
    // A network: only an address is in it.
    if (entry.contains(u'/')) {
        const auto network = QHostAddress::parseSubnet(entry);
        const QHostAddress address(host);
        return !network.first.isNull() && !address.isNull() && address.isInSubnet(network);
    }
    // A port named after the host or address: "[::1]:8080", "example.com:443"; an IPv6 address
    // without brackets has colons of its own and names no port.
    int entryPort = -1;
    const qsizetype colon = entry.lastIndexOf(u':');
    const bool bracketed = entry.startsWith(u'[');
    // In "[::1]:8080" the last colon follows the "]", so 8080 is a port; in "example.com:443" the
    // last colon is also the first. In "::1" the first and last colons differ, so the entry is
    // left whole.
    if (colon > 0 && (bracketed ? entry.at(colon - 1) == u']' : entry.indexOf(u':') == colon)) {
        bool ok = false;
        entryPort = entry.mid(colon + 1).toInt(&ok);
        // An entry whose port is no number matches nothing, rather than being widened to every
        // port of that host.
        if (!ok)
            return false;
        entry.truncate(colon);
    }
    if (entryPort != -1 && entryPort != port)
        return false;
    entry = withoutBrackets(entry);
    const QHostAddress address(entry);
    // Addresses are compared as values, so "0:0:0:0:0:0:0:1" names the host "::1". A host that is
    // a name gives a null address here and does not match.
    if (!address.isNull())
        return address.isEqual(QHostAddress(host));
    // A domain: itself and every name under it, however it is written.
    if (entry.startsWith(QLatin1String("*.")))
        entry.remove(0, 2);
    else if (entry.startsWith(u'.'))
        entry.remove(0, 1);
    // The host has lost its final dot in choose, so the entry must lose its own for "example.com."
    // to match.
    if (entry.endsWith(u'.'))
        entry.chop(1);
    return !entry.isEmpty() && (host == entry || host.endsWith(u'.' + entry));
}

using ChoiceKind = ProxyEnvironment::Choice::Kind;

} // namespace

ProxyEnvironment::ProxyEnvironment(const QProcessEnvironment &environment)
    : m_https(first(environment, {"https_proxy", "HTTPS_PROXY"}))
    , m_all(first(environment, {"all_proxy", "ALL_PROXY"}))
    , m_noProxy(first(environment, {"no_proxy", "NO_PROXY"}).value)
{
    // In a CGI program a request's "Proxy:" header arrives as HTTP_PROXY.
    m_http = environment.contains(QStringLiteral("REQUEST_METHOD"))
                 ? first(environment, {"http_proxy"})
                 : first(environment, {"http_proxy", "HTTP_PROXY"});
}

ProxyEnvironment ProxyEnvironment::system()
{
    return ProxyEnvironment(QProcessEnvironment::systemEnvironment());
}

ProxyEnvironment::Variable ProxyEnvironment::first(const QProcessEnvironment &environment,
                                                   std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        // Trimming comes before the test, so a variable holding only blanks is passed over and the
        // next name gets its turn.
        const QString value = environment.value(QLatin1String(name)).trimmed();
        if (!value.isEmpty())
            return {QLatin1String(name), value};
    }
    return {};
}

ProxyEnvironment::Choice ProxyEnvironment::choose(const QUrl &url) const
{
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const Variable &own = https ? m_https : m_http;
    // Only an empty value falls back to all_proxy. A scheme's own variable that is set but
    // unusable is still the one chosen, and parse reports it.
    const Variable &named = own.value.isEmpty() ? m_all : own;
    // This comes before the loopback and no_proxy checks, so with no proxy variable set even
    // "localhost" gives unset, not direct.
    if (named.value.isEmpty())
        return {};
    // Brings the host to the form entryNames and isLoopback compare against: "Example.COM."
    // becomes "example.com".
    QString host = withoutBrackets(url.host().toLower());
    if (host.endsWith(u'.'))
        host.chop(1);
    if (isLoopback(host) || bypasses(host, url.port(https ? 443 : 80)))
        return {ChoiceKind::direct, QNetworkProxy(QNetworkProxy::NoProxy), {}, {}};
    return parse(named);
}

bool ProxyEnvironment::holdsControlCharacter(const QNetworkProxy &proxy)
{
    // The proxy carries credentials that parse has already decoded, so a "%0A" written in the
    // variable is seen here as a line feed.
    const auto holds = [](const QString &text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    };
    return holds(proxy.user()) || holds(proxy.password());
}

bool ProxyEnvironment::bypasses(const QString &host, int port) const
{
    // Blanks and commas may be mixed and repeated; empty parts are skipped, so an empty no_proxy
    // yields no entries. The list is lower-cased but `host` is not: a caller other than choose
    // must pass it lower-case, without brackets or a final dot.
    static const QRegularExpression kSeparators(QStringLiteral("[,\\s]+"));
    for (const QString &entry : m_noProxy.toLower().split(kSeparators, Qt::SkipEmptyParts)) {
        if (entryNames(entry, host, port))
            return true;
    }
    return false;
}

ProxyEnvironment::Choice ProxyEnvironment::parse(const Variable &variable)
{
    // Starts out as unusable, so each early return below needs to set only `problem`; the kind
    // changes to proxy at the very end, once every check has passed.
    Choice choice{ChoiceKind::unusable, QNetworkProxy(QNetworkProxy::NoProxy), variable.name, {}};
    // Without a scheme in front, QUrl could take the host of "proxy.example:3128" for the scheme.
    const QString text = variable.value.contains(QLatin1String("://"))
                             ? variable.value
                             : QStringLiteral("http://") + variable.value;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        // Not echoed: what cannot be read as an address cannot be told apart from its password.
        choice.problem = QStringLiteral("%1 holds no proxy address").arg(variable.name);
        return choice;
    }
    const QString scheme = url.scheme().toLower();
    const bool http = scheme == QLatin1String("http");
    const bool socks = scheme == QLatin1String("socks5h") || scheme == QLatin1String("socks5");
    const int port = url.port(http ? 80 : 1080);
    const QString shown = QStringLiteral("%1://%2:%3").arg(scheme, url.host()).arg(port);
    if (!http && !socks) {
        const QString kind = scheme == QLatin1String("https") ? QStringLiteral("a proxy reached over TLS")
                             : scheme.startsWith(QLatin1String("socks4"))
                                 ? QStringLiteral("a SOCKS4 proxy")
                                 : QStringLiteral("no kind of proxy known");
        choice.problem =
            QStringLiteral("%1 names %2, %3: only http://, socks5:// and socks5h:// proxies are used")
                .arg(variable.name, shown, kind);
        return choice;
    }
    // A missing port has already been given its default, so this catches an explicit ":0".
    if (port <= 0) {
        choice.problem = QStringLiteral("%1 names %2, which has no port").arg(variable.name, shown);
        return choice;
    }
    // Credentials are percent-decoded, since a "@" or ":" in a password has to be written encoded
    // in the variable: "p%40ss" becomes "p@ss".
    QNetworkProxy proxy(http ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy, url.host(),
                        quint16(port), url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    if (holdsControlCharacter(proxy)) {
        // Not echoed: the credentials are the person's secret.
        choice.problem =
            QStringLiteral("%1 names %2 with a user name or password that holds a control character")
                .arg(variable.name, shown);
        return choice;
    }
    // Without this capability Qt resolves the host itself and hands the proxy an address; socks5h
    // keeps it, so the proxy gets the name.
    if (scheme == QLatin1String("socks5"))
        proxy.setCapabilities(proxy.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
    choice.kind = ChoiceKind::proxy;
    choice.proxy = proxy;
    return choice;
}

} // namespace daloro
