/*
 * Checks which banner a session's situation gives, as a table of inputs against the expected tone,
 * buttons, dismissibility and text. One loop passes each case to BannerContent::rule() and
 * compares the result field by field; many cases set several conditions at once to show which one
 * wins. Two short tests cover what the table leans on or leaves out: when actions compare equal,
 * and the wording of the restart button.
 */
#include "session/BannerContent.h"

#include <gtest/gtest.h>

using namespace daloro;
using Action = BannerContent::Action;
using Tone = BannerContent::Tone;

namespace {

const QString kLow = QStringLiteral("8 min of meeting time left");
// Only the reason: the rule puts "Couldn't save to Meeting History: " before it and a full stop
// after it.
const QString kFull = QStringLiteral("No space left on device");

SessionNotice notice(SessionNotice::Kind kind)
{
    // The text is the same for each kind, so two notice cases differ in their banner because of
    // the kind or the other inputs, not the words.
    return SessionNotice{QStringLiteral("notice text"), kind};
}

struct BannerCase
{
    const char *name;
    // Filled by position: state, sources reconnecting, notice, silent sources, low-time text, paid
    // plan, reason a save failed, and whether no sound server answers. The two source sets have
    // the same type, so swapping them still compiles but tests something else. Cases with seven
    // values leave the last one at its default.
    BannerContent::Inputs inputs;
    std::optional<Tone> tone; // none: no banner
    // Compared as a whole list, so the order of the buttons counts, and so does the source of a
    // sound-settings button.
    QList<Action> actions;
    bool dismissible = false;
    // Empty means that the text is not compared, not that the banner has none.
    QString text;
};

} // namespace

