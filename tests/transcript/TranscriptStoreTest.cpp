/*
 * Drives a transcript store through its calls and checks the resulting state as well as the
 * signals sent on the way. Each test builds its own Fixture, whose clock stands still until the
 * test moves it, so times can be compared exactly. Lines enter through Fixture::line, which stamps
 * them with that clock and by default puts them in the store's current run. Names, suggestions and
 * merges are tied to a source, a label and a run, and the speaker tests follow them through lines,
 * live text and snapshots. Signal spies count from their creation on, so where they stand among
 * the calls matters.
 */
#include "transcript/TranscriptStore.h"

#include "core/Clock.h"

#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

// Starting point of each test's clock, so expected times can be written as offsets from it.
const QDateTime kT0(QDate(2026, 10, 6), QTime(9, 0, 0), QTimeZone::utc());

// A store whose clock the test moves by hand.
struct Fixture
{
    // Must stay declared before the store: members are initialised in the order of their
    // declaration, and the store is built from this pointer. The time is set here already, so the
    // store does not meet an unset clock.
    std::shared_ptr<FakeClock> clock = [] {
        auto c = std::make_shared<FakeClock>();
        c->setWallTime(kT0);
        return c;
    }();
    TranscriptStore store{clock};

    [[nodiscard]] QDateTime now() const { return clock->wallTime(); }
    void later(int seconds) { clock->advance(std::chrono::seconds(seconds)); }

    // Appends a meeting line of the current run and returns its id.
    QUuid line(const QString &original, std::optional<QString> speaker = std::nullopt,
               AudioSource source = AudioSource::meeting, std::optional<qint64> run = std::nullopt)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.source = source;
        s.speaker = std::move(speaker);
        // The current run is 0 until the first beginRun, which is why tests that do not begin one
        // use keys with run 0.
        s.run = run.value_or(store.run());
        s.original = original;
        s.timestamp = now();
        // Starts as refining, so a test can see applyRefined move the line to refined.
        s.status = SegmentStatus::refining();
        store.append(s);
        return s.id;
    }
};

// The run is asked for each time because the same label in another run is another speaker.
SpeakerKey key(const QString &label, qint64 run, AudioSource source = AudioSource::meeting)
{
    return SpeakerKey{source, label, run};
}

} // namespace

// Counts signals for properties that are assigned as a whole: storing an equal value again must
// stay silent.
TEST(TranscriptStoreNotify, WholeAssignmentsNotifyOnlyOnChange)
{
    Fixture f;
    QSignalSpy title(&f.store, &TranscriptStore::meetingTitleChanged);
    QSignalSpy run(&f.store, &TranscriptStore::runChanged);
    QSignalSpy running(&f.store, &TranscriptStore::isRunningChanged);
    QSignalSpy start(&f.store, &TranscriptStore::sessionStartChanged);
    QSignalSpy end(&f.store, &TranscriptStore::sessionEndChanged);

    f.store.setMeetingTitle(QStringLiteral("Sync"));
    f.store.setMeetingTitle(QStringLiteral("Sync"));
    f.store.setMeetingTitle(std::nullopt);
    f.store.setMeetingTitle(std::nullopt);
    // Two changes out of four calls: from absent to "Sync" and back to absent.
    EXPECT_EQ(title.count(), 2);

    f.store.beginRun(); // run 1, running, start set
    f.store.beginRun(); // run 2; running, start and end unchanged
    f.store.endRun();   // not running, end set
    // Without this step the second endRun would store the same instant again and the end would
    // notify once, not twice.
    f.later(5);
    f.store.endRun(); // end moves
    EXPECT_EQ(run.count(), 2);
    // On at the first beginRun and off at the first endRun; the repeated calls find the value
    // already set.
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(end.count(), 2);
}

