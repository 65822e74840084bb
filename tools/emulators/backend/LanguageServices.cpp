/*
 * Builds fixed, predictable JSON answers for the language services from the request body alone,
 * with no state between calls. answerLanguageService parses the body once and picks a builder by
 * service name; the builder returns the reply's data as a JSON object. Fields that are missing or
 * of the wrong type read as empty strings or arrays, so the builders still return a well-formed
 * object for an incomplete request.
 */
#include "backend/LanguageServices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace daloro::emu {

namespace {

QJsonObject reply(const QString &text, const QString &meaning)
{
    return QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("meaning"), meaning}};
}

QJsonValue translate(const QJsonObject &body)
{
    const QString sentence = body.value(QLatin1String("sentence")).toString();
    const QString target = body.value(QLatin1String("target")).toString();
    // Target "es" and sentence "Hello" give "[es] Hello"; without a target the tag is "[]".
    QJsonObject data{{QStringLiteral("translation"), u'[' + target + QStringLiteral("] ") + sentence}};
    for (const QJsonValue &name : body.value(QLatin1String("user_names")).toArray()) {
        // The empty check matters, because an empty string is contained in every sentence. The
        // match ignores case and word limits: the name "Al" is also found in "also".
        if (!name.toString().isEmpty() && sentence.contains(name.toString(), Qt::CaseInsensitive)) {
            data.insert(QStringLiteral("addressed_to"), QStringLiteral("listener"));
            // One match settles it; further names would insert the same value again.
            break;
        }
    }
    return data;
}

QJsonValue catchUp(const QJsonObject &body)
{
    QJsonArray points;
    QJsonArray bullets;
    for (const QJsonValue &line : body.value(QLatin1String("lines")).toArray()) {
        const QJsonObject object = line.toObject();
        const QString text = object.value(QLatin1String("original")).toString();
        points.append(QJsonObject{{QStringLiteral("speaker"), object.value(QLatin1String("label"))},
                                  {QStringLiteral("text"), text}});
        bullets.append(text);
    }
    return QJsonObject{{QStringLiteral("points"), points}, {QStringLiteral("bullets"), bullets}};
}

QJsonValue summary(const QJsonObject &body)
{
    const QJsonArray lines = body.value(QLatin1String("lines")).toArray();
    QJsonArray keyPoints;
    // Stops at the shorter of the two limits: 5 lines give 3 key points, 2 lines give 2.
    for (qsizetype i = 0; i < lines.size() && i < 3; ++i)
        keyPoints.append(lines.at(i).toObject().value(QLatin1String("original")));
    QJsonArray actions;
    // Without lines there is no last speaker to own an action, so the list stays empty.
    if (!lines.isEmpty()) {
        actions.append(
            QJsonObject{{QStringLiteral("owner"), lines.last().toObject().value(QLatin1String("label"))},
                        {QStringLiteral("text"), QStringLiteral("Follow up")},
                        {QStringLiteral("line"), lines.size()}});
    }
    return QJsonObject{
        {QStringLiteral("summary"), QStringLiteral("A meeting of %1 lines.").arg(lines.size())},
        {QStringLiteral("key_points"), keyPoints},
        {QStringLiteral("decisions"), QJsonArray()},
        {QStringLiteral("for_you"), QJsonArray()},
        {QStringLiteral("title"), QStringLiteral("Meeting")},
        {QStringLiteral("action_items"), actions},
    };
}

// Takes the body parameter only to match the other builders; the two replies do not depend on the
// request.
QJsonValue replies(const QJsonObject &)
{
    return QJsonObject{
        {QStringLiteral("replies"),
         QJsonArray{reply(QStringLiteral("Yes, of course."), QStringLiteral("Yes, of course.")),
                    reply(QStringLiteral("Let me check."), QStringLiteral("Let me check."))}}};
}

// The tones differ only in the prefix of "text", while "meaning" keeps the input as it came: "Send
// it" becomes "Please: Send it" in the polite tone.
QJsonValue compose(const QJsonObject &body)
{
    const QString text = body.value(QLatin1String("text")).toString();
    return QJsonObject{
        {QStringLiteral("casual"), reply(text, text)},
        {QStringLiteral("polite"), reply(QStringLiteral("Please: ") + text, text)},
        {QStringLiteral("formal"), reply(QStringLiteral("Respectfully: ") + text, text)},
    };
}

} // namespace

std::optional<QJsonValue> answerLanguageService(const QString &service, const QByteArray &body)
{
    // Malformed JSON gives a null document, so it fails the object test just as an array does. An
    // empty object passes.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (service == QLatin1String("translate"))
        return translate(object);
    if (service == QLatin1String("catch-up"))
        return catchUp(object);
    if (service == QLatin1String("summary"))
        return summary(object);
    if (service == QLatin1String("replies"))
        return replies(object);
    if (service == QLatin1String("compose"))
        return compose(object);
    // An unknown service name gives the same empty result as a bad body, so a caller that must
    // tell the two apart has to check the name itself. Names are compared with case.
    return std::nullopt;
}

} // namespace daloro::emu