// The rule's order: reconnecting (listening or paused), a meeting not saved (any state), a notice
// (idle only), silent meeting audio (listening only), low time; each case's buttons by the notice
// kind, the plan and the sound server.
TEST(BannerContent, FirstMatchingConditionGivesTheBanner)
{
    const auto listening = SessionState::listening();
    const auto paused = SessionState::paused();
    const auto idle = SessionState::idle();
    // Used both for what is reconnecting and for what is silent; {} in a case stands for no
    // source.
    const QSet<AudioSource> meeting{AudioSource::meeting};
    const QSet<AudioSource> mic{AudioSource::me};
    const QString reconnecting = QStringLiteral("Connection lost. Reconnecting…");

    // In the first case meeting audio is both reconnecting and silent and time is low, yet only
    // the progress banner is expected. Paused, with the same silence and low time but nothing
    // reconnecting, the low-time warning appears, as silence counts only while listening. In the
    // last case the reason holds a newline, a direction override and a bell: the break becomes one
    // space, the rest vanishes, and "Disk full." remains.
    const std::vector<BannerCase> cases = {
        {"lost connection wins over low time",
         {listening, meeting, std::nullopt, meeting, kLow, false, std::nullopt},
         Tone::progress,
         {},
         false,
         reconnecting},
        {"paused and reconnecting",
         {paused, mic, std::nullopt, {}, std::nullopt, false, std::nullopt},
         Tone::progress,
         {},
         false,
         reconnecting},
        {"paused: silent audio is not shown, low time is",
         {paused, {}, std::nullopt, meeting, kLow, false, std::nullopt},
         Tone::warning,
         {Action::upgrade()},
         false,
         kLow},
        // The controller gives no low-time warning outside listening and pausing.
        {"idle without a notice: nothing",
         {idle, meeting, std::nullopt, meeting, std::nullopt, true, std::nullopt},
         std::nullopt,
         {},
         false,
         {}},
        {"idle ignores a reconnecting flag and shows the notice",
         {idle, meeting, notice(SessionNotice::Kind::info), {}, std::nullopt, false, std::nullopt},
         Tone::info,
         {},
         true,
         QStringLiteral("notice text")},
        {"out of time on the free plan",
         {idle, {}, notice(SessionNotice::Kind::outOfTime), {}, std::nullopt, false, std::nullopt},
         Tone::warning,
         {Action::upgrade()},
         true,
         QStringLiteral("notice text")},
        {"out of time on a paid plan",
         {idle, {}, notice(SessionNotice::Kind::outOfTime), {}, std::nullopt, true, std::nullopt},
         Tone::warning,
         {Action::topUp()},
         true,
         QStringLiteral("notice text")},
        {"another computer took over",
         {idle, {}, notice(SessionNotice::Kind::otherDevice), {}, std::nullopt, false, std::nullopt},
         Tone::problem,
         {Action::restart()},
         true,
         QStringLiteral("notice text")},
        {"microphone refused",
         {idle, {}, notice(SessionNotice::Kind::microphoneDenied), {}, std::nullopt, false, std::nullopt},
         Tone::problem,
         {Action::audioSettings(AudioSource::me)},
         true,
         QStringLiteral("notice text")},
        {"a problem",
         {idle, {}, notice(SessionNotice::Kind::problem), {}, std::nullopt, false, std::nullopt},
         Tone::problem,
         {Action::restart()},
         true,
         QStringLiteral("notice text")},
        // No sound server answers: a start cannot capture, so a failure's notice offers none.
        {"a problem while no sound server answers",
         {idle, {}, notice(SessionNotice::Kind::problem), {}, std::nullopt, false, std::nullopt, true},
         Tone::problem,
         {},
         true,
         QStringLiteral("notice text")},
        {"another computer took over while no sound server answers",
         {idle, {}, notice(SessionNotice::Kind::otherDevice), {}, std::nullopt, false, std::nullopt, true},
         Tone::problem,
         {},
         true,
         QStringLiteral("notice text")},
        {"a notice while listening is not shown; silent meeting audio is",
         {listening, {}, notice(SessionNotice::Kind::problem), meeting, kLow, false, std::nullopt},
         Tone::warning,
         {Action::audioSettings(AudioSource::meeting)},
         false,
         {}},
        {"a silent microphone is no banner",
         {listening, {}, std::nullopt, mic, std::nullopt, false, std::nullopt},
         std::nullopt,
         {},
         false,
         {}},
        {"low time on a paid plan",
         {listening, {}, std::nullopt, {}, kLow, true, std::nullopt},
         Tone::warning,
         {Action::topUp()},
         false,
         kLow},
        {"preparing shows nothing",
         {SessionState::preparing(SessionState::Step::connecting), meeting,
          notice(SessionNotice::Kind::problem), meeting, std::nullopt, false, std::nullopt},
         std::nullopt,
         {},
         false,
         {}},
        // A meeting that is not on disk: in any state, before the notice and what follows it;
        // only a lost connection goes first.
        {"not saved: before the notice",
         {idle, {}, notice(SessionNotice::Kind::problem), {}, std::nullopt, false, kFull},
         Tone::problem,
         {Action::saveAgain()},
         false,
         QStringLiteral("Couldn't save to Meeting History: No space left on device.")},
        {"not saved while listening: before silent audio and low time",
         {listening, {}, std::nullopt, meeting, kLow, false, kFull},
         Tone::problem,
         {Action::saveAgain()},
         false,
         {}},
        {"not saved while paused and reconnecting: the connection first",
         {paused, mic, std::nullopt, {}, std::nullopt, false, kFull},
         Tone::progress,
         {},
         false,
         reconnecting},
        {"not saved, the reason one plain line",
         {idle, {}, std::nullopt, {}, std::nullopt, false, QStringLiteral("Disk\n\u202Efull\u0007")},
         Tone::problem,
         {Action::saveAgain()},
         false,
         QStringLiteral("Couldn't save to Meeting History: Disk full.")},
    };
    for (const BannerCase &c : cases) {
        // All cases fail on the same few lines below, so the name is what tells which one it was.
        SCOPED_TRACE(c.name);
        const auto banner = BannerContent::rule(c.inputs);
        // An ASSERT because the lines below dereference both optionals. A mismatch ends the test
        // here, and later cases do not run.
        ASSERT_EQ(banner.has_value(), c.tone.has_value());
        // Neither side has a banner, so the case's buttons, dismissible flag and text are not
        // read.
        if (!banner)
            continue;
        EXPECT_EQ(banner->tone, *c.tone);
        EXPECT_EQ(banner->actions, c.actions);
        EXPECT_EQ(banner->dismissible, c.dismissible);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(banner->text, c.text);
        }
    }
}

TEST(BannerContent, ActionsCompareTheirSourceOnlyForSoundSettings)
{
    // The table relies on this: if the source were ignored, a button for the microphone's settings
    // would pass where the meeting's is expected.
    EXPECT_NE(Action::audioSettings(AudioSource::me), Action::audioSettings(AudioSource::meeting));
    // restart() is given no source, yet equals an action that spells one out.
    EXPECT_EQ(Action::restart(), (Action{Action::Kind::restart, AudioSource::me}));
    EXPECT_NE(Action::upgrade(), Action::topUp());
}

TEST(BannerContent, RestartSaysListenHereOnlyAfterAnotherComputerTookOver)
{
    // The rule gives the same restart action for both of these notices, so only the label tells
    // the user that listening moves here from another computer.
    EXPECT_EQ(BannerContent::label(Action::restart(), notice(SessionNotice::Kind::otherDevice)),
              QStringLiteral("Listen Here"));
    EXPECT_EQ(BannerContent::label(Action::restart(), notice(SessionNotice::Kind::problem)),
              QStringLiteral("Start Again"));
    // Without a notice the label falls back to the ordinary wording.
    EXPECT_EQ(BannerContent::label(Action::restart(), std::nullopt), QStringLiteral("Start Again"));
}
