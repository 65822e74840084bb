/*
 * Pins down the value types behind a transcript line: audio sources, speaker keys, live lines,
 * segment statuses and segments. Much of it concerns equality, including the difference between an
 * absent optional and one holding an empty string, which decides both whether two values are equal
 * and which translation is shown. The segment tests start from sampleSegment() and change one
 * thing at a time, so a failure points at a single field or rule. The tests are independent of
 * each other and need no event loop or files.
 */
#include "core/AudioSource.h"
#include "transcript/LiveLine.h"
#include "transcript/Segment.h"
#include "transcript/SpeakerKey.h"

#include <QHash>
#include <QSet>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

// The id and time are fixed so that two calls give equal segments. It has a draft but no refined
// translation, and the note and flags keep their defaults, which the edits and badge checks below
// build on.
Segment sampleSegment()
{
    Segment s;
    s.id = QUuid::fromString(QStringLiteral("{6f1c1c3e-9d5e-4f9b-8a53-0f2b6d2a4c11}"));
    s.source = AudioSource::meeting;
    s.speaker = QStringLiteral("1");
    s.run = 3;
    s.original = QStringLiteral("Can you share the slides?");
    s.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    s.draftTranslation = QStringLiteral("¿Puedes compartir las diapositivas?");
    s.status = SegmentStatus::refining();
    return s;
}

} // namespace

TEST(AudioSourceTest, StoredNamesRoundTripAndNothingElseParses)
{
    // The order is part of the expectation, not just the contents.
    EXPECT_EQ(allAudioSources(), (std::array{AudioSource::meeting, AudioSource::me}));
    for (const AudioSource source : allAudioSources())
        EXPECT_EQ(fromString<AudioSource>(toString(source)), source);
    EXPECT_EQ(toString(AudioSource::meeting), QStringLiteral("meeting"));
    EXPECT_EQ(toString(AudioSource::me), QStringLiteral("me"));
    // Parsing is exact: other capitals, a leading space or an empty text give no source, not a
    // default one.
    for (const char *text : {"Meeting", "ME", "Me", "", " me", "mic"})
        EXPECT_EQ(fromString<AudioSource>(QString::fromUtf8(text)), std::nullopt) << text;
}

// Labels are for display and differ from the stored names in their capital, so a label such as
// "Me" does not parse back into a source.
TEST(AudioSourceTest, LabelsAndLogTags)
{
    EXPECT_EQ(label(AudioSource::me), QStringLiteral("Me"));
    EXPECT_EQ(label(AudioSource::meeting), QStringLiteral("Meeting"));
    EXPECT_EQ(logTag(AudioSource::me), QStringLiteral("Me"));
    EXPECT_EQ(logTag(AudioSource::meeting), QStringLiteral("Meeting"));
}

TEST(SpeakerKeyTest, RunAndSourceAreBothPartOfTheIdentity)
{
    const SpeakerKey key{AudioSource::meeting, QStringLiteral("1"), 3};
    const SpeakerKey otherRun{AudioSource::meeting, QStringLiteral("1"), 4};
    const SpeakerKey otherSource{AudioSource::me, QStringLiteral("1"), 3};
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(key, (SpeakerKey{AudioSource::meeting, QStringLiteral("1"), 3}));
    EXPECT_NE(key, otherRun);
    EXPECT_NE(key, otherSource);

    // Used as a hash key by the live store: equal keys must land on one entry.
    QHash<SpeakerKey, QString> names;
    names.insert(key, QStringLiteral("Ana"));
    names.insert(otherRun, QStringLiteral("Ben"));
    names.insert(otherSource, QStringLiteral("Cleo"));
    // Equal to the first key, so it replaces "Ana" and the size stays at 3 rather than 4.
    names.insert(SpeakerKey{AudioSource::meeting, QStringLiteral("1"), 3}, QStringLiteral("Ana B."));
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(names.value(key), QStringLiteral("Ana B."));
    // Hashes are comparable only under the same seed, hence the 7 on both sides.
    EXPECT_EQ(qHash(key, 7), qHash(SpeakerKey{AudioSource::meeting, QStringLiteral("1"), 3}, 7));
}

TEST(LiveLineTest, AbsentTextDiffersFromEmptyText)
{
    const LiveLine absent{QStringLiteral("Hello"), std::nullopt, std::nullopt};
    LiveLine empty = absent;
    // A present but empty string. QString's own comparison treats null and empty as equal, so the
    // difference rests on the optional being set.
    empty.translation = QString();
    EXPECT_NE(absent, empty);
    LiveLine emptySpeaker = absent;
    emptySpeaker.speaker = QString();
    EXPECT_NE(absent, emptySpeaker);
    EXPECT_EQ(absent, (LiveLine{QStringLiteral("Hello"), std::nullopt, std::nullopt}));
}

