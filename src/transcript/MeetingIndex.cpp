#include "transcript/MeetingIndex.h"

#include "core/IsoDate.h"
#include "core/JsonReader.h"
#include "core/JsonWriter.h"
#include "transcript/SavedMeeting.h"

#include <QFile>
#include <QJsonDocument>

#include <sys/stat.h>

namespace daloro {

namespace {

// Raised whenever the entry's form changes: an index of another version is rebuilt.
constexpr qint64 kVersion = 1;

Result<MeetingHeader, QString> readHeader(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    MeetingHeader h;
    h.id = r.uuid(QLatin1String("id"));
    h.title = r.optionalString(QLatin1String("title"));
    h.start = r.value(QLatin1String("start"), SavedMeeting::readDate);
    h.end = r.value(QLatin1String("end"), SavedMeeting::readDate);
    h.sourceLanguage = r.value(QLatin1String("sourceLanguage"), SavedMeeting::readLanguage);
    h.targetLanguage = r.value(QLatin1String("targetLanguage"), SavedMeeting::readLanguage);
    h.preview = r.string(QLatin1String("preview"));
    h.lineCount = r.integer(QLatin1String("lineCount"));
    h.bookmarkCount = r.integer(QLatin1String("bookmarkCount"));
    h.hasSummary = r.boolean(QLatin1String("hasSummary"));
    h.forYouCount = r.integer(QLatin1String("forYouCount"));
    if (!r.ok())
        return fail(r.error());
    return h;
}

struct IdAndEntry
{
    QUuid id;
    MeetingIndex::Entry entry;
};

Result<IdAndEntry, QString> readEntry(const QJsonValue &json, const QString &path)
{
    JsonReader r(json, path);
    IdAndEntry e;
    e.id = r.uuid(QLatin1String("file"));
    e.entry.stamp.size = r.integer(QLatin1String("size"));
    e.entry.stamp.modifiedNs = r.integer(QLatin1String("modifiedNs"));
    e.entry.stamp.inode = quint64(r.integer(QLatin1String("inode")));
    e.entry.header = r.optionalRecord(QLatin1String("header"), readHeader);
    if (!r.ok())
        return fail(r.error());
    // Only the meeting of the file's own name is ever listed.
    if (e.entry.header && e.entry.header->id != e.id)
        return fail(path + QStringLiteral(": a header of another meeting"));
    return e;
}

} // namespace

std::optional<MeetingIndex::Stamp> MeetingIndex::stampOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Stamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                 quint64(info.st_ino)};
}

QByteArray MeetingIndex::toJson() const
{
    JsonWriter out;
    out.beginObject();
    out.field(u"version", kVersion);
    out.key(u"files");
    out.beginArray();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        out.beginObject();
        out.field(u"file", SavedMeeting::idText(it.key()));
        out.field(u"size", it->stamp.size);
        out.field(u"modifiedNs", it->stamp.modifiedNs);
        out.field(u"inode", qint64(it->stamp.inode));
        if (const auto &h = it->header) {
            out.key(u"header");
            out.beginObject();
            out.field(u"id", SavedMeeting::idText(h->id));
            if (h->title)
                out.field(u"title", *h->title);
            out.field(u"start", IsoDate::format(h->start));
            out.field(u"end", IsoDate::format(h->end));
            out.field(u"sourceLanguage", toString(h->sourceLanguage));
            out.field(u"targetLanguage", toString(h->targetLanguage));
            out.field(u"preview", h->preview);
            out.field(u"lineCount", h->lineCount);
            out.field(u"bookmarkCount", h->bookmarkCount);
            out.field(u"hasSummary", h->hasSummary);
            out.field(u"forYouCount", h->forYouCount);
            out.endObject();
        }
        out.endObject();
    }
    out.endArray();
    out.endObject();
    return out.take();
}

std::optional<MeetingIndex> MeetingIndex::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    JsonReader r(doc.object(), QString());
    if (r.integer(QLatin1String("version")) != kVersion)
        return std::nullopt;
    const QList<IdAndEntry> files = r.records(QLatin1String("files"), readEntry);
    if (!r.ok())
        return std::nullopt;
    MeetingIndex index;
    index.entries.reserve(files.size());
    for (const IdAndEntry &file : files)
        index.entries.insert(file.id, file.entry);
    return index;
}

} // namespace daloro
