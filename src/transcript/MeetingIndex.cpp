/*
 * Turns the index into JSON and back, and takes the file stamps that tell whether an entry still
 * holds. Reading goes down in steps: fromJson checks the version and walks the list, readEntry
 * takes one file's stamp, and readHeader takes the header inside it. A failure at a lower step is
 * passed up and discards the whole index, so a caller gets a complete one or none. The key tables,
 * the names bound from them and the fields toJson writes must be changed together.
 */
#include "transcript/MeetingIndex.h"

#include "core/IsoDate.h"
#include "core/JsonWriter.h"
#include "transcript/JsonScan.h"
#include "transcript/SavedMeeting.h"

#include <QFile>

#include <string_view>

#include <sys/stat.h>

namespace daloro {

namespace {

// Raised whenever the entry's form or meaning changes: an index of another version is rebuilt.
// 2: forYouCount counts the summary's forYouList() (what its page shows), not its plain forYou.
constexpr qint64 kVersion = 2;

using namespace jsonscan;

// The order matters in these three tables: the structured bindings below name the found values by
// position, so a key added or moved here needs the same change there.
constexpr std::string_view kIndexKeys[] = {"version", "files"};
constexpr std::string_view kEntryKeys[] = {"file", "size", "modifiedNs", "inode", "header"};
constexpr std::string_view kHeaderKeys[] = {
    "id",      "title",     "start",         "end",        "sourceLanguage", "targetLanguage",
    "preview", "lineCount", "bookmarkCount", "hasSummary", "forYouCount"};

// Decodes one header, or gives none if a required member fails. Only the title may be left out.
std::optional<MeetingHeader> readHeader(element json)
{
    std::optional<element> m[std::size(kHeaderKeys)];
    if (!members(json, kHeaderKeys, m))
        return std::nullopt;
    const auto &[id, title, start, end, source, target, preview, lineCount, bookmarkCount, hasSummary,
                 forYouCount] = m;
    const auto idValue = uuid(id);
    const auto startDate = date(start);
    const auto endDate = date(end);
    const auto sourceLanguage = code<MeetingLanguage>(source);
    const auto targetLanguage = code<MeetingLanguage>(target);
    const auto previewText = string(preview);
    const auto lines = integer(lineCount);
    const auto bookmarks = integer(bookmarkCount);
    const auto forYou = integer(forYouCount);
    // Tested before anything is dereferenced. hasSummary is checked by type only, and its value is
    // taken at the end, when it is known to be a bool.
    if (!idValue || !startDate || !endDate || !sourceLanguage || !targetLanguage || !previewText || !lines ||
        !bookmarks || !isBool(hasSummary) || !forYou)
        return std::nullopt;
    std::optional<QString> titleText;
    // An absent title leaves titleText unset, which is an untitled meeting; a title that is
    // present but not a string fails the header.
    if (!isAbsent(title)) {
        const auto t = string(title);
        if (!t)
            return std::nullopt;
        titleText = text(*t);
    }
    // Filled by position, in the order MeetingHeader declares its fields. Swapping two of the same
    // type there, such as start and end, would still compile and mix up the values.
    return MeetingHeader{*idValue,        std::move(titleText), *startDate, *endDate,   *sourceLanguage,
                         *targetLanguage, text(*previewText),   *lines,     *bookmarks, bool(*hasSummary),
                         *forYou};
}

struct IdAndEntry
{
    QUuid id;
    MeetingIndex::Entry entry;
};

// Decodes one file's entry. Without a header member the entry is still valid and records a file
// that did not decode; a header that is present but bad fails the entry.
std::optional<IdAndEntry> readEntry(element json)
{
    std::optional<element> m[std::size(kEntryKeys)];
    if (!members(json, kEntryKeys, m))
        return std::nullopt;
    const auto &[file, size, modifiedNs, inode, header] = m;
    const auto id = uuid(file);
    const auto sizeValue = integer(size);
    const auto modifiedValue = integer(modifiedNs);
    const auto inodeValue = integer(inode);
    if (!id || !sizeValue || !modifiedValue || !inodeValue)
        return std::nullopt;
    // The inner braces are the stamp, in the order size, modifiedNs, inode. The cast undoes the
    // signed form in which toJson writes the inode.
    IdAndEntry e{*id, {{*sizeValue, *modifiedValue, quint64(*inodeValue)}, std::nullopt}};
    if (!isAbsent(header)) {
        e.entry.header = readHeader(*header);
        // Only the meeting of the file's own name is ever listed.
        if (!e.entry.header || e.entry.header->id != e.id)
            return std::nullopt;
    }
    return e;
}

} // namespace

std::optional<MeetingIndex::Stamp> MeetingIndex::stampOf(const QString &path)
{
    struct stat info
    {
    };
    // lstat describes a link itself rather than its target, so a link fails the S_ISREG test just
    // as a directory does. A path that does not exist ends here too.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The seconds are
    // widened first, so that the product is computed in 64 bits.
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
    // A QHash has no fixed order, so equal indexes may be written with their files in different
    // orders. Compare the values, not the bytes.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        out.beginObject();
        out.field(u"file", SavedMeeting::idText(it.key()));
        out.field(u"size", it->stamp.size);
        out.field(u"modifiedNs", it->stamp.modifiedNs);
        // Written as signed and cast back by readEntry. An inode above the signed range appears as
        // a negative number in the file and returns unchanged.
        out.field(u"inode", qint64(it->stamp.inode));
        if (const auto &h = it->header) {
            out.key(u"header");
            out.beginObject();
            out.field(u"id", SavedMeeting::idText(h->id));
            // Left out rather than written empty, so that an untitled meeting is read back without
            // a title.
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
    // Read at every start: simdjson rather than QJsonDocument, with the strict reader's rules (a
    // member missing, null or mistyped fails; unknown members are passed over) and, in addition, no
    // repeated keys. Any failure costs only a rebuild from the meeting files.
    simdjson::dom::parser parser;
    // The elements below point into the parser's document, so the parser must stay alive until the
    // index is built from them.
    const auto root = parseObject(parser, json);
    if (!root)
        return std::nullopt;
    std::optional<element> m[std::size(kIndexKeys)];
    if (!members(*root, kIndexKeys, m))
        return std::nullopt;
    const auto &[version, files] = m;
    simdjson::dom::array list;
    // A missing or mistyped version is an empty optional, which compares unequal to kVersion and
    // so fails like a different number.
    if (integer(version) != kVersion || !files || files->get(list) != simdjson::SUCCESS)
        return std::nullopt;
    MeetingIndex index;
    index.entries.reserve(qsizetype(list.size()));
    for (element item : list) {
        auto file = readEntry(item);
        if (!file)
            return std::nullopt;
        // If two entries name the same file, the later one replaces the earlier.
        index.entries.insert(file->id, std::move(file->entry));
    }
    return index;
}

} // namespace daloro