TEST(SegmentStatusTest, FailedComparesItsMessage)
{
    EXPECT_EQ(SegmentStatus::failed(QStringLiteral("timeout")),
              SegmentStatus::failed(QStringLiteral("timeout")));
    EXPECT_NE(SegmentStatus::failed(QStringLiteral("timeout")),
              SegmentStatus::failed(QStringLiteral("offline")));
    EXPECT_NE(SegmentStatus::failed(QStringLiteral("timeout")), SegmentStatus::refining());
    // Even with an empty message a failure stays distinct from the other states: the kind is
    // compared as well as the text.
    EXPECT_NE(SegmentStatus::failed(QString()), SegmentStatus::refining());
    EXPECT_NE(SegmentStatus::draft(), SegmentStatus::refined());
    EXPECT_EQ(SegmentStatus::refined(), SegmentStatus::refined());
}

TEST(SegmentTest, EveryFieldTakesPartInEquality)
{
    const Segment base = sampleSegment();
    EXPECT_EQ(base, sampleSegment());

    // Each edit changes one field to a value sampleSegment() does not have. A field added to
    // Segment needs a row here, or leaving it out of the comparison would go unnoticed.
    const std::vector<std::pair<const char *, void (*)(Segment &)>> edits = {
        {"id", [](Segment &s) { s.id = QUuid::createUuid(); }},
        {"source", [](Segment &s) { s.source = AudioSource::me; }},
        {"speaker absent", [](Segment &s) { s.speaker.reset(); }},
        {"run", [](Segment &s) { s.run = 4; }},
        {"original", [](Segment &s) { s.original += QLatin1Char(' '); }},
        {"timestamp", [](Segment &s) { s.timestamp = s.timestamp.addMSecs(1); }},
        {"draft empty", [](Segment &s) { s.draftTranslation = QString(); }},
        {"refined present", [](Segment &s) { s.refinedTranslation = QString(); }},
        {"status", [](Segment &s) { s.status = SegmentStatus::failed(QStringLiteral("timeout")); }},
        {"note", [](Segment &s) { s.note = QStringLiteral("formal"); }},
        {"toUser", [](Segment &s) { s.toUser = true; }},
        {"mentionsUser", [](Segment &s) { s.mentionsUser = true; }},
        {"speakerUncertain", [](Segment &s) { s.speakerUncertain = true; }},
        {"bookmarked", [](Segment &s) { s.bookmarked = true; }},
    };
    for (const auto &[name, edit] : edits) {
        // A fresh copy per edit, so an earlier change cannot hide a field that equality ignores.
        Segment changed = base;
        edit(changed);
        EXPECT_NE(base, changed) << name;
    }
}

TEST(SegmentTest, ShownTranslationPrefersEnhancedEvenWhenEmpty)
{
    struct Case
    {
        std::optional<QString> draft;
        std::optional<QString> refined;
        QString shown;
    };
    // In the last row the refined text is present but empty and still wins over "borrador"; only
    // an absent one falls back to the draft. With neither, the result is an empty string.
    const Case cases[] = {
        {std::nullopt, std::nullopt, QString()},
        {QStringLiteral("borrador"), std::nullopt, QStringLiteral("borrador")},
        {QStringLiteral("borrador"), QStringLiteral("final"), QStringLiteral("final")},
        {std::nullopt, QStringLiteral("final"), QStringLiteral("final")},
        {QStringLiteral("borrador"), QString(), QString()},
    };
    for (const Case &c : cases) {
        Segment s = sampleSegment();
        s.draftTranslation = c.draft;
        s.refinedTranslation = c.refined;
        EXPECT_EQ(s.shownTranslation(), c.shown)
            << c.draft.value_or("-").toStdString() << " / " << c.refined.value_or("-").toStdString();
    }
}

TEST(SegmentTest, BadgeAndSpeakerKey)
{
    Segment s = sampleSegment();
    EXPECT_EQ(s.badge(), std::nullopt);
    // mentionsUser stays set when toUser is added below, which shows that "Asked you" takes
    // precedence when both hold.
    s.mentionsUser = true;
    EXPECT_EQ(s.badge(), QStringLiteral("Mentioned you"));
    s.toUser = true;
    EXPECT_EQ(s.badge(), QStringLiteral("Asked you"));

    EXPECT_EQ(s.speakerKey(), (SpeakerKey{AudioSource::meeting, QStringLiteral("1"), 3}));
    // Without a speaker there is no key at all, rather than a key with an empty name.
    s.speaker.reset();
    EXPECT_EQ(s.speakerKey(), std::nullopt);
}