// Edits inside a collection follow the other rule: they notify without comparing old and new
// content. Views may therefore get a notice although nothing looks different.
TEST(TranscriptStoreNotify, InPlaceEditsNotifyEveryTimePerRow)
{
    Fixture f;
    // Fills row 0, so the edited line sits in row 1 and a signal that named row 0 by mistake would
    // be caught.
    f.line(QStringLiteral("zero"));
    const QUuid id = f.line(QStringLiteral("one"));
    // The spies come after the two appends, so the insertions are not part of the counts below.
    QSignalSpy segments(&f.store, &TranscriptStore::segmentsChanged);
    QSignalSpy rows(&f.store, &QAbstractItemModel::dataChanged);
    QSignalSpy live(&f.store, &TranscriptStore::liveChanged);
    QSignalSpy names(&f.store, &TranscriptStore::speakerNamesChanged);
    QSignalSpy reviewed(&f.store, &TranscriptStore::reviewedSpeakersChanged);

    f.store.toggleBookmark(id);
    f.store.toggleBookmark(id);
    EXPECT_EQ(segments.count(), 2);
    ASSERT_EQ(rows.count(), 2);
    // dataChanged carries the first index, the last index and the roles. Row 1 at both ends means
    // that just the edited line is redrawn.
    for (const auto &args : rows) {
        EXPECT_EQ(args.at(0).toModelIndex().row(), 1);
        EXPECT_EQ(args.at(1).toModelIndex().row(), 1);
        EXPECT_TRUE(args.at(2).value<QList<int>>().contains(TranscriptStore::BookmarkedRole));
    }
    // Two toggles cancel out, yet both were announced.
    EXPECT_FALSE(f.store.segments().at(1).bookmarked);

    // Four separate edits, each its own notice; an unknown id notifies nothing.
    f.store.applyRefined(id, RefinedTranslation{QStringLiteral("uno"), std::nullopt, false, std::nullopt});
    // Two from the toggles and four from applyRefined; the absent note counts too, since clearing
    // it is an edit.
    EXPECT_EQ(segments.count(), 6);
    f.store.applyRefined(QUuid::createUuid(), RefinedTranslation{});
    f.store.setStatus(QUuid::createUuid(), SegmentStatus::refined());
    EXPECT_EQ(segments.count(), 6);
    // As many dataChanged signals as segmentsChanged, so model views and other listeners hear of
    // the same edits.
    EXPECT_EQ(rows.count(), 6);

    // Removing what is not there still notifies.
    f.store.clearLive(AudioSource::me);
    // Blank text is trimmed to nothing and then removes the live line, so this is the same empty
    // removal as clearLive.
    f.store.setLiveText(QStringLiteral("  "), std::nullopt, AudioSource::me);
    EXPECT_EQ(live.count(), 2);
    // An empty name means removing the name. Nobody was named, but the notice is sent.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QString(), false);
    EXPECT_EQ(names.count(), 1);
    // The second call adds a key that is already in the set; the set stays the same and the signal
    // comes again.
    f.store.markReviewed(key(QStringLiteral("1"), 0));
    f.store.markReviewed(key(QStringLiteral("1"), 0));
    EXPECT_EQ(reviewed.count(), 2);
}

TEST(TranscriptStoreNotify, ListModelReportsInsertedRowsAndResets)
{
    Fixture f;
    QSignalSpy inserted(&f.store, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&f.store, &QAbstractItemModel::modelReset);
    f.line(QStringLiteral("a"));
    const QUuid id = f.line(QStringLiteral("b"), QStringLiteral("2"));
    ASSERT_EQ(inserted.count(), 2);
    // rowsInserted carries the parent, the first row and the last row. Both rows are 1, so the
    // second line went in alone at the end.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1);
    EXPECT_EQ(f.store.rowCount(), 2);

    const QModelIndex row = f.store.index(1);
    // Without a role, data() asks for the display role, which gives the text of the line and not
    // its speaker.
    EXPECT_EQ(row.data().toString(), QStringLiteral("b"));
    EXPECT_EQ(row.data(TranscriptStore::IdRole).toUuid(), id);
    EXPECT_EQ(row.data(TranscriptStore::SpeakerRole).toString(), QStringLiteral("2"));
    // The first line has no speaker, and the model reports that as an invalid QVariant rather than
    // an empty string, so a view can tell the two apart.
    EXPECT_FALSE(f.store.index(0).data(TranscriptStore::SpeakerRole).isValid());
    EXPECT_EQ(row.data(TranscriptStore::SegmentRole).value<Segment>(), f.store.segments().at(1));

    f.store.reset();
    // Clearing the transcript is announced as one model reset, after which earlier indexes must
    // not be used.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(f.store.rowCount(), 0);
}

