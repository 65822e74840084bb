/*
 * Lets another process steer a running BackendEmulator through small JSON requests over HTTP. The
 * server passes each request to handle, which checks the token, then the method, then the body,
 * and finally picks the action by path. Actions call the emulator directly and the answer is given
 * before the handler returns. The helpers number and pathSuffix check the body's fields, so that
 * bad input is refused with a reason before the emulator is changed.
 */
#include "backend/BackendControl.h"

#include "backend/BackendEmulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <optional>

namespace daloro::emu {

namespace {

// Seconds of used time a person may set: ten years, far past any plan.
constexpr qint64 kMaxSeconds = 10LL * 366 * 24 * 3600;

HttpResponse answer(int status, const QJsonObject &body)
{
    return HttpResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse refusal(int status, const QString &why)
{
    return answer(status, QJsonObject{{QStringLiteral("error"), why}});
}

// A whole number in [low, high] from `object[key]`; none when absent, an error text when not such
// a number.
struct Number
{
    // With both members empty the key was absent, and the caller decides whether that is allowed.
    // Callers look at the error first.
    std::optional<qint64> value;
    QString error;
};
Number number(const QJsonObject &object, const QString &key, qint64 low, qint64 high)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return {};
    // Compared as a double first: a huge number never reaches the conversion to an integer.
    const double d = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    // The range test is written as a negation so that NaN fails it too. The text "5", the fraction
    // 3.5 and 1e300 are all refused.
    if (!value.isDouble() || !(d >= double(low) && d <= double(high)) || d != std::floor(d))
        return {std::nullopt,
                QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(key).arg(low).arg(high)};
    return {qint64(d), {}};
}

// A request path suffix: empty (every path) or starting with "/".
std::optional<QString> pathSuffix(const QJsonObject &object)
{
    const QJsonValue value = object.value(QLatin1String("path"));
    if (value.isUndefined())
        return QString();
    const QString path = value.toString();
    // toString gives an empty text for a number or null, which would otherwise pass as "every
    // path"; the isString test stops that. An empty optional means bad input, while an absent key
    // gives an empty text.
    if (!value.isString() || (!path.isEmpty() && !path.startsWith(u'/')))
        return std::nullopt;
    return path;
}

} // namespace

// Keeps a reference to the emulator, which therefore must outlive this object.
BackendControl::BackendControl(BackendEmulator &emulator, QByteArray token, QObject *parent)
    : QObject(parent)
    , m_emulator(emulator)
    , m_token(std::move(token))
    , m_server([this](const HttpRequest &request, const HttpServer::Responder &respond) {
        respond(handle(request));
    })
{
    m_server.setLimits(kMaxHeaderBytes, kMaxBodyBytes);
    // Nothing is kept of the requests, the tokens they carry included.
    m_server.setRecording(false);
}

bool BackendControl::listen(quint16 port)
{
    return m_server.listen(port);
}

QByteArray BackendControl::makeToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Draws on the operating system's random source; the 32 bytes become 64 hex digits.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

// An empty token refuses all requests rather than letting them all in. The length test also keeps
// the indexes of the loop below within the header.
bool BackendControl::authorized(const HttpRequest &request) const
{
    const QByteArray header = request.header("authorization");
    static constexpr QByteArrayView kScheme = "Bearer ";
    if (m_token.isEmpty() || !header.startsWith(kScheme) || header.size() != kScheme.size() + m_token.size())
        return false;
    // Compared in full whatever differs, so that the time taken tells nothing about the token.
    unsigned char difference = 0;
    // A differing byte leaves a bit set that later rounds cannot clear, so the result is zero only
    // for equal tokens.
    for (qsizetype i = 0; i < m_token.size(); ++i)
        difference |= static_cast<unsigned char>(header[kScheme.size() + i] ^ m_token[i]);
    return difference == 0;
}

HttpResponse BackendControl::handle(const HttpRequest &request)
{
    // Comes before any look at the path, so a caller without the token gets the same 401 for known
    // and unknown controls.
    if (!authorized(request))
        return refusal(401, QStringLiteral("the control token is missing or wrong"));

    const QString &path = request.path;
    // Only "/state" is read with GET. A GET for an unknown path therefore gets 405, and the 404 at
    // the end is reached by POST alone.
    if (path == QLatin1String("/state")) {
        if (request.method != "GET")
            return refusal(405, QStringLiteral("use GET"));
    } else if (request.method != "POST") {
        return refusal(405, QStringLiteral("use POST"));
    }
    QJsonObject body;
    // An empty or blank body counts as an empty object, so controls without required fields can be
    // called with no body. A JSON array is refused.
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return refusal(400, QStringLiteral("the body must be a JSON object"));
        body = document.object();
    }

