/*
 * Converts an archived meeting to and from the JSON bytes of its file, and rebuilds its lines as
 * segments for display and export. Reading takes every field but the summary through one
 * JsonReader, whose verdict is checked once at the end; a failure there rejects the whole file.
 * The summary is decoded afterwards on its own, so its failure costs only the summary. In that
 * case a small scanner returns to the raw bytes and cuts the member out, and toJson() puts those
 * bytes back as long as no new summary has been set.
 */
#include "transcript/SavedMeeting.h"

#include "core/IsoDate.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "core/Log.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace daloro {

Result<QDateTime, QString> SavedMeeting::readDate(const QJsonValue &json)
{
    // A wrong type and a text that does not parse both end as nullopt, so the one check below
    // covers both.
    const auto date = json.isString() ? IsoDate::parse(json.toString()) : std::nullopt;
    if (!date)
        return fail(QStringLiteral("expected a date"));
    return *date;
}

Result<MeetingLanguage, QString> SavedMeeting::readLanguage(const QJsonValue &json)
{
    // toString() gives an empty text for a non-string value instead of failing, so the isString()
    // test below is what rejects a number or null by its type.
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
    // Filled by position, in the order of Line's fields. Speaker, original and translation are all
    // strings, so swapping two of them would still compile.
    SavedMeeting::Line line{r.value(QLatin1String("timestamp"), SavedMeeting::readDate),
                            r.value(QLatin1String("source"), readSource),
                            r.string(QLatin1String("speaker")),
                            r.string(QLatin1String("original")),
                            r.string(QLatin1String("translation")),
                            r.optionalString(QLatin1String("note")),
                            r.boolean(QLatin1String("toUser")),
                            r.boolean(QLatin1String("mentionsUser")),
                            r.optionalBoolean(QLatin1String("bookmarked"))};
    // The reads above are not checked one by one; `line` may be used only once this test has
    // passed.
    if (!r.ok())
        return fail(r.error());
    return line;
}