// Follows one store through two runs and two resets. A meeting may span several runs, so its start
// must outlive the second beginRun, whereas a reset opens a new meeting.
TEST(TranscriptStoreLifecycle, RunsAndResetsKeepTheirTimes)
{
    Fixture f;
    const QUuid firstMeeting = f.store.meetingId();
    f.store.reset(); // not running: no start
    EXPECT_NE(f.store.meetingId(), firstMeeting);
    EXPECT_FALSE(f.store.sessionStart());

    f.store.beginRun();
    // Reading the clock after beginRun is exact, because it does not move by itself.
    const QDateTime firstStart = f.now();
    f.later(60);
    f.store.endRun();
    EXPECT_EQ(f.store.sessionEnd(), f.now());
    f.later(60);
    f.store.beginRun();
    EXPECT_EQ(f.store.run(), 2);
    // The second run continues the meeting: the start stays that of the first run, and the end is
    // cleared until this run ends too.
    EXPECT_EQ(f.store.sessionStart(), firstStart);
    EXPECT_FALSE(f.store.sessionEnd());

    // Gives the store a line, a name and a title, so the reset has something to clear.
    f.line(QStringLiteral("x"), QStringLiteral("1"));
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Ana"),
                           false);
    f.store.setMeetingTitle(QStringLiteral("T"));
    f.later(30);
    f.store.reset(); // during a run: the new meeting starts now, the run goes on
    // The clock has moved 60 + 60 + 30 seconds, so the start goes from kT0 to 150 seconds later.
    EXPECT_EQ(f.store.sessionStart(), f.now());
    EXPECT_EQ(f.store.run(), 2);
    EXPECT_TRUE(f.store.isRunning());
    EXPECT_FALSE(f.store.meetingTitle());
    EXPECT_TRUE(f.store.segments().isEmpty());
    EXPECT_TRUE(f.store.speakerNames().isEmpty());
}

TEST(TranscriptStoreLive, TextIsTrimmedAndKeepsItsTranslation)
{
    Fixture f;
    // A translation without a live line to belong to is dropped; it does not create a line of its
    // own.
    f.store.setLiveTranslation(QStringLiteral("ignored"), AudioSource::meeting);
    EXPECT_TRUE(f.store.live().isEmpty());

    f.store.setLiveText(QStringLiteral(" \n hola \t"), std::nullopt, AudioSource::meeting);
    EXPECT_EQ(f.store.live().value(AudioSource::meeting),
              (LiveLine{QStringLiteral("hola"), std::nullopt, std::nullopt}));
    f.store.setLiveTranslation(QStringLiteral("hello"), AudioSource::meeting);
    // New text replaces the text and the speaker but leaves "hello" in place, so the translation
    // of the shorter text stays until a new one arrives.
    f.store.setLiveText(QStringLiteral("hola amigos"), QStringLiteral("1"), AudioSource::meeting);
    EXPECT_EQ(f.store.live().value(AudioSource::meeting),
              (LiveLine{QStringLiteral("hola amigos"), QStringLiteral("hello"), QStringLiteral("1")}));

    // U+2028, the line separator, counts as white space, so this text is blank and removes the
    // line.
    f.store.setLiveText(QStringLiteral("\u2028 \n"), std::nullopt, AudioSource::meeting);
    EXPECT_FALSE(f.store.live().contains(AudioSource::meeting));
    f.store.setLiveText(QStringLiteral("again"), std::nullopt, AudioSource::meeting);
    // The translation went away with the removed line; otherwise "hello" would turn up beside text
    // it does not belong to.
    EXPECT_FALSE(f.store.live().value(AudioSource::meeting).translation);
}

