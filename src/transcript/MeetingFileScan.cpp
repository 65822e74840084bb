#include "transcript/MeetingFileScan.h"

#include "core/AudioSource.h"
#include "core/TextFold.h"
#include "transcript/JsonScan.h"
#include "transcript/MeetingSummary.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

namespace daloro {

namespace {

using namespace jsonscan;

constexpr std::string_view kMeetingKeys[] = {
    "id", "title", "start", "end", "sourceLanguage", "targetLanguage", "lines", "summary"};
constexpr std::string_view kLineKeys[] = {"timestamp", "source", "speaker",      "original",  "translation",
                                          "note",      "toUser", "mentionsUser", "bookmarked"};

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
    const auto meeting = parseObject(m_parser->parser, bytes, &bytes == &m_bytes);
    if (!meeting)
        return std::nullopt;
    std::optional<element> m[std::size(kMeetingKeys)];
    if (!members(*meeting, kMeetingKeys, m))
        return std::nullopt;
    const auto &[id, title, start, end, source, target, lines, summary] = m;

    MeetingHeader h;
    const auto meetingId = uuid(id);
    if (!meetingId || meetingId->isNull())
        return std::nullopt; // the nil UUID is the strict decoder's to judge
    h.id = *meetingId;
    if (!isAbsent(title)) {
        const auto t = string(title);
        if (!t)
            return std::nullopt;
        h.title = text(*t);
    }
    const auto startDate = date(start);
    const auto endDate = date(end);
    const auto sourceLanguage = code<MeetingLanguage>(source);
    const auto targetLanguage = code<MeetingLanguage>(target);
    if (!startDate || !endDate || !sourceLanguage || !targetLanguage)
        return std::nullopt;
    h.start = *startDate;
    h.end = *endDate;
    h.sourceLanguage = *sourceLanguage;
    h.targetLanguage = *targetLanguage;

    simdjson::dom::array lineArray;
    if (!lines || lines->get(lineArray) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<std::string_view> firstOriginal;
    std::optional<std::string_view> firstTranslation;
    // One array for every line: members() clears it.
    std::optional<element> l[std::size(kLineKeys)];
    for (element item : lineArray) {
        if (!members(item, kLineKeys, l))
            return std::nullopt;
        const auto &[timestamp, lineSource, speaker, original, translation, note, toUser, mentionsUser,
                     bookmarked] = l;
        const auto originalText = string(original);
        const auto translationText = string(translation);
        if (!isDate(timestamp) || !code<AudioSource>(lineSource) || !string(speaker) || !originalText ||
            !translationText || !isBool(toUser) || !isBool(mentionsUser))
            return std::nullopt;
        if (!isAbsent(note) && !string(note))
            return std::nullopt;
        if (!isAbsent(bookmarked)) {
            if (!isBool(bookmarked))
                return std::nullopt;
            if (bool(*bookmarked))
                ++h.bookmarkCount;
        }
        if (!firstOriginal)
            firstOriginal = originalText;
        if (!firstTranslation && !translationText->empty())
            firstTranslation = translationText;
        ++h.lineCount;
    }
    if (firstTranslation)
        h.preview = text(*firstTranslation);
    else if (firstOriginal)
        h.preview = text(*firstOriginal);

    if (!isAbsent(summary)) {
        // Summaries are small: the strict reader decides, on the member alone.
        if (summary->type() != element_type::OBJECT)
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(simdjson::minify(*summary)), &error);
        if (error.error != QJsonParseError::NoError)
            return std::nullopt;
        const auto decoded = MeetingSummary::fromJson(doc.object());
        if (!decoded)
            return std::nullopt;
        h.hasSummary = true;
        h.forYouCount = decoded->forYou.size();
    }
    return h;
}

bool MeetingFileScan::anyLineContains(const QByteArray &bytes, const TextFold &needle)
{
    const auto meeting = parseObject(m_parser->parser, bytes, &bytes == &m_bytes);
    if (!meeting)
        return false;
    simdjson::dom::array lines;
    if ((*meeting)["lines"].get(lines) != simdjson::SUCCESS)
        return false;
    for (element item : lines) {
        object line;
        if (item.get(line) != simdjson::SUCCESS)
            continue;
        // The translation first, as the views show it.
        for (const char *key : {"translation", "original"}) {
            std::string_view s;
            if (line[key].get(s) == simdjson::SUCCESS && needle.isInUtf8(s))
                return true;
        }
    }
    return false;
}

} // namespace daloro
