#include "transcript/MeetingFileScan.h"

#include "core/TextFold.h"
#include "support/TempHome.h"
#include "transcript/SavedMeeting.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

using namespace daloro;

namespace {

// A meeting file as the archive writes it: a title, two lines (one with a note and a bookmark, one
// without a translation) and a summary with one to-do.
const QByteArray kFile =
    R"({"id":"6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C","title":"Weekly","start":"2026-10-06T09:00:00Z",)"
    R"("end":"2026-10-06T09:42:05Z","sourceLanguage":"ja","targetLanguage":"en","lines":[)"
    R"({"timestamp":"2026-10-06T09:00:12Z","source":"meeting","speaker":"Ana",)"
    R"("original":"明日までに","translation":"By tomorrow","note":"polite","toUser":true,)"
    R"("mentionsUser":true,"bookmarked":true},)"
    R"({"timestamp":"2026-10-06T09:01:03Z","source":"me","speaker":"Me","original":"はい",)"
    R"("translation":"","toUser":false,"mentionsUser":false}],)"
    R"("summary":{"summary":"Deadline agreed.","keyPoints":[],"decisions":[],"forYou":["Send it"]}})";

// kFile with the text `from` replaced by `to`: each case is one change away from the file above.
QByteArray changed(const char *from, const QByteArray &to)
{
    QByteArray text = kFile;
    EXPECT_TRUE(text.contains(from)) << from;
    return text.replace(from, to);
}

enum class Reading {
    // The fast reading takes the file, with the header and the meeting the strict decoder makes of
    // it.
    fast,
    // Only the strict decoder takes it (the fast reading refuses what it cannot judge).
    strictOnly,
    // Neither takes it.
    neither,
};

struct Case
{
    const char *name;
    QByteArray text;
    Reading reading;
};

// What the fast reading `read` (header or meeting) makes of `text`, from a copy of it and in place
// after reading it from a file: both readings must agree (the in-place one parses into the room
// the read leaves past the end, in a buffer that held a longer file before).
template<typename Read>
auto fastReading(MeetingFileScan &scan, const QString &path, const QByteArray &text, Read read)
{
    const auto fromCopy = (scan.*read)(text);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(file.write(text), text.size());
    file.close();
    EXPECT_TRUE(scan.read(path, 1 << 20).ok());
    EXPECT_EQ(scan.bytes(), text);
    EXPECT_EQ((scan.*read)(scan.bytes()), fromCopy);
    return fromCopy;
}

void expectReading(MeetingFileScan &scan, const QString &path, const Case &c)
{
    SCOPED_TRACE(c.name);
    const auto fast = fastReading(scan, path, c.text, &MeetingFileScan::header);
    const auto fastWhole = fastReading(scan, path, c.text, &MeetingFileScan::meeting);
    const auto strict = SavedMeeting::fromJson(c.text);
    // The search's reading: where it answers, it answers for the lines the strict decoder reads;
    // it answers for every file the fast reading takes.
    const TextFold word(u"tomorrow");
    const std::optional<bool> found = scan.anyLineContains(c.text, word);
    if (strict && found) {
        EXPECT_EQ(*found, std::any_of(strict->lines.cbegin(), strict->lines.cend(), [&](const auto &line) {
            return word.isIn(line.translation) || word.isIn(line.original);
        }));
    }
    switch (c.reading) {
    case Reading::fast:
        ASSERT_TRUE(fast);
        ASSERT_TRUE(fastWhole);
        ASSERT_TRUE(strict);
        EXPECT_EQ(*fast, MeetingHeader::of(*strict));
        EXPECT_EQ(*fastWhole, *strict);
        EXPECT_TRUE(found.has_value());
        break;
    case Reading::strictOnly:
        EXPECT_FALSE(fast);
        EXPECT_FALSE(fastWhole);
        EXPECT_TRUE(strict);
        break;
    case Reading::neither:
        EXPECT_FALSE(fast);
        EXPECT_FALSE(fastWhole);
        EXPECT_FALSE(strict);
        break;
    }
}

// The index is built from the fast reading: every ordinary file (the text of any language, escaped
// or not, optional members present, absent or null, members in any order) must be taken by it, or
// each start with a missing index falls back to the slow decoder; and nothing it takes may differ
// from what the meeting opens as.
TEST(MeetingFileScan, TakesOrdinaryFilesAsTheStrictDecoderReadsThem)
{
    const Case cases[] = {
        {"as written", kFile, Reading::fast},
        {"text in several scripts", changed("By tomorrow", "Mañana 予算 ✓ 🎉"), Reading::fast},
        {"long texts of every width of character",
         changed("By tomorrow",
                 "more than sixteen letters of ASCII, then ñ, 予算予算予算予算予算予算, 🎉🎉🎉🎉🎉, and "
                 "sixteen letters more \\u00e9\\ud83c\\udf89 and at the end é")
             .replace("はい", "はいはいはいはいはいはいはい, then ASCII of sixteen letters or more"),
         Reading::fast},
        {"escaped text", changed("By tomorrow", R"(\"q\" \\ \/ \n\t \u00e9 \ud83c\udf89 \u0000)"),
         Reading::fast},
        {"an escaped key",
         changed(R"("timestamp":"2026-10-06T09:01:03Z")", R"("\u0074imestamp":"2026-10-06T09:01:03Z")"),
         Reading::fast},
        {"escaped digits in a date", changed("2026-10-06T09:00:12Z", R"(\u0032026-10-06T09:00:12Z)"),
         Reading::fast},
        {"no title", changed(R"("title":"Weekly",)", ""), Reading::fast},
        {"a null title", changed(R"("title":"Weekly")", R"("title":null)"), Reading::fast},
        {"a null note", changed(R"("note":"polite")", R"("note":null)"), Reading::fast},
        {"a false bookmark", changed(R"("bookmarked":true)", R"("bookmarked":false)"), Reading::fast},
        {"a null bookmark", changed(R"("bookmarked":true)", R"("bookmarked":null)"), Reading::fast},
        {"no summary",
         changed(
             R"(,"summary":{"summary":"Deadline agreed.","keyPoints":[],"decisions":[],"forYou":["Send it"]})",
             ""),
         Reading::fast},
        {"a null summary", changed(R"("summary":{)", R"("summary":null,"x":{)"), Reading::fast},
        {"no lines", changed(R"("lines":[{)", R"("lines":[],"x":[{)"), Reading::fast},
        {"no translation at all", changed(R"("translation":"By tomorrow")", R"("translation":"")"),
         Reading::fast},
        {"a lower-case id",
         changed("6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C", "6f1c2a9e-0b3d-4c5e-8f7a-1d2e3f4a5b6c"),
         Reading::fast},
        {"members in another order and unknown members",
         changed(R"({"timestamp":"2026-10-06T09:01:03Z","source":"me",)",
                 R"({"extra":{"a":[1,2]},"source":"me","timestamp":"2026-10-06T09:01:03Z",)"),
         Reading::fast},
        {"white space", changed(R"("speaker":"Ana",)", " \"speaker\" :\n\t\"Ana\" ,\r\n"), Reading::fast},
        {"a leap day", changed("2026-10-06T09:00:12Z", "2024-02-29T23:59:59Z"), Reading::fast},
        {"a leap day of a fourth century", changed("2026-10-06T09:00:12Z", "2000-02-29T00:00:00Z"),
         Reading::fast},
        {"the first and last dates",
         changed("2026-10-06T09:00:12Z", "0001-01-01T00:00:00Z")
             .replace("2026-10-06T09:01:03Z", "9999-12-31T23:59:59Z"),
         Reading::fast},

        // Left to the strict decoder: readers differ on repeated keys, and the summary's own rules
        // are the strict reader's.
        {"a repeated key", changed(R"("speaker":"Ana",)", R"("speaker":"Ana","speaker":"Bo",)"),
         Reading::strictOnly},
        {"a summary that cannot be read", changed(R"("keyPoints":[])", R"("keyPoints":7)"),
         Reading::strictOnly},

        // Files no reading takes.
        {"a day February lacks", changed("2026-10-06T09:00:12Z", "2026-02-29T09:00:12Z"), Reading::neither},
        {"February 29 of a century", changed("2026-10-06T09:00:12Z", "1900-02-29T09:00:12Z"),
         Reading::neither},
        {"year 0", changed("2026-10-06T09:00:12Z", "0000-01-01T09:00:12Z"), Reading::neither},
        {"April 31", changed("2026-10-06T09:00:12Z", "2026-04-31T09:00:12Z"), Reading::neither},
        {"month 13", changed("2026-10-06T09:00:12Z", "2026-13-06T09:00:12Z"), Reading::neither},
        {"month 0", changed("2026-10-06T09:00:12Z", "2026-00-06T09:00:12Z"), Reading::neither},
        {"day 0", changed("2026-10-06T09:00:12Z", "2026-10-00T09:00:12Z"), Reading::neither},
        {"hour 24", changed("2026-10-06T09:00:12Z", "2026-10-06T24:00:00Z"), Reading::neither},
        {"minute 60", changed("2026-10-06T09:00:12Z", "2026-10-06T09:60:12Z"), Reading::neither},
        {"a leap second", changed("2026-10-06T09:00:12Z", "2026-12-31T23:59:60Z"), Reading::neither},
        {"a fraction", changed("2026-10-06T09:00:12Z", "2026-10-06T09:00:12.5Z"), Reading::neither},
        {"an offset", changed("2026-10-06T09:00:12Z", "2026-10-06T09:00:12+00:00"), Reading::neither},
        {"lower-case letters", changed("2026-10-06T09:00:12Z", "2026-10-06t09:00:12z"), Reading::neither},
        {"a sign", changed("2026-10-06T09:00:12Z", "+026-10-06T09:00:12Z"), Reading::neither},
        {"a space", changed("2026-10-06T09:00:12Z", " 026-10-06T09:00:12Z"), Reading::neither},
        {"wide digits", changed("2026-10-06T09:00:12Z", "２026-10-06T09:00:12Z"), Reading::neither},
        {"a date as a number", changed(R"("2026-10-06T09:00:12Z")", "1791270012"), Reading::neither},
        {"a line not an object", changed(R"("lines":[{)", R"("lines":[7,{)"), Reading::neither},
        {"a line without a speaker", changed(R"("speaker":"Ana",)", ""), Reading::neither},
        {"a null speaker", changed(R"("speaker":"Ana")", R"("speaker":null)"), Reading::neither},
        {"an unknown source", changed(R"("source":"me")", R"("source":"them")"), Reading::neither},
        {"a flag as text", changed(R"("toUser":false)", R"("toUser":"false")"), Reading::neither},
        {"a bookmark as a number", changed(R"("bookmarked":true)", R"("bookmarked":1)"), Reading::neither},
        {"a note as a number", changed(R"("note":"polite")", R"("note":5)"), Reading::neither},
        {"an unknown language", changed(R"("sourceLanguage":"ja")", R"("sourceLanguage":"xx")"),
         Reading::neither},
        {"an id in braces",
         changed(R"("6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C")", R"("{6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C}")"),
         Reading::neither},
        {"cut short", kFile.chopped(2), Reading::neither},
        {"invalid UTF-8", changed("By tomorrow", "By \xC3\x28tomorrow"), Reading::neither},
    };
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("meeting.json"));
    MeetingFileScan scan;
    for (const Case &c : cases)
        expectReading(scan, path, c);
}