// Translations and notes reach a line of either source, but the marks for being addressed or
// mentioned are kept off the user's own lines.
TEST(TranscriptStoreLines, EditsRespectTheUsersOwnLines)
{
    Fixture f;
    const QUuid mine = f.line(QStringLiteral("mine"), std::nullopt, AudioSource::me);
    const QUuid theirs = f.line(QStringLiteral("theirs"));
    f.store.setDraftTranslation(mine, QStringLiteral("draft"));
    f.store.applyRefined(
        mine, RefinedTranslation{QStringLiteral("ref"), QStringLiteral("note"), true, QStringLiteral("x")});
    f.store.markMentioned(mine);
    f.store.markMentioned(theirs);

    // Takes a copy, so the checks below see the line as it is now. Later edits do not show in it,
    // and the line has to be looked up again.
    const Segment m = *f.store.segment(mine);
    EXPECT_EQ(m.draftTranslation, QStringLiteral("draft"));
    EXPECT_EQ(m.refinedTranslation, QStringLiteral("ref"));
    EXPECT_EQ(m.note, QStringLiteral("note"));
    // The refined translation was passed with true and markMentioned was called on this line, yet
    // both marks stay off because its source is me.
    EXPECT_FALSE(m.toUser);
    EXPECT_FALSE(m.mentionsUser);
    EXPECT_EQ(m.status, SegmentStatus::refined());
    EXPECT_TRUE(f.store.segment(theirs)->mentionsUser);

    // An absent note clears an earlier one.
    f.store.applyRefined(mine, RefinedTranslation{QStringLiteral("ref2"), std::nullopt, false, std::nullopt});
    EXPECT_FALSE(f.store.segment(mine)->note);
    // An unknown id gives an empty optional, so a caller has to test the result before using it.
    EXPECT_FALSE(f.store.segment(QUuid::createUuid()));
}

// Builds twelve lines with different gaps, then checks which of them serve as context and under
// which label.
TEST(TranscriptStoreContext, PairsAreLabelledAndFiltered)
{
    Fixture f;
    f.store.beginRun();
    QList<QUuid> ids;
    for (int i = 0; i < 12; ++i) {
        const bool me = i % 4 == 3;
        ids.append(f.line(QString::number(i), me ? std::nullopt : std::optional<QString>(QStringLiteral("1")),
                          me ? AudioSource::me : AudioSource::meeting));
        if (i % 3 != 2) // lines 2, 5, 8 and 11 stay untranslated
            f.store.setDraftTranslation(ids.last(), QStringLiteral("t%1").arg(i));
        // Puts line i exactly i seconds after kT0, which linesSince relies on below.
        f.later(1);
    }
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QStringLiteral("Ana"),
                           true);
    f.store.applyRefined(ids[1],
                         RefinedTranslation{QString(), std::nullopt, false, std::nullopt}); // empty wins

    // Before line 11: lines 1..10 minus the untranslated 2, 5, 8 and the emptied 1.
    const QList<ContextPair> before = f.store.contextLines(ids[11], 10);
    QStringList originals;
    for (const auto &p : before)
        originals.append(p.original);
    EXPECT_EQ(originals.join(u','), QStringLiteral("3,4,6,7,9,10"));
    EXPECT_EQ(before.at(0), (ContextPair{QStringLiteral("Me"), QStringLiteral("3"), QStringLiteral("t3")}));
    EXPECT_EQ(before.at(1).label, QStringLiteral("Ana"));

    // Nothing stands before the first line, so the list is empty whatever the limit.
    EXPECT_TRUE(f.store.contextLines(ids[0], 10).isEmpty());
    EXPECT_EQ(f.store.contextLines(QUuid::createUuid(), 2).size(), 1); // 10 and 11: 11 untranslated
    EXPECT_TRUE(f.store.contextLines(QUuid::createUuid(), 0).isEmpty());

    const QList<ContextPair> since = f.store.linesSince(kT0.addSecs(10));
    ASSERT_EQ(since.size(), 2);
    // Unlike contextLines, linesSince keeps an untranslated line and gives it an empty
    // translation.
    EXPECT_EQ(since.at(1), (ContextPair{QStringLiteral("Me"), QStringLiteral("11"), QString()}));

    // An unnamed speaker is "Speaker N" for the assistant; a suggestion gets its "?".
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt, QString(), false);
    EXPECT_EQ(f.store.linesSince(kT0).at(0).label, QStringLiteral("Speaker 1"));
    f.store.setSuggestion(key(QStringLiteral("1"), 1), QStringLiteral(" Bo "));
    // The suggestion is not trimmed, so its blanks show around the name before the question mark.
    EXPECT_EQ(f.store.linesSince(kT0).at(0).label, QStringLiteral(" Bo ?"));
}

