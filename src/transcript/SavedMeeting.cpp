#include "transcript/SavedMeeting.h"

#include "core/IsoDate.h"
#include "core/JsonRead.h"
#include "core/JsonWriter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace daloro {

namespace {

std::optional<QDateTime> readDate(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return IsoDate::parse(json.toString());
}

std::optional<AudioSource> readSource(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return fromString<AudioSource>(json.toString());
}

std::optional<MeetingLanguage> readLanguage(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return fromString<MeetingLanguage>(json.toString());
}

std::optional<QUuid> readId(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    const QString text = json.toString();
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<SavedMeeting::Line> readLine(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject o = json.toObject();
    auto timestamp = readDate(o.value(QLatin1String("timestamp")));
    auto source = readSource(o.value(QLatin1String("source")));
    auto speaker = JsonRead::string(o.value(QLatin1String("speaker")));
    auto original = JsonRead::string(o.value(QLatin1String("original")));
    auto translation = JsonRead::string(o.value(QLatin1String("translation")));
    auto note = JsonRead::optional(o, QLatin1String("note"), JsonRead::string);
    auto toUser = JsonRead::boolean(o.value(QLatin1String("toUser")));
    auto mentionsUser = JsonRead::boolean(o.value(QLatin1String("mentionsUser")));
    auto bookmarked = JsonRead::optional(o, QLatin1String("bookmarked"), JsonRead::boolean);
    if (!timestamp || !source || !speaker || !original || !translation || !note || !toUser || !mentionsUser ||
        !bookmarked)
        return std::nullopt;
    return SavedMeeting::Line{
        std::move(*timestamp), *source, std::move(*speaker), std::move(*original), std::move(*translation),
        std::move(*note),      *toUser, *mentionsUser,       *bookmarked};
}

} // namespace

QString SavedMeeting::preview() const
{
    for (const Line &line : lines) {
        if (!line.translation.isEmpty())
            return line.translation;
    }
    return lines.isEmpty() ? QString() : lines.first().original;
}

SavedMeeting::Rebuilt SavedMeeting::segments() const
{
    QList<Segment> segments;
    segments.reserve(lines.size());
    QHash<QUuid, QString> speakers;
    speakers.reserve(lines.size());
    for (const Line &line : lines) {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = line.source;
        s.run = 0;
        s.original = line.original;
        s.timestamp = line.timestamp;
        s.refinedTranslation = line.translation;
        s.status = SegmentStatus::refined();
        s.note = line.note;
        s.toUser = line.toUser;
        s.mentionsUser = line.mentionsUser;
        s.bookmarked = line.bookmarked.value_or(false);
        speakers.insert(s.id, line.speaker);
        segments.append(std::move(s));
    }
    auto speakerName = [speakers = std::move(speakers)](const Segment &segment) {
        const auto it = speakers.constFind(segment.id);
        return it != speakers.constEnd() ? *it : label(segment.source);
    };
    return Rebuilt{std::move(segments), std::move(speakerName)};
}

QString SavedMeeting::idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString SavedMeeting::fileName(const QUuid &id)
{
    return idText(id) + QStringLiteral(".json");
}

QByteArray SavedMeeting::toJson() const
{
    JsonWriter out;
    out.beginObject();
    out.field(u"id", idText(id));
    if (title)
        out.field(u"title", *title);
    out.field(u"start", IsoDate::format(start));
    out.field(u"end", IsoDate::format(end));
    out.field(u"sourceLanguage", toString(sourceLanguage));
    out.field(u"targetLanguage", toString(targetLanguage));
    out.key(u"lines");
    out.beginArray();
    for (const Line &line : lines) {
        out.beginObject();
        out.field(u"timestamp", IsoDate::format(line.timestamp));
        out.field(u"source", toString(line.source));
        out.field(u"speaker", line.speaker);
        out.field(u"original", line.original);
        out.field(u"translation", line.translation);
        if (line.note)
            out.field(u"note", *line.note);
        out.field(u"toUser", line.toUser);
        out.field(u"mentionsUser", line.mentionsUser);
        if (line.bookmarked)
            out.field(u"bookmarked", *line.bookmarked);
        out.endObject();
    }
    out.endArray();
    if (summary) {
        out.key(u"summary");
        summary->writeJson(out);
    }
    out.endObject();
    return out.take();
}

std::optional<SavedMeeting> SavedMeeting::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    auto id = readId(o.value(QLatin1String("id")));
    auto title = JsonRead::optional(o, QLatin1String("title"), JsonRead::string);
    auto start = readDate(o.value(QLatin1String("start")));
    auto end = readDate(o.value(QLatin1String("end")));
    auto sourceLanguage = readLanguage(o.value(QLatin1String("sourceLanguage")));
    auto targetLanguage = readLanguage(o.value(QLatin1String("targetLanguage")));
    auto lines = JsonRead::list(o.value(QLatin1String("lines")), readLine);
    auto summary = JsonRead::optional(o, QLatin1String("summary"), MeetingSummary::fromJson);
    if (!id || !title || !start || !end || !sourceLanguage || !targetLanguage || !lines || !summary)
        return std::nullopt;
    return SavedMeeting{*id,
                        std::move(*title),
                        std::move(*start),
                        std::move(*end),
                        *sourceLanguage,
                        *targetLanguage,
                        std::move(*lines),
                        std::move(*summary)};
}

} // namespace daloro
