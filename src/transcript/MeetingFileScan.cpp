#include "transcript/MeetingFileScan.h"

#include "core/AudioSource.h"
#include "core/TextFold.h"
#include "transcript/JsonScan.h"
#include "transcript/MeetingSummary.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>
#include <utility>
#include <vector>

namespace daloro {

namespace {

using namespace jsonscan;

constexpr std::string_view kMeetingKeys[] = {
    "id", "title", "start", "end", "sourceLanguage", "targetLanguage", "lines", "summary"};
constexpr std::string_view kLineKeys[] = {"timestamp", "source", "speaker",      "original",  "translation",
                                          "note",      "toUser", "mentionsUser", "bookmarked"};

// The top-level members of a meeting file, checked by the strict decoder's rules; none for anything
// this reading leaves to the strict decoder.
struct MeetingFields
{
    QUuid id;
    std::optional<std::string_view> title;
    QDateTime start;
    QDateTime end;
    MeetingLanguage sourceLanguage;
    MeetingLanguage targetLanguage;
    simdjson::dom::array lines;
    std::optional<element> summary;

    // Puts the fields a header and a meeting share into either.
    template<typename Meeting> void fill(Meeting &m) const
    {
        m.id = id;
        if (title)
            m.title = text(*title);
        m.start = start;
        m.end = end;
        m.sourceLanguage = sourceLanguage;
        m.targetLanguage = targetLanguage;
    }
};

std::optional<MeetingFields> meetingFields(object meeting)
{
    std::optional<element> m[std::size(kMeetingKeys)];
    if (!members(meeting, kMeetingKeys, m))
        return std::nullopt;
    const auto &[id, title, start, end, source, target, lines, summary] = m;
    MeetingFields f;
    const auto meetingId = uuid(id);
    if (!meetingId || meetingId->isNull())
        return std::nullopt; // the nil UUID is the strict decoder's to judge
    f.id = *meetingId;
    if (!isAbsent(title)) {
        f.title = string(title);
        if (!f.title)
            return std::nullopt;
    }
    const auto startDate = date(start);
    const auto endDate = date(end);
    const auto sourceLanguage = code<MeetingLanguage>(source);
    const auto targetLanguage = code<MeetingLanguage>(target);
    if (!startDate || !endDate || !sourceLanguage || !targetLanguage)
        return std::nullopt;
    f.start = *startDate;
    f.end = *endDate;
    f.sourceLanguage = *sourceLanguage;
    f.targetLanguage = *targetLanguage;
    if (!lines || lines->get(f.lines) != simdjson::SUCCESS)
        return std::nullopt;
    if (!isAbsent(summary))
        f.summary = summary;
    return f;
}

// The top-level members of the meeting in `bytes`; none when this reading refuses them.
std::optional<MeetingFields> parseFields(simdjson::dom::parser &parser, const QByteArray &bytes, bool padded)
{
    const auto root = parseObject(parser, bytes, padded);
    return root ? meetingFields(*root) : std::nullopt;
}

// One line's members, checked by the strict decoder's rules (the timestamp is checked, not made).
struct LineFields
{
    std::string_view timestamp;
    AudioSource source;
    std::string_view speaker;
    std::string_view original;
    std::string_view translation;
    std::optional<std::string_view> note;
    bool toUser;
    bool mentionsUser;
    std::optional<bool> bookmarked;
};

// `found` is the members' array, one for every line of a file (members() clears it).
std::optional<LineFields> lineFields(element item, std::optional<element> (&found)[std::size(kLineKeys)])
{
    if (!members(item, kLineKeys, found))
        return std::nullopt;
    const auto &[timestamp, source, speaker, original, translation, note, toUser, mentionsUser, bookmarked] =
        found;
    const auto timestampText = string(timestamp);
    const auto audioSource = code<AudioSource>(source);
    const auto speakerText = string(speaker);
    const auto originalText = string(original);
    const auto translationText = string(translation);
    if (!timestampText || !isDate(*timestampText) || !audioSource || !speakerText || !originalText ||
        !translationText || !isBool(toUser) || !isBool(mentionsUser))
        return std::nullopt;
    LineFields f{*timestampText, *audioSource,  *speakerText,        *originalText, *translationText,
                 std::nullopt,   bool(*toUser), bool(*mentionsUser), std::nullopt};
    if (!isAbsent(note)) {
        f.note = string(note);
        if (!f.note)
            return std::nullopt;
    }
    if (!isAbsent(bookmarked)) {
        if (!isBool(bookmarked))
            return std::nullopt;
        f.bookmarked = bool(*bookmarked);
    }
    return f;
}

// A present summary member read by the strict reader, on the member alone (summaries are small);
// none when it cannot read it: the strict decoder then decides what the meeting keeps of it.
std::optional<MeetingSummary> summaryOf(element summary)
{
    if (summary.type() != element_type::OBJECT)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(simdjson::minify(summary)), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return MeetingSummary::fromJson(doc.object());
}

} // namespace

struct MeetingFileScan::Parser
{
    simdjson::dom::parser parser;
};

MeetingFileScan::MeetingFileScan()
    : m_parser(std::make_unique<Parser>())
{}

MeetingFileScan::~MeetingFileScan() = default;

Result<void, SafeFile::FileError> MeetingFileScan::read(const QString &path, qint64 maxBytes)
{
    // The parser reads up to SIMDJSON_PADDING bytes past the end: with that room after the bytes it
    // parses them where they are, instead of copying every file first.
    return SafeFile::read(path, maxBytes, m_bytes, simdjson::SIMDJSON_PADDING);
}

std::optional<MeetingHeader> MeetingFileScan::header(const QByteArray &bytes)
{
    const auto fields = parseFields(m_parser->parser, bytes, &bytes == &m_bytes);
    if (!fields)
        return std::nullopt;
    MeetingHeader h;
    fields->fill(h);

    std::optional<std::string_view> firstOriginal;
    std::optional<std::string_view> firstTranslation;
    std::optional<element> found[std::size(kLineKeys)];
    for (element item : fields->lines) {
        const auto line = lineFields(item, found);
        if (!line)
            return std::nullopt;
        if (line->bookmarked.value_or(false))
            ++h.bookmarkCount;
        if (!firstOriginal)
            firstOriginal = line->original;
        if (!firstTranslation && !line->translation.empty())
            firstTranslation = line->translation;
        ++h.lineCount;
    }
    if (firstTranslation)
        h.preview = text(*firstTranslation);
    else if (firstOriginal)
        h.preview = text(*firstOriginal);

    if (fields->summary) {
        const auto summary = summaryOf(*fields->summary);
        if (!summary)
            return std::nullopt;
        h.hasSummary = true;
        h.forYouCount = summary->forYouList().size();
    }
    return h;
}

std::optional<SavedMeeting> MeetingFileScan::meeting(const QByteArray &bytes)
{
    const auto fields = parseFields(m_parser->parser, bytes, &bytes == &m_bytes);
    if (!fields)
        return std::nullopt;
    SavedMeeting m;
    fields->fill(m);
    m.lines.reserve(qsizetype(fields->lines.size()));
    std::optional<element> found[std::size(kLineKeys)];
    // A meeting has a few speakers: each name is made once and shared by its lines.
    std::vector<std::pair<std::string_view, QString>> speakers;
    const auto speakerName = [&speakers](std::string_view name) {
        for (const auto &[seen, made] : speakers) {
            if (seen == name)
                return made;
        }
        QString made = text(name);
        if (speakers.size() < 16)
            speakers.emplace_back(name, made);
        return made;
    };
    for (element item : fields->lines) {
        const auto f = lineFields(item, found);
        if (!f)
            return std::nullopt;
        SavedMeeting::Line line;
        line.timestamp = dateOf(f->timestamp);
        line.source = f->source;
        line.speaker = speakerName(f->speaker);
        line.original = text(f->original);
        line.translation = text(f->translation);
        if (f->note)
            line.note = text(*f->note);
        line.toUser = f->toUser;
        line.mentionsUser = f->mentionsUser;
        line.bookmarked = f->bookmarked;
        m.lines.append(std::move(line));
    }
    if (fields->summary) {
        m.summary = summaryOf(*fields->summary);
        if (!m.summary)
            return std::nullopt;
    }
    return m;
}

std::optional<bool> MeetingFileScan::anyLineContains(const QByteArray &bytes, const TextFold &needle)
{
    // Most files of a search hold no match: the file's bytes are looked through as one text before
    // anything is parsed. A line's text is a piece of those bytes unless an escape stands in it. An
    // escaped code point (backslash, "u", four digits) may stand for any character, the other
    // escapes for the characters listed here or (for the strict decoder, which takes unknown
    // escapes) for the letter after the backslash: the test holds while neither can be part of a
    // match. Its "no" holds for every reading of the bytes.
    const std::string_view raw(bytes.constData(), std::size_t(bytes.size()));
    if (needle.needle().find_first_of(u"\"\\/\b\f\n\r\t") == std::u16string::npos &&
        raw.find("\\u") == std::string_view::npos && !needle.mayBeInUtf8(raw))
        return false;
    const auto meeting = parseObject(m_parser->parser, bytes, &bytes == &m_bytes);
    if (!meeting)
        return std::nullopt;
    // A repeated key is read as its last occurrence by the strict decoder and as its first by a
    // lookup here: the members are walked instead, and a repetition is left to the strict decoder.
    static constexpr std::string_view kLinesKey[] = {"lines"};
    std::optional<element> lines[1];
    if (!members(*meeting, kLinesKey, lines))
        return std::nullopt;
    simdjson::dom::array items;
    if (!lines[0] || lines[0]->get(items) != simdjson::SUCCESS)
        return false;
    // The translation first, as the views show it.
    static constexpr std::string_view kTextKeys[] = {"translation", "original"};
    std::optional<element> texts[2];
    for (element item : items) {
        if (!members(item, kTextKeys, texts)) {
            if (item.type() == element_type::OBJECT)
                return std::nullopt;
            continue;
        }
        for (const auto &t : texts) {
            const auto s = string(t);
            if (s && needle.isInUtf8(*s))
                return true;
        }
    }
    return false;
}

} // namespace daloro