// Takes one speaker through the ways a name can come and go: suggested, recognized, given by the
// user, rejected and removed.
TEST(TranscriptStoreSpeakers, NamingSuggestingAndRejecting)
{
    Fixture f;
    // Collects what speakerNamed reports. The direct connection runs the handler inside the call,
    // so the list can be checked right after it.
    QList<std::pair<SpeakerKey, QString>> named;
    QObject::connect(
        &f.store, &TranscriptStore::speakerNamed, &f.store,
        [&](const SpeakerKey &k, const QString &n) {
            named.append({k, n});
        },
        Qt::DirectConnection);
    const SpeakerKey one = key(QStringLiteral("1"), 0);

    // A line without a label has no name either; a label without a name falls back to "Speaker"
    // and its number.
    EXPECT_FALSE(f.store.speakerName(AudioSource::meeting, std::nullopt));
    EXPECT_EQ(f.store.speakerName(AudioSource::meeting, QStringLiteral("1")), QStringLiteral("Speaker 1"));

    f.store.setSuggestion(one, QStringLiteral(" Ana "));
    EXPECT_EQ(f.store.speakerName(AudioSource::meeting, QStringLiteral("1")), QStringLiteral(" Ana ?"));

    // The last argument marks a recognized name. It clears the suggestion but sends no
    // speakerNamed and does not count as the user's choice.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 0, QStringLiteral("Ana María"), true);
    EXPECT_TRUE(named.isEmpty());
    EXPECT_TRUE(f.store.recognizedSpeakers().contains(one));
    EXPECT_FALSE(f.store.speakerSuggestions().contains(one));
    EXPECT_FALSE(f.store.isNamedByUser(one));

    f.store.setSuggestion(one, QStringLiteral("Bo")); // named: nothing happens
    EXPECT_FALSE(f.store.speakerSuggestions().contains(one));

    // A name from the user is trimmed to "Ana" and announced. No run is given, so the current one
    // is used, which is 0 here and matches the key.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt,
                           QStringLiteral("\tAna \n"), false);
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.at(0).first, one);
    EXPECT_EQ(named.at(0).second, QStringLiteral("Ana"));
    EXPECT_TRUE(f.store.isNamedByUser(one));

    // Recognition may overwrite a name that the user gave. The next call then rejects that
    // recognized name.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 0, QStringLiteral("Ana María"), true);
    EXPECT_EQ(f.store.rejectName(one), QStringLiteral("Ana María"));
    // The rejected name is kept in lower case, "Ana María" as "ana maría", so lookups in this set
    // have to fold case first.
    EXPECT_EQ(f.store.rejectedNames().value(one), QSet<QString>{QStringLiteral("ana maría")});
    EXPECT_FALSE(f.store.speakerNames().contains(one));
    EXPECT_FALSE(f.store.recognizedSpeakers().contains(one));
    // The name is gone after the first rejection, so a second one has nothing to return.
    EXPECT_FALSE(f.store.rejectName(one));

    // Three blanks trim to nothing, so this removes a name instead of giving one and sends no
    // speakerNamed: the count stays at one.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 0, QStringLiteral("   "), false);
    EXPECT_EQ(named.size(), 1);
    EXPECT_EQ(f.store.speakerLabel(AudioSource::meeting, QStringLiteral("1")), QStringLiteral("Speaker 1"));
}

// Spreads one name in four spellings over two runs, two sources and a suggestion. Case does not
// matter to forgetName, but the run does.
TEST(TranscriptStoreSpeakers, ForgetNameOnlyInTheCurrentRun)
{
    Fixture f;
    f.store.beginRun();
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("Ana"), true);
    f.store.beginRun();
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 2, QStringLiteral("ANA"), true);
    f.store.setSpeakerName(AudioSource::me, QStringLiteral("1"), 2, QStringLiteral("ana"), false);
    f.store.setSuggestion(key(QStringLiteral("2"), 2), QStringLiteral("aNa"));
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("3"), 2, QStringLiteral("Bo"), false);

    QList<SpeakerKey> forgotten = f.store.forgetName(QStringLiteral("Ana"));
    // Sorted so that the check does not depend on the order in which the keys are returned. The
    // two expected keys differ just in their source, which makes it enough as a sort key.
    std::sort(forgotten.begin(), forgotten.end(),
              [](const SpeakerKey &a, const SpeakerKey &b) { return a.source < b.source; });
    // The suggestion for speaker 2 is removed as well but not reported: the result lists speakers
    // that lost a name.
    EXPECT_EQ(forgotten,
              (QList<SpeakerKey>{key(QStringLiteral("1"), 2), key(QStringLiteral("1"), 2, AudioSource::me)}));
    EXPECT_EQ(f.store.speakerNames().value(key(QStringLiteral("1"), 1)), QStringLiteral("Ana"));
    EXPECT_TRUE(f.store.recognizedSpeakers().contains(key(QStringLiteral("1"), 1)));
    EXPECT_TRUE(f.store.speakerSuggestions().isEmpty());
    // "Ana" in run 1 and "Bo" in run 2 remain of the four names.
    EXPECT_EQ(f.store.speakerNames().size(), 2);
}

