#include "transcript/MeetingFileScan.h"

#include "core/AudioSource.h"
#include "core/TextFold.h"
#include "transcript/JsonScan.h"
#include "transcript/MeetingSummary.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Written again, a text that starts with U+FEFF would lose it to the strict reader, which may
    // have kept it from the file (startsWithByteOrderMark()); only the start of a string follows a
    // quotation mark in compact JSON.
    const std::string compact = simdjson::minify(summary);
    if (compact.find("\"\xEF\xBB\xBF") != std::string::npos)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(compact), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return MeetingSummary::fromJson(doc.object());
}

// Decodes the valid UTF-8 `utf8` (as every string the parser hands out is) to `out`, which has
// room for as many units as `utf8` has bytes; returns the end. Runs of ASCII are widened sixteen bytes at a
// time.
char16_t *decodeUtf8(std::string_view utf8, char16_t *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
#if defined(__SSE2__)
        while (*p < 0x80 && end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (const auto high = unsigned(_mm_movemask_epi8(v)); high != 0) {
                // The ASCII before the first other byte, one at a time.
                for (const auto *stop = p + std::countr_zero(high); p < stop; ++p)
                    *out++ = char16_t(*p);
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(v, _mm_setzero_si128()));
            p += 16;
            out += 16;
        }
        if (p == end)
            break;
#endif
        const char32_t b = *p;
        if (b < 0x80) {
            *out++ = char16_t(b);
            p += 1;
        } else if (b < 0xe0) {
            *out++ = char16_t(((b & 0x1f) << 6) | (p[1] & 0x3f));
            p += 2;
        } else if (b < 0xf0) {
            *out++ = char16_t(((b & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f));
            p += 3;
        } else {
            const char32_t c =
                ((b & 0x07) << 18) | ((p[1] & 0x3f) << 12) | ((p[2] & 0x3f) << 6) | (p[3] & 0x3f);
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
            p += 4;
        }
    }
    return out;
}

// The texts of a meeting's lines, decoded into one buffer that every one of them shares (as
// copies of one string share theirs): opening a meeting of thousands of lines makes one
// allocation for them instead of two per line, and frees one when the last of them goes. Each
// text ends with a null like any string's; changing one copies it out first, as for any string
// shared. The caller sizes the buffer by the texts' UTF-8 bytes (plus a null each), a bound never
// exceeded: exact for ASCII, up to three times too large for Chinese or Japanese, which is about
// what an allocation per text would have cost.
class SharedTexts
{
public:
    explicit SharedTexts(qsizetype units)
        : m_buffer(units, Qt::Uninitialized)
        , m_at(m_buffer.data_ptr().data())
        , m_end(m_at + units)
    {}

    // `utf8` is valid UTF-8 (as every string the parser hands out is).
    QString take(std::string_view utf8)
    {
        if (utf8.empty())
            return QString();
        char16_t *end = decodeUtf8(utf8, m_at);
        Q_ASSERT(end < m_end);
        *end = u'\0';
        QString::DataPointer shared = m_buffer.data_ptr(); // one more reference to the buffer
        shared.ptr = m_at;
        shared.size = end - m_at;
        m_at = end + 1;
        return QString(std::move(shared));
    }

private:
    QString m_buffer;
    char16_t *m_at;
    char16_t *m_end;
};

} // namespace

struct MeetingFileScan::Parser
{
    simdjson::dom::parser parser;
    // meeting()'s lines, checked before any is made; kept from file to file.
    std::vector<LineFields> lines;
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
    // Every line is checked first (a file is readable only as a whole), and the size of its texts
    // summed for the buffer they share.
    std::vector<LineFields> &checked = m_parser->lines;
    checked.clear();
    checked.reserve(fields->lines.size());
    std::optional<element> found[std::size(kLineKeys)];
    qsizetype units = 0;
    for (element item : fields->lines) {
        const auto f = lineFields(item, found);
        if (!f)
            return std::nullopt;
        units += qsizetype(f->original.size() + f->translation.size()) + 2;
        if (f->note)
            units += qsizetype(f->note->size()) + 1;
        checked.push_back(*f);
    }
    std::optional<MeetingSummary> summary;
    if (fields->summary) {
        summary = summaryOf(*fields->summary);
        if (!summary)
            return std::nullopt;
    }

    SavedMeeting m;
    fields->fill(m);
    m.summary = std::move(summary);
    m.lines.reserve(qsizetype(checked.size()));
    SharedTexts texts(units);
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
    DateMaker dateOf;
    for (const LineFields &f : checked) {
        SavedMeeting::Line &line = m.lines.emplaceBack();
        line.timestamp = dateOf(f.timestamp);
        line.source = f.source;
        line.speaker = speakerName(f.speaker);
        line.original = texts.take(f.original);
        line.translation = texts.take(f.translation);
        if (f.note)
            line.note = texts.take(*f.note);
        line.toUser = f.toUser;
        line.mentionsUser = f.mentionsUser;
        line.bookmarked = f.bookmarked;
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
            if (!t || t->type() != element_type::STRING)
                continue;
            const auto s = string(t);
            if (!s)
                return std::nullopt; // a text the strict decoder may read otherwise
            if (needle.isInUtf8(*s))
                return true;
        }
    }
    return false;
}

} // namespace daloro