// Files at the edges of JSON and of the strict decoder's rules, where two parsers are most likely
// to part ways: escaped surrogates alone or out of order, bytes that are not UTF-8 or not allowed
// raw in a string, keys repeated (also once unescaped), numbers no double holds, members of the
// wrong kind, bytes before or after the object, nesting near the parsers' depth limits. Whatever
// the fast reading takes must be what the strict decoder takes; where they would differ, the fast
// reading refuses and the strict decoder decides.
TEST(MeetingFileScan, AgreesWithTheStrictDecoderOnTrickyFiles)
{
    const auto nested = [](int depth) {
        return changed(R"("end":)", "\"x\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",\"end\":");
    };
    const QByteArray bom("\xEF\xBB\xBF");
    const Case cases[] = {
        // Text: escapes and bytes.
        {"a lone high surrogate escaped", changed("By tomorrow", R"(By \ud800 tomorrow)"),
         Reading::strictOnly},
        {"a lone low surrogate escaped", changed("By tomorrow", R"(By \udc00 tomorrow)"),
         Reading::strictOnly},
        {"surrogates in the wrong order", changed("By tomorrow", R"(\ude00\ud83d)"), Reading::strictOnly},
        {"a surrogate pair cut by a letter", changed("By tomorrow", R"(\ud83dx\ude00)"), Reading::strictOnly},
        // U+FEFF starting a text: the strict decoder drops it where written as it is, keeps it
        // where escaped (or written before an escape), and drops it from the start of a key.
        {"a text starting with U+FEFF", changed("By tomorrow", bom + "By"), Reading::strictOnly},
        {"a text starting with U+FEFF escaped", changed("By tomorrow", R"(\uFEFFBy)"), Reading::strictOnly},
        {"a text starting with U+FEFF then an escape", changed("By tomorrow", bom + R"(\n)"),
         Reading::strictOnly},
        {"a title starting with U+FEFF", changed("Weekly", bom + "Weekly"), Reading::strictOnly},
        {"a key starting with U+FEFF", changed(R"("note":)", '"' + bom + R"(note":)"), Reading::strictOnly},
        {"a key starting with U+FEFF, repeated for the strict decoder",
         changed(R"("title":"Weekly",)", R"("title":"Weekly",")" + bom + R"(title":"Other",)"),
         Reading::strictOnly},
        {"a summary text starting with U+FEFF escaped", changed("Deadline agreed.", R"(\uFEFFDeadline)"),
         Reading::strictOnly},
        {"U+FEFF inside a text", changed("By tomorrow", "By " + bom + R"(\uFEFF)"), Reading::fast},
        {"an escaped noncharacter", changed("By tomorrow", R"(By \uffff)"), Reading::fast},
        {"a noncharacter in UTF-8", changed("By tomorrow", "By \xEF\xBF\xBF"), Reading::fast},
        {"a surrogate encoded in UTF-8", changed("By tomorrow", "By \xED\xA0\x80"), Reading::neither},
        {"an overlong encoding", changed("By tomorrow", "By \xC0\xAF"), Reading::neither},
        {"a raw tab in a text", changed("By tomorrow", "By\ttomorrow"), Reading::strictOnly},
        {"a raw NUL in a text", changed("By tomorrow", QByteArray("By\0tomorrow", 11)), Reading::strictOnly},
        {"an unknown escape", changed("By tomorrow", R"(By \x41)"), Reading::strictOnly},
        // Keys.
        {"a repeated top-level key", changed(R"("title":"Weekly",)", R"("title":"Weekly","title":"Other",)"),
         Reading::strictOnly},
        {"a key repeated once unescaped",
         changed(R"("title":"Weekly",)", R"("title":"Weekly","titl\u0065":"Other",)"), Reading::strictOnly},
        {"a repeated translation",
         changed(R"("translation":"By tomorrow")", R"("translation":"By tomorrow","translation":"Later")"),
         Reading::strictOnly},
        {"a repeated original",
         changed(R"("original":"明日までに")", R"("original":"Later","original":"tomorrow")"),
         Reading::strictOnly},
        {"repeated lines", changed(R"("lines":[)", R"("lines":[],"lines":[)"), Reading::strictOnly},
        {"an empty key and a key with NUL", changed(R"("end":)", R"("":1,"\u0000":2,"end":)"), Reading::fast},
        // Numbers in members nobody reads.
        {"a number past any double", changed(R"("end":)", R"("x":1e400,"end":)"), Reading::neither},
        {"an integer past 64 bits", changed(R"("end":)", R"("x":123456789012345678901234567890,"end":)"),
         Reading::strictOnly},
        {"a tiny number", changed(R"("end":)", R"("x":-0.0e-400,"end":)"), Reading::fast},
        // Members of the wrong kind or missing.
        {"a number as a flag", changed(R"("toUser":false)", R"("toUser":0)"), Reading::neither},
        {"a null flag", changed(R"("toUser":false)", R"("toUser":null)"), Reading::neither},
        {"no flag", changed(R"("toUser":false,)", ""), Reading::neither},
        {"a title as a number", changed(R"("title":"Weekly")", R"("title":5)"), Reading::neither},
        {"an id as a number", changed(R"("6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C")", "6"), Reading::neither},
        {"no id", changed(R"("id":"6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C",)", ""), Reading::neither},
        {"the nil id",
         changed("6F1C2A9E-0B3D-4C5E-8F7A-1D2E3F4A5B6C", "00000000-0000-0000-0000-000000000000"),
         Reading::strictOnly},
        {"lines as an object", changed(R"("lines":[)", R"("lines":{"a":[)").replace("}],", "}]},"),
         Reading::neither},
        {"null lines", changed(R"("lines":[)", R"("lines":null,"x":[)"), Reading::neither},
        {"no lines", changed(R"("lines":[)", R"("x":[)"), Reading::neither},
        {"a language in capitals", changed(R"("sourceLanguage":"ja")", R"("sourceLanguage":"JA")"),
         Reading::neither},
        // Around the object.
        {"white space after", kFile + " \r\n\t", Reading::fast},
        {"a byte-order mark", bom + kFile, Reading::strictOnly},
        {"text after", kFile + "x", Reading::neither},
        {"a second object after", kFile + "{}", Reading::neither},
        {"a NUL after", kFile + QByteArray(1, '\0'), Reading::neither},
        {"an array around", "[" + kFile + "]", Reading::neither},
        {"nothing", QByteArray(), Reading::neither},
        // Nesting in a member nobody reads, inside the meeting's own object.
        {"nesting 500 deep", nested(500), Reading::fast},
        {"nesting 1,100 deep", nested(1100), Reading::neither},
        {"nesting 5,000 deep", nested(5000), Reading::neither},
    };
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("meeting.json"));
    MeetingFileScan scan;
    for (const Case &c : cases)
        expectReading(scan, path, c);
}