// Follows merges from label 1 to 2 and on to 5. A merge has to carry over the name, the lines and
// the live text, and leave an alias for text that still arrives under the old label.
TEST(TranscriptStoreSpeakers, MergeMovesNamesLinesAndLiveText)
{
    Fixture f;
    f.store.beginRun();
    const QUuid a1 = f.line(QStringLiteral("a1"), QStringLiteral("1"));
    const QUuid b = f.line(QStringLiteral("b"), QStringLiteral("2"));
    // The same label under the other source is a different person, so the merge below must not
    // touch it.
    const QUuid other = f.line(QStringLiteral("me"), QStringLiteral("1"), AudioSource::me);
    f.store.moveLines({a1, QUuid::createUuid()},
                      QStringLiteral("1")); // clears uncertainty, skips unknown ids
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("Ana"), true);
    f.store.setSuggestion(key(QStringLiteral("1"), 1), QStringLiteral("ignored"));
    f.store.setSuggestion(key(QStringLiteral("2"), 1), QStringLiteral("Bo"));
    // rejectName also takes a suggestion. With "Bo" gone, label 2 has no name of its own and can
    // take over "Ana".
    f.store.rejectName(key(QStringLiteral("2"), 1)); // 2 rejected Bo: stays with 2
    f.store.setLiveText(QStringLiteral("live"), QStringLiteral("1"), AudioSource::meeting);

    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("2"));
    EXPECT_EQ(f.store.speakerName(AudioSource::meeting, QStringLiteral("2")), QStringLiteral("Ana"));
    // The name keeps its mark as recognized on the way, so it does not turn into one given by the
    // user.
    EXPECT_TRUE(f.store.recognizedSpeakers().contains(key(QStringLiteral("2"), 1)));
    EXPECT_FALSE(f.store.speakerNames().contains(key(QStringLiteral("1"), 1)));
    EXPECT_EQ(f.store.segment(a1)->speaker, QStringLiteral("2"));
    EXPECT_FALSE(f.store.segment(a1)->speakerUncertain);
    EXPECT_EQ(f.store.segment(b)->speaker, QStringLiteral("2"));
    EXPECT_EQ(f.store.segment(other)->speaker, QStringLiteral("1"));
    EXPECT_EQ(f.store.live().value(AudioSource::meeting).speaker, QStringLiteral("2"));
    EXPECT_TRUE(f.store.rejectedNames().contains(key(QStringLiteral("2"), 1)));

    // Later live text of the merged label shows under the kept one.
    f.store.setLiveText(QStringLiteral("more"), QStringLiteral("1"), AudioSource::meeting);
    EXPECT_EQ(f.store.live().value(AudioSource::meeting).speaker, QStringLiteral("2"));

    // Into a named label: the kept name stays. A merge for another run leaves the live line alone.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("5"), 1, QStringLiteral("Cy"), false);
    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("2"), 1, QStringLiteral("5"));
    // Label 2 brings "Ana" along, but "Cy" was there first and stays; the name of the merged label
    // is dropped.
    EXPECT_EQ(f.store.speakerName(AudioSource::meeting, QStringLiteral("5")), QStringLiteral("Cy"));
    EXPECT_FALSE(f.store.speakerNames().contains(key(QStringLiteral("2"), 1)));
    // Two steps in one lookup: 1 leads to 2 and 2 to 5.
    EXPECT_EQ(f.store.followAliases(AudioSource::meeting, QStringLiteral("1"), 1), QStringLiteral("5"));
    f.store.setLiveText(QStringLiteral("x"), QStringLiteral("9"), AudioSource::meeting);
    // Run 0 is not the current run, while the live line belongs to run 1. The labels match, so the
    // run alone keeps the line from moving.
    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("9"), 0, QStringLiteral("8"));
    EXPECT_EQ(f.store.live().value(AudioSource::meeting).speaker, QStringLiteral("9"));

    // Merging a label into itself changes nothing at all.
    QSignalSpy aliases(&f.store, &TranscriptStore::speakerAliasesChanged);
    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("5"), 1, QStringLiteral("5"));
    EXPECT_EQ(aliases.count(), 0);
}

