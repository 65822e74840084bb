#include "transcript/SavedMeeting.h"

#include "core/IsoDate.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace daloro {

Result<QDateTime, QString> SavedMeeting::readDate(const QJsonValue &json)
{
    const auto date = json.isString() ? IsoDate::parse(json.toString()) : std::nullopt;
    if (!date)
        return fail(QStringLiteral("expected a date"));
    return *date;
}

Result<MeetingLanguage, QString> SavedMeeting::readLanguage(const QJsonValue &json)
{
    const auto language = fromString<MeetingLanguage>(json.toString());
    if (!json.isString() || !language)
        return fail(QStringLiteral("expected a language code"));
    return *language;
}

namespace {

Result<AudioSource, QString> readSource(const QJsonValue &json)
{
    const auto source = fromString<AudioSource>(json.toString());
    if (!json.isString() || !source)
        return fail(QStringLiteral("expected an audio source"));
    return *source;
}

Result<SavedMeeting::Line, QString> readLine(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    SavedMeeting::Line line{r.value(QLatin1String("timestamp"), SavedMeeting::readDate),
                            r.value(QLatin1String("source"), readSource),
                            r.string(QLatin1String("speaker")),
                            r.string(QLatin1String("original")),
                            r.string(QLatin1String("translation")),
                            r.optionalString(QLatin1String("note")),
                            r.boolean(QLatin1String("toUser")),
                            r.boolean(QLatin1String("mentionsUser")),
                            r.optionalBoolean(QLatin1String("bookmarked"))};
    if (!r.ok())
        return fail(r.error());
    return line;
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
    JsonReader r(doc.object(), QString());
    SavedMeeting meeting{r.uuid(QLatin1String("id")),
                         r.optionalString(QLatin1String("title")),
                         r.value(QLatin1String("start"), readDate),
                         r.value(QLatin1String("end"), readDate),
                         r.value(QLatin1String("sourceLanguage"), readLanguage),
                         r.value(QLatin1String("targetLanguage"), readLanguage),
                         r.records(QLatin1String("lines"), readLine),
                         r.optionalRecord(QLatin1String("summary"), MeetingSummary::decode)};
    if (!r.ok())
        return std::nullopt;
    return meeting;
}

} // namespace daloro