// Dates are checked without making them on the fast reading's lines, and made for the meeting's
// start: both must take exactly the dates the strict decoder takes. Every day around the ends of
// the months of the calendar's edge years (leap rules included), then random dates; the times are
// drawn from spans a little wider than the valid ones.
TEST(MeetingFileScan, TakesExactlyTheDatesTheStrictDecoderTakes)
{
    QRandomGenerator random(17);
    const auto field = [&random](int low, int high, int width) {
        return QStringLiteral("%1")
            .arg(random.bounded(low, high + 1), width, 10, QLatin1Char('0'))
            .toLatin1();
    };
    const auto time = [&] { return field(0, 24, 2) + ':' + field(0, 60, 2) + ':' + field(0, 60, 2); };
    QList<QByteArray> dates;
    for (const char *year :
         {"0000", "0001", "0004", "0100", "0400", "1900", "2000", "2024", "2100", "9999"}) {
        for (const char *month : {"00", "01", "02", "04", "12", "13"}) {
            for (const char *day : {"00", "01", "28", "29", "30", "31", "32"})
                dates.append(QByteArray(year) + '-' + month + '-' + day + 'T' + time() + 'Z');
        }
    }
    for (int i = 0; i < 100; ++i)
        dates.append(field(0, 9999, 4) + '-' + field(0, 13, 2) + '-' + field(0, 32, 2) + 'T' + time() + 'Z');

    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("meeting.json"));
    MeetingFileScan scan;
    int taken = 0;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(dates.at(i).constData());
        // A line's date, or the meeting's start.
        const QByteArray text = changed(i % 2 ? "2026-10-06T09:01:03Z" : "2026-10-06T09:00:00Z", dates.at(i));
        const auto fast = fastReading(scan, path, text, &MeetingFileScan::header);
        const auto fastWhole = scan.meeting(text);
        const auto strict = SavedMeeting::fromJson(text);
        ASSERT_EQ(fast.has_value(), strict.has_value());
        ASSERT_EQ(fastWhole.has_value(), strict.has_value());
        if (strict) {
            EXPECT_EQ(*fast, MeetingHeader::of(*strict));
            EXPECT_EQ(*fastWhole, *strict);
            ++taken;
        }
    }
    // Both sides of the rule were tried.
    EXPECT_GT(taken, dates.size() / 4);
    EXPECT_LT(taken, dates.size() * 3 / 4);
}