TEST(TranscriptStoreSpeakers, AliasLoopsEndAndLabelsCount)
{
    Fixture f;
    f.store.beginRun();
    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("2"));
    // Merges back in the opposite direction, so that following 1 to 2 and 2 to 1 could go round
    // for ever. The lookup has to end, and it gives each label back as itself.
    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("2"), 1, QStringLiteral("1"));
    EXPECT_EQ(f.store.followAliases(AudioSource::meeting, QStringLiteral("1"), 1), QStringLiteral("1"));
    EXPECT_EQ(f.store.followAliases(AudioSource::meeting, QStringLiteral("2"), 1), QStringLiteral("2"));
    // Aliases belong to one run: in run 2 label 1 was not merged and stands for itself.
    EXPECT_EQ(f.store.followAliases(AudioSource::meeting, QStringLiteral("1"), 2), QStringLiteral("1"));

    Fixture g;
    // Without lines or merges the count starts at 1.
    EXPECT_EQ(g.store.nextSpeakerLabel(AudioSource::meeting, 0), QStringLiteral("1"));
    g.line(QStringLiteral("a"), QStringLiteral("1"));
    g.line(QStringLiteral("b"), QStringLiteral("3"));
    g.line(QStringLiteral("c"), QStringLiteral("x7"));
    g.line(QStringLiteral("d"), QStringLiteral("1"));
    g.line(QStringLiteral("e"), QStringLiteral("40"), AudioSource::me);
    g.line(QStringLiteral("f"), QStringLiteral("30"), AudioSource::meeting, 5);
    // Label 4 has no lines but was merged away. It still counts as used, since a new speaker
    // called 4 would be redirected to 3 by the alias.
    g.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("4"), 0, QStringLiteral("3"));
    g.store.setSpeakerName(AudioSource::meeting, QStringLiteral("99"), 0,
                           QStringLiteral("Names do not count"), false);
    // Each label appears once although 1 has two lines. The labels of the other source and of run
    // 5 are left out, and so are 4, which has no line, and 99, which has just a name.
    EXPECT_EQ(g.store.speakerLabels(AudioSource::meeting, 0),
              (QList<QString>{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("x7")}));
    // The largest of 1, 3 and the merged 4, plus one. "x7" is not a number and is passed over.
    EXPECT_EQ(g.store.nextSpeakerLabel(AudioSource::meeting, 0), QStringLiteral("5"));

    Fixture h;
    // "+7" reads as 7 and "-2" as -2, while "abc" is no number and the twenty nines do not fit
    // into 64 bits. Both of the latter are passed over, so 7 leads to 8.
    for (const char *label : {"+7", "-2", "abc", "99999999999999999999"})
        h.line(QStringLiteral("l"), QString::fromLatin1(label));
    EXPECT_EQ(h.store.nextSpeakerLabel(AudioSource::meeting, 0), QStringLiteral("8"));
    Fixture negative; // only labels below zero: the largest of them counts on
    // The count goes on from -5, not from zero, so the search for the largest must not start at 0:
    // -5 + 1 is -4.
    for (const char *label : {"-12", "-5"})
        negative.line(QStringLiteral("l"), QString::fromLatin1(label));
    EXPECT_EQ(negative.store.nextSpeakerLabel(AudioSource::meeting, 0), QStringLiteral("-4"));
    // The largest signed 64-bit number. Adding one would overflow that type, so the next label has
    // to be worked out in a wider or unsigned one.
    h.line(QStringLiteral("l"), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(h.store.nextSpeakerLabel(AudioSource::meeting, 0), QStringLiteral("9223372036854775808"));
}