    // Fetches the account anew on each call, so the reply to "/usage" shows the figures just set.
    // With plan 3600, extra 600 and used 5000 the difference is -800, reported as 0 remaining.
    const auto state = [this] {
        const BackendEmulator::Account account = m_emulator.account();
        const qint64 remaining =
            std::max<qint64>(0, account.planSeconds + account.extraSeconds - account.usedSeconds);
        return QJsonObject{
            {QStringLiteral("open_streams"), QJsonArray::fromStringList(m_emulator.openStreamIds())},
            {QStringLiteral("plan_seconds"), account.planSeconds},
            {QStringLiteral("used_seconds"), account.usedSeconds},
            {QStringLiteral("remaining_seconds"), remaining}};
    };

    if (path == QLatin1String("/state"))
        return answer(200, state());

    if (path == QLatin1String("/streams/end") || path == QLatin1String("/streams/expire")) {
        // The list is taken once, before any stream ends, so the reply names the streams that were
        // open when the request came.
        const QStringList ids = m_emulator.openStreamIds();
        for (const QString &id : ids) {
            if (path.endsWith(QLatin1String("/end")))
                m_emulator.endStreamRemotely(id);
            else
                m_emulator.expireStream(id);
        }
        return answer(200, QJsonObject{{QStringLiteral("streams"), QJsonArray::fromStringList(ids)}});
    }

    if (path == QLatin1String("/usage")) {
        const Number used = number(body, QStringLiteral("used_seconds"), 0, kMaxSeconds);
        const Number remaining = number(body, QStringLiteral("remaining_seconds"), 0, kMaxSeconds);
        if (!used.error.isEmpty() || !remaining.error.isEmpty())
            return refusal(400, used.error.isEmpty() ? remaining.error : used.error);
        // Equal means both were given or neither was; the two would contradict each other or leave
        // nothing to set.
        if (used.value.has_value() == remaining.value.has_value())
            return refusal(400, QStringLiteral("give either \"used_seconds\" or \"remaining_seconds\""));
        BackendEmulator::Account account = m_emulator.account();
        // The account stores used time, so a remaining time is converted. With plan 3600 and extra
        // 600, 1000 remaining gives 3200 used. Asking for 5000 gives 0 used, and the reply then
        // reports 4200 remaining, the most this account allows.
        account.usedSeconds =
            used.value ? *used.value
                       : std::max<qint64>(0, account.planSeconds + account.extraSeconds - *remaining.value);
        m_emulator.setAccount(account);
        return answer(200, state());
    }

    if (path == QLatin1String("/fail") || path == QLatin1String("/silence")) {
        const std::optional<QString> suffix = pathSuffix(body);
        if (!suffix)
            return refusal(400, QStringLiteral("\"path\" must be empty or start with \"/\""));
        const bool silence = path == QLatin1String("/silence");
        const Number times = number(body, QStringLiteral("times"), 1, kMaxTimes);
        if (!times.error.isEmpty())
            return refusal(400, times.error);
        // Leaves before the status is examined, since a silent reply needs none. Without "times"
        // the silence covers kMaxTimes requests, whereas a failure further down applies once.
        if (silence) {
            m_emulator.script(*suffix, Behaviour::silence(), int(times.value.value_or(kMaxTimes)));
            return answer(200, QJsonObject{{QStringLiteral("silent"), *suffix}});
        }
        const Number status = number(body, QStringLiteral("status"), 200, 599);
        // Unlike "times", the status has no default, so an absent one is refused with the same
        // text as a bad one.
        if (!status.error.isEmpty() || !status.value)
            return refusal(400, QStringLiteral("\"status\" must be a whole number from 200 to 599"));
        const QJsonValue code = body.value(QLatin1String("code"));
        const QJsonValue message = body.value(QLatin1String("message"));
        // Wrong types, null included, are refused here, so the default texts below stand in only
        // for absent keys.
        if ((!code.isUndefined() && !code.isString()) || (!message.isUndefined() && !message.isString()))
            return refusal(400, QStringLiteral("\"code\" and \"message\" must be texts"));
        m_emulator.script(*suffix,
                          BackendEmulator::error(int(*status.value),
                                                 code.toString(QStringLiteral("EMULATED")),
                                                 message.toString(QStringLiteral("Failed on request."))),
                          int(times.value.value_or(1)));
        return answer(200, QJsonObject{{QStringLiteral("failing"), *suffix}});
    }

    if (path == QLatin1String("/reset")) {
        // Drops the scripted replies; figures set through "/usage" are not put back here.
        m_emulator.clearScripts();
        return answer(200, QJsonObject{});
    }

    return refusal(404, QStringLiteral("no such control"));
}

} // namespace daloro::emu