// The search's reading finds a word in the lines' translations and originals of a file read in
// place, as in a copy.
TEST(MeetingFileScan, FindsWordsInTheLinesOfAFileReadInPlace)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("meeting.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kFile);
    file.close();
    MeetingFileScan scan;
    ASSERT_TRUE(scan.read(path, 1 << 20).ok());
    const struct
    {
        const char16_t *word;
        bool found;
    } cases[] = {
        {u"TOMORROW", true}, {u"はい", true}, {u"Weekly", false}, {u"polite", false}, {u"Deadline", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.word).toStdString());
        const TextFold needle{QStringView(c.word)};
        EXPECT_EQ(scan.anyLineContains(scan.bytes(), needle), c.found);
        EXPECT_EQ(scan.anyLineContains(QByteArray(kFile), needle), c.found);
    }
}

// Escaped text in a line is searched as it reads once decoded, though the quick test before the
// parse looks at the bytes as written.
TEST(MeetingFileScan, FindsEscapedTextAsDecoded)
{
    const struct
    {
        const char *translation;
        const char16_t *word;
        bool found;
    } cases[] = {
        {R"("caf\u00e9 ol\u00c9")", u"CAFÉ", true},
        {R"("caf\u00e9 ol\u00c9")", u"olé", true},
        {R"("caf\u00e9 ol\u00c9")", u"u00e9", false},
        {R"("\ud83d\ude00")", u"\U0001F600", true},
        {R"("\ud83d\ude00")", u"ud83d", false},
        // Escapes of other characters, with no escaped code point in the file.
        {R"("say \"dos\" ﬁn\\x")", u"\"dos\"", true},
        {R"("say \"dos\" ﬁn\\x")", u"fin\\x", true},
        {R"("say \"dos\" ﬁn\\x")", u"fin", true},
        {R"("say \"dos\" ﬁn\\x")", u"dos\\", false},
        {R"("say \"dos\" ﬁn\\x")", u"say \"dos\"\"", false},
    };
    MeetingFileScan scan;
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.word).toStdString() + " in " + c.translation);
        const QByteArray text = changed(R"("By tomorrow")", c.translation);
        ASSERT_TRUE(SavedMeeting::fromJson(text));
        EXPECT_EQ(scan.anyLineContains(text, TextFold{QStringView(c.word)}), c.found);
    }
}

} // namespace
