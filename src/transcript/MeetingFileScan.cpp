#include "transcript/MeetingFileScan.h"

#include "core/AudioSource.h"
#include "core/IsoDate.h"
#include "core/TextFold.h"
#include "transcript/MeetingSummary.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <string_view>

namespace daloro {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The members of `o` named in `keys`, each seen at most once; false on a repeated key (whose
// meaning differs between readers).
template<std::size_t N>
bool members(object o, const std::string_view (&keys)[N], std::optional<element> (&found)[N])
{
    for (auto field : o) {
        for (std::size_t i = 0; i < N; ++i) {
            if (field.key == keys[i]) {
                if (found[i])
                    return false;
                found[i] = field.value;
            }
        }
    }
    return true;
}

bool isAbsent(const std::optional<element> &e)
{
    return !e || e->type() == element_type::NULL_VALUE;
}

std::optional<std::string_view> string(const std::optional<element> &e)
{
    if (!e || e->type() != element_type::STRING)
        return std::nullopt;
    return std::string_view(*e);
}

// A date exactly as IsoDate::parse takes it: twenty ASCII characters (any other character can be
// no digit or separator, so a text with one fails either way).
std::optional<QDateTime> date(const std::optional<element> &e)
{
    const auto s = string(e);
    if (!s || s->size() != 20)
        return std::nullopt;
    char16_t wide[20];
    for (std::size_t i = 0; i < 20; ++i) {
        const auto c = static_cast<unsigned char>((*s)[i]);
        if (c >= 0x80)
            return std::nullopt;
        wide[i] = c;
    }
    return IsoDate::parse(QStringView(wide, 20));
}

template<typename E> std::optional<E> code(const std::optional<element> &e)
{
    const auto s = string(e);
    if (!s)
        return std::nullopt;
    return fromString<E>(text(*s));
}

// The same for a code that repeats on every line: the last text read and what it gave, so that a
// file of thousands of lines converts each distinct code once.
template<typename E> class CodeMemo
{
public:
    std::optional<E> operator()(const std::optional<element> &e)
    {
        const auto s = string(e);
        if (!s)
            return std::nullopt;
        if (!m_text || *m_text != *s) {
            m_text = std::string(*s);
            m_value = fromString<E>(text(*s));
        }
        return m_value;
    }

private:
    std::optional<std::string> m_text;
    std::optional<E> m_value;
};

bool isBool(const std::optional<element> &e)
{
    return e && e->type() == element_type::BOOL;
}

// The parsed file, when it is one JSON object.
std::optional<object> parse(simdjson::dom::parser &parser, const QByteArray &bytes)
{
    element root;
    if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    object o;
    if (root.get(o) != simdjson::SUCCESS)
        return std::nullopt;
    return o;
}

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

std::optional<MeetingHeader> MeetingFileScan::header(const QByteArray &bytes)
{
    const auto meeting = parse(m_parser->parser, bytes);
    if (!meeting)
        return std::nullopt;
    std::optional<element> m[std::size(kMeetingKeys)];
    if (!members(*meeting, kMeetingKeys, m))
        return std::nullopt;
    const auto &[id, title, start, end, source, target, lines, summary] = m;

    MeetingHeader h;
    const auto idText = string(id);
    if (!idText || idText->size() != 36)
        return std::nullopt;
    h.id = QUuid::fromString(text(*idText));
    if (h.id.isNull())
        return std::nullopt; // the nil UUID is the strict decoder's to judge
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
    CodeMemo<AudioSource> sourceCode;
    for (element item : lineArray) {
        object line;
        if (item.get(line) != simdjson::SUCCESS)
            return std::nullopt;
        std::optional<element> l[std::size(kLineKeys)];
        if (!members(line, kLineKeys, l))
            return std::nullopt;
        const auto &[timestamp, lineSource, speaker, original, translation, note, toUser, mentionsUser,
                     bookmarked] = l;
        const auto originalText = string(original);
        const auto translationText = string(translation);
        if (!date(timestamp) || !sourceCode(lineSource) || !string(speaker) || !originalText ||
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
    const auto meeting = parse(m_parser->parser, bytes);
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
