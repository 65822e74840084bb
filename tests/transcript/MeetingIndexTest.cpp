#include "transcript/MeetingIndex.h"

#include "OctoberTimes.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

const QUuid kA = QUuid::fromString(QLatin1String("6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C"));
const QUuid kB = QUuid::fromString(QLatin1String("0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C3D"));

// One entry as the writer puts it, with the text `from` replaced by `to`: each damaged case below is
// one change away from a valid file.
QByteArray entryText(const char *from = nullptr, const char *to = nullptr)
{
    QByteArray text = R"({"version":2,"files":[{"file":"6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C","size":120,)"
                      R"("modifiedNs":1791270000123456789,"inode":42,"header":{)"
                      R"("id":"6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C","title":"Budget",)"
                      R"("start":"2026-10-06T09:00:00Z","end":"2026-10-06T09:42:05Z","sourceLanguage":"ja",)"
                      R"("targetLanguage":"en","preview":"Hello","lineCount":3,"bookmarkCount":1,)"
                      R"("hasSummary":true,"forYouCount":2}}]})";
    if (from) {
        EXPECT_TRUE(text.contains(from)) << from;
        text.replace(from, to);
    }
    return text;
}

// What the writer puts down reads back as it was: titles and previews of any text, no title, an
// entry for a file that did not decode, and an inode past the signed range (written as a negative
// number).
TEST(MeetingIndex, ReadsBackWhatItWrites)
{
    MeetingIndex index;
    MeetingHeader a{kA,
                    QStringLiteral("Plan \"Q4\"\n\\ 予算 ✓ 🎉"),
                    octoberUtc(6, 9, 0, 0),
                    octoberUtc(6, 9, 42, 5),
                    MeetingLanguage::japanese,
                    MeetingLanguage::english,
                    QStringLiteral("こんにちは\tmañana \u0001"),
                    3000,
                    7,
                    true,
                    4};
    index.entries.insert(kA, {{1'234'567, 1'791'270'000'123'456'789, 0xFFFF'FFFF'FFFF'FFF0ULL}, a});
    MeetingHeader b = a;
    b.id = kB;
    b.title = std::nullopt;
    b.preview.clear();
    b.hasSummary = false;
    b.forYouCount = 0;
    index.entries.insert(kB, {{0, 0, 1}, b});
    const QUuid undecodable = QUuid::createUuid();
    index.entries.insert(undecodable, {{5, -1, 9}, std::nullopt});

    EXPECT_EQ(MeetingIndex::fromJson(index.toJson()), index);
    EXPECT_EQ(MeetingIndex::fromJson(MeetingIndex().toJson()), MeetingIndex());
}

// The strict reading's leniencies stay: numbers in any whole form, lower-case UUIDs, members in any
// order or unknown, null for an absent optional member.
TEST(MeetingIndex, AcceptsWhatTheStrictReadingAccepts)
{
    const auto expected = MeetingIndex::fromJson(entryText());
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->entries.size(), 1);
    EXPECT_EQ(expected->entries.value(kA).header->title, QStringLiteral("Budget"));
    EXPECT_EQ(expected->entries.value(kA).stamp, (MeetingIndex::Stamp{120, 1791270000123456789, 42}));

    const struct
    {
        const char *name;
        QByteArray text;
    } same[] = {
        {"a whole number with a fraction part", entryText(R"("size":120)", R"("size":120.0)")},
        {"a whole number with an exponent", entryText(R"("size":120)", R"("size":1.2e2)")},
        {"a lower-case file name", entryText(R"("file":"6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C")",
                                             R"("file":"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c")")},
        {"an unknown member", entryText(R"("size":120,)", R"("size":120,"extra":[{}],)")},
        {"members in another order",
         entryText(R"("version":2,"files":[)", R"("files":[)").replace(R"(}]})", R"(}],"version":2})")},
        {"white space", entryText(R"("size":120,)", " \"size\" :\n 120 ,\t")},
    };
    for (const auto &c : same) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingIndex::fromJson(c.text), expected);
    }

    const auto untitled = MeetingIndex::fromJson(entryText(R"("title":"Budget")", R"("title":null)"));
    ASSERT_TRUE(untitled);
    EXPECT_EQ(untitled->entries.value(kA).header->title, std::nullopt);
    const auto unread = MeetingIndex::fromJson(entryText(R"("header":{)", R"("header":null,"x":{)"));
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->entries.value(kA).header, std::nullopt);
}

// Anything damaged, of another version or of another meeting reads as no index (and is rebuilt from
// the files), never as an index with entries made up or left out.
TEST(MeetingIndex, RefusesDamagedText)
{
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"empty", QByteArray()},
        {"not JSON", QByteArray("headers")},
        {"cut short", entryText().chopped(3)},
        {"an array", QByteArray("[]")},
        // 1 counted a summary's plain forYou texts where its page shows forYouItems.
        {"an older version", entryText(R"("version":2)", R"("version":1)")},
        {"no version", entryText(R"("version":2,)", "")},
        {"a version as text", entryText(R"("version":2)", R"("version":"2")")},
        {"files not an array", entryText(R"("files":[)", R"("files":{"a":)").replace("}]}", "}}}")},
        {"an entry not an object", entryText(R"("files":[)", R"("files":[7,)")},
        {"no file name", entryText(R"("file":)", R"("name":)")},
        {"a file name that is no UUID", entryText(R"("file":"6F1C2A3B)", R"("file":"XF1C2A3B)")},
        {"a file name in braces", entryText(R"("file":"6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C")",
                                            R"("file":"{6F1C2A3B-0D4E-4F5A-8B6C-7D8E9F0A1B2C}")")},
        {"a size as text", entryText(R"("size":120)", R"("size":"120")")},
        {"a size with a fraction", entryText(R"("size":120)", R"("size":120.5)")},
        {"a size past 64 bits", entryText(R"("size":120)", R"("size":9223372036854775808)")},
        {"a null time", entryText(R"("modifiedNs":1791270000123456789)", R"("modifiedNs":null)")},
        {"no inode", entryText(R"("inode":42,)", "")},
        {"a repeated key", entryText(R"("size":120,)", R"("size":120,"size":121,)")},
        {"a header not an object", entryText(R"("header":{)", R"("header":[],"x":{)")},
        {"a header of another meeting", entryText(R"("id":"6F1C2A3B)", R"("id":"7F1C2A3B)")},
        {"a header without an id", entryText(R"("id":)", R"("ident":)")},
        {"a title as a number", entryText(R"("title":"Budget")", R"("title":5)")},
        {"a date with a zone", entryText(R"("2026-10-06T09:00:00Z")", R"("2026-10-06T09:00:00+01:00")")},
        {"a date out of range", entryText(R"("2026-10-06T09:42:05Z")", R"("2026-13-06T09:42:05Z")")},
        {"an unknown language", entryText(R"("sourceLanguage":"ja")", R"("sourceLanguage":"xx")")},
        {"a null preview", entryText(R"("preview":"Hello")", R"("preview":null)")},
        {"a count as a Boolean", entryText(R"("lineCount":3)", R"("lineCount":true)")},
        {"a summary flag as a number", entryText(R"("hasSummary":true)", R"("hasSummary":1)")},
        {"no to-do count", entryText(R"(,"forYouCount":2)", "")},
        {"invalid UTF-8", entryText("Hello", "Hel\xC3\x28lo")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingIndex::fromJson(c.text), std::nullopt);
    }
}

} // namespace