TEST(TranscriptStoreSpeakers, RestorePutsTheSnapshotBack)
{
    Fixture f;
    f.store.beginRun();
    const QUuid a = f.line(QStringLiteral("a"), QStringLiteral("1"));
    const QUuid b = f.line(QStringLiteral("b"), QStringLiteral("2"));
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("Ana"), true);
    f.store.setSuggestion(key(QStringLiteral("2"), 1), QStringLiteral("Bo"));
    f.store.setLiveText(QStringLiteral("live"), QStringLiteral("1"), AudioSource::meeting);
    // Taken while lines a and b still have different labels and nothing is merged; the checks
    // below measure the restore against this state.
    const TranscriptStore::SpeakerState before = f.store.snapshot();

    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("2"), 1, QStringLiteral("1"));
    // Lines a and b now share label 3. A merge in reverse could not separate them again, so the
    // snapshot has to remember the label of each line.
    f.store.mergeSpeaker(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("3"));
    const QUuid later = f.line(QStringLiteral("later"), QStringLiteral("3"));
    f.store.markReviewed(key(QStringLiteral("3"), 1));

    // Created after the merges, so the counts cover the restore alone.
    QSignalSpy names(&f.store, &TranscriptStore::speakerNamesChanged);
    QSignalSpy rejected(&f.store, &TranscriptStore::rejectedNamesChanged);
    f.store.restore(before);
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(rejected.count(), 0); // equal maps are not reassigned
    EXPECT_EQ(f.store.speakerNames(), before.names);
    EXPECT_EQ(f.store.recognizedSpeakers(), before.recognized);
    EXPECT_EQ(f.store.speakerSuggestions(), before.suggestions);
    // No merge had happened at the snapshot, so both aliases have to go; otherwise new live text
    // for label 1 would still move to 3.
    EXPECT_TRUE(f.store.speakerAliases().isEmpty());
    EXPECT_EQ(f.store.segment(a)->speaker, QStringLiteral("1"));
    EXPECT_EQ(f.store.segment(b)->speaker, QStringLiteral("2"));
    // Appended after the snapshot, which does not know the line, so it keeps its label.
    EXPECT_EQ(f.store.segment(later)->speaker, QStringLiteral("3"));
    // The live line is not part of the restored state: it stays with label 3, where the merge had
    // put it.
    EXPECT_EQ(f.store.live().value(AudioSource::meeting).speaker, QStringLiteral("3"));
    // The set of reviewed speakers is not rolled back either, although label 3 came up after the
    // snapshot.
    EXPECT_TRUE(f.store.reviewedSpeakers().contains(key(QStringLiteral("3"), 1)));
    EXPECT_EQ(f.store.snapshot().names, before.names);
}

// A speakerNamed handler runs in the middle of setSpeakerName and may change names, aliases and
// lines there. The store must not rely on references or iterators into its collections across that
// signal.
TEST(TranscriptStoreSpeakers, NamedHandlerMayCallBackIntoTheStore)
{
    Fixture f;
    f.store.beginRun();
    f.line(QStringLiteral("a"), QStringLiteral("1"));
    const QUuid b = f.line(QStringLiteral("b"), QStringLiteral("2"));
    // A recognized name, given before the handler is connected, so it sets up the double without
    // starting a merge.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("2"), 1, QStringLiteral("Ana"), true);
    // As voice recognition does: merge other labels that now carry the same name.
    QObject::connect(
        &f.store, &TranscriptStore::speakerNamed, &f.store,
        [&](const SpeakerKey &k, const QString &name) {
            // Stays within the source and run of the key, since a label stands for the same
            // speaker just within those.
            for (const QString &label : f.store.speakerLabels(k.source, k.run)) {
                // Leaves out the label that was just named, so the remaining matches are the ones
                // to fold into it. The comparison respects case.
                if (label != k.speaker && f.store.speakerNames().value({k.source, label, k.run}) == name)
                    f.store.mergeSpeaker(k.source, label, k.run, k.speaker);
            }
        },
        Qt::DirectConnection);
    // Naming label 1 sends the signal, and the handler merges label 2 into it before this call
    // returns.
    f.store.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), 1, QStringLiteral("Ana"), false);
    EXPECT_EQ(f.store.segment(b)->speaker, QStringLiteral("1"));
    // Label 2 carried the same name as a recognized one; taking it in must not turn the user's own
    // naming of label 1 into a recognition.
    EXPECT_TRUE(f.store.isNamedByUser(key(QStringLiteral("1"), 1)));
}