// The text of the top-level member `key` of `json`, an object already known to be valid JSON, as it
// was written; none when no member's key is written as `key` (a key spelled with escapes, say).
std::optional<QByteArray> memberText(const QByteArray &json, QByteArrayView key)
{
    // The helpers share the index `i` and each leaves it just past what it skipped. Scanning bytes
    // is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or above and cannot
    // pass for a quotation mark, bracket or backslash.
    const qsizetype n = json.size();
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < n && (json[i] == ' ' || json[i] == '\n' || json[i] == '\r' || json[i] == '\t'))
            ++i;
    };
    // From the opening quotation mark to just past the closing one.
    auto skipString = [&] {
        for (++i; i < n && json[i] != '"'; ++i) {
            // Steps over the escaped character, so that \" does not end the string.
            if (json[i] == '\\')
                ++i;
        }
        ++i;
    };
    // To just past the value: a string, a nested object or array, or a bare word or number.
    auto skipValue = [&] {
        // One counter serves braces and brackets alike, because valid JSON already pairs them
        // correctly. For {"a":[1,2]} it runs 1, 2, 1, 0, and the comma inside is passed over at
        // depth 2.
        int depth = 0;
        while (i < n) {
            const char c = json[i];
            // Strings are skipped whole so that brackets and commas inside them do not count. At
            // depth 0 the string is the value itself; deeper down it is a key or an element.
            if (c == '"') {
                skipString();
                if (depth == 0)
                    return;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // This bracket closes the enclosing object, as after the 12 in {"n":12}. It is
                // left unread for the caller, like the comma below.
                if (depth == 0)
                    return;
                if (--depth == 0) {
                    ++i;
                    return;
                }
            } else if (c == ',' && depth == 0) {
                return;
            }
            ++i;
        }
    };

    skipSpace();
    if (i >= n || json[i] != '{')
        return std::nullopt;
    ++i;
    std::optional<QByteArray> found;
    // Each round takes one name, its value and the comma after it. The closing brace ends the
    // loop, at the first test for an empty object.
    for (;;) {
        skipSpace();
        if (i >= n || json[i] != '"')
            break;
        const qsizetype nameStart = i + 1;
        skipString();
        // The name as written, escapes not decoded. `i` is already past the closing mark, hence
        // the 1 taken off: for {"id" the name starts at 2, `i` is 5 and the length is 2.
        const QByteArrayView name(json.constData() + nameStart, i - 1 - nameStart);
        skipSpace();
        ++i; // the colon
        skipSpace();
        const qsizetype valueStart = i;
        // A bare number or word has no closing mark, so the skip runs over spaces up to the comma
        // or brace; trimmed() removes them below.
        skipValue();
        // A repeated key: the last one counts, as for the reader.
        if (name == key)
            found = json.mid(valueStart, i - valueStart).trimmed();
        skipSpace();
        if (i >= n || json[i] != ',')
            break;
        ++i;
    }
    return found;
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
    // Segment::speaker holds a recogniser's label, not the saved display name, so the names travel
    // beside the segments, keyed by their new ids.
    QHash<QUuid, QString> speakers;
    speakers.reserve(lines.size());
    for (const Line &line : lines) {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = line.source;
        s.run = 0;
        s.original = line.original;
        s.timestamp = line.timestamp;
        // Set even when the text is empty, so shownTranslation() returns exactly what was saved.
        s.refinedTranslation = line.translation;
        s.status = SegmentStatus::refined();
        s.note = line.note;
        s.toUser = line.toUser;
        s.mentionsUser = line.mentionsUser;
        s.bookmarked = line.bookmarked.value_or(false);
        speakers.insert(s.id, line.speaker);
        segments.append(std::move(s));
    }
    // The lambda owns the names and so outlives this call and the meeting. Ids are new on each
    // call, so segments from another call get only their source's label.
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
        // Tests presence, not the value: a stored false is written again as false, and an absent
        // flag stays absent.
        if (line.bookmarked)
            out.field(u"bookmarked", *line.bookmarked);
        out.endObject();
    }
    out.endArray();
    // A readable summary wins, so the damaged bytes are dropped from the file once a new one
    // exists.
    if (summary) {
        out.key(u"summary");
        summary->writeJson(out);
    } else if (unreadableSummary) {
        out.key(u"summary");
        out.rawValue(*unreadableSummary);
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
    const QJsonObject object = doc.object();
    JsonReader r(object, QString());
    // Filled by position as well. The two empty values at the end are the summary and its
    // unreadable form, settled below.
    SavedMeeting meeting{r.uuid(QLatin1String("id")),
                         r.optionalString(QLatin1String("title")),
                         r.value(QLatin1String("start"), readDate),
                         r.value(QLatin1String("end"), readDate),
                         r.value(QLatin1String("sourceLanguage"), readLanguage),
                         r.value(QLatin1String("targetLanguage"), readLanguage),
                         r.records(QLatin1String("lines"), readLine),
                         std::nullopt,
                         std::nullopt};
    if (!r.ok())
        return std::nullopt;

    // Null counts as absent: no warning, nothing kept aside, and the next save leaves the key out.
    const QJsonValue summary = object.value(QLatin1String("summary"));
    if (summary.isUndefined() || summary.isNull())
        return meeting;
    auto decoded = MeetingSummary::decode(summary, QStringLiteral("summary"));
    if (decoded) {
        meeting.summary = std::move(decoded).value();
        return meeting;
    }
    qCWarning(Log::session).noquote()
        << QStringLiteral("meeting %1: its summary cannot be read (%2); the meeting loads without it")
               .arg(idText(meeting.id), decoded.error());
    // Taken from the original bytes because QJsonObject sorts its keys, so serialising the parsed
    // value could change the text.
    meeting.unreadableSummary = memberText(json, "summary");
    // QJsonDocument holds only an object or an array at its top, hence the wrapping: 5 becomes [5]
    // and then 5 again.
    if (!meeting.unreadableSummary) {
        // Not findable as written: kept as the reader understood it (the one-element array's
        // brackets taken off).
        meeting.unreadableSummary =
            QJsonDocument(QJsonArray{summary}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    }
    return meeting;
}

} // namespace daloro
