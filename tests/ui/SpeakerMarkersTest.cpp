// When rows place the speaker markers, over the real transcript store.

#include "ui/SpeakerMarkers.h"
#include "core/Clock.h"
#include "transcript/TranscriptStore.h"

#include <gtest/gtest.h>

namespace daloro {
namespace {

// A transcript store on a fake clock, filled line by line by the test. Names, suggestions and
// reviews are set on the store by speaker label, so the lines a test keeps are plain copies and
// the markers have to look the speaker's state up in the store.
class SpeakerMarkersTest : public ::testing::Test
{
protected:
    // Appends a line to the store's current run and returns a copy with the same id.
    Segment line(std::optional<QString> speaker, bool uncertain = false)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.speaker = std::move(speaker);
        s.run = store.run();
        s.original = QStringLiteral("Hello.");
        s.speakerUncertain = uncertain;
        store.append(s);
        return s;
    }
    // The key carries the current run, the same one line() stamps on its lines; after a new run it
    // would no longer fit the earlier lines.
    SpeakerKey key(const QString &label) const
    {
        return SpeakerKey{AudioSource::meeting, label, store.run()};
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TranscriptStore store{clock};
};

TEST_F(SpeakerMarkersTest, PillBadgeHintAndHelpFollowTheSpeakersState)
{
    const Segment noSpeaker = line(std::nullopt);
    const Segment unnamed = line(QStringLiteral("1"));
    const Segment suggested = line(QStringLiteral("2"));
    // A suggestion alone does not name the speaker: the line still counts as unnamed and only its
    // help mentions Anna.
    store.setSuggestion(key(QStringLiteral("2")), QStringLiteral("Anna"));
    const Segment firstOfAnna = line(QStringLiteral("3"));
    const Segment laterOfAnna = line(QStringLiteral("3"));
    // The last argument tells a name given by voice recognition (true) from one given by the user
    // (false, as for Bob below).
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("3"), std::nullopt, QStringLiteral("Anna"),
                         true);
    const Segment named = line(QStringLiteral("4"));
    store.setSpeakerName(AudioSource::meeting, QStringLiteral("4"), std::nullopt, QStringLiteral("Bob"),
                         false);
    // Same speaker as Bob's line, but flagged uncertain: the flag changes the help and none of the
    // three markers.
    const Segment loose = line(QStringLiteral("4"), true);

    const struct
    {
        const char *what;
        Segment line;
        bool unnamed, recognized, hint;
        QString help;
    } cases[] = {
        {"no speaker", noSpeaker, false, false, false, {}},
        {"unnamed", unnamed, true, false, false, QStringLiteral("Click to name this speaker")},
        {"suggested", suggested, true, false, false, QStringLiteral("Sounds like Anna. Click to confirm.")},
        {"recognised, first line", firstOfAnna, false, true, true,
         QStringLiteral("Recognized by voice. Click to correct.")},
        {"recognised, later line", laterOfAnna, false, true, false,
         QStringLiteral("Recognized by voice. Click to correct.")},
        {"named by the user", named, false, false, false, QStringLiteral("Click to name this speaker")},
        {"loosely matched", loose, false, false, false,
         QStringLiteral("This line only loosely matched this speaker's voice and may be someone else's. "
                        "Click to correct.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(markers::isUnnamed(store, c.line), c.unnamed);
        EXPECT_EQ(markers::isRecognized(store, c.line), c.recognized);
        EXPECT_EQ(markers::showsRecognitionHint(store, c.line, true), c.hint);
        // With the last argument false the hint stays away even from Anna's first line, the one
        // that shows it above.
        EXPECT_FALSE(markers::showsRecognitionHint(store, c.line, false));
        EXPECT_EQ(markers::speakerHelp(store, c.line), c.help);
    }

    // Hidden once reviewed; the QML face answers by id and says when to ask again.
    SpeakerMarkers face;
    face.setStore(&store);
    EXPECT_TRUE(face.showsRecognitionHint(firstOfAnna.id.toString(), true));
    EXPECT_EQ(face.name(firstOfAnna.id.toString()), QStringLiteral("Anna"));
    int changes = 0;
    // Connected after the first answers, so the count covers only what markReviewed() sets off.
    QObject::connect(&face, &SpeakerMarkers::changed, [&] { ++changes; });
    store.markReviewed(key(QStringLiteral("3")));
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(face.showsRecognitionHint(firstOfAnna.id.toString(), true));
}

} // namespace
} // namespace daloro
