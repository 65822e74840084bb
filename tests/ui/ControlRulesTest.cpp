/*
 * Feeds plain values to the functions behind the toolbar, the status bar and the support mail and
 * compares what they return, with no window, controller or event loop set up. The rules and status
 * tests start from a session state, add the facts that matter (lines, errors, time left, a
 * language pack) and check the derived flags and texts. The mail tests build the link from three
 * strings and take it apart again, and read the system's name out of file text. Cases sit in
 * tables of inputs and expected results, so a new rule usually means a new row.
 */
#include "ui/StatusBarModel.h"
#include "ui/SupportMail.h"
#include "ui/TranscriptControls.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

using StateKind = SessionState::Kind;
using StateStep = SessionState::Step;
using Capsule = ControlRules::Capsule;

} // namespace

// ControlRules::of takes the state, whether there are live lines and whether a saved meeting is
// shown. The last two are held at true and false here, so the differences between rows come from
// the state alone.
TEST(ControlRules, WhatTheToolbarOffersInEachSessionState)
{
    const QString stopForSources = QStringLiteral("Stop listening to change the audio sources");
    const struct
    {
        SessionState state;
        Capsule capsule;
        // canStart and canPause agree in these rows and are true when idle, listening and paused,
        // so neither tells whether a session runs. canStop does: it is true for listening and
        // paused and false when idle or between states.
        bool canStart, canPause, canStop, sourcesEnabled;
    } cases[] = {
        {SessionState::idle(), Capsule::start, true, true, false, true},
        {SessionState::preparing(StateStep::connecting), Capsule::progress, false, false, false, false},
        {SessionState::preparing(StateStep::pausing), Capsule::progress, false, false, false, false},
        {SessionState::listening(), Capsule::listening, true, true, true, false},
        {SessionState::paused(), Capsule::paused, true, true, true, false},
        {SessionState::stopping(), Capsule::progress, false, false, false, false},
    };
    for (const auto &c : cases) {
        const ControlRules rules = ControlRules::of(c.state, true, false);
        SCOPED_TRACE(c.state.text().toStdString());
        EXPECT_EQ(rules.capsule, c.capsule);
        EXPECT_EQ(rules.canStart, c.canStart);
        EXPECT_EQ(rules.canPause, c.canPause);
        EXPECT_EQ(rules.canStop, c.canStop);
        // The sources and the languages change only while nothing runs, and say why otherwise.
        EXPECT_EQ(rules.sourcesEnabled, c.sourcesEnabled);
        // Languages are locked together with the sources, so one column of the table serves both
        // flags.
        EXPECT_EQ(rules.languagesEnabled, c.sourcesEnabled);
        // Comparing two booleans checks both directions. While listening, sourcesEnabled is false
        // and the help must be the stop text; when idle it must be some other text.
        EXPECT_EQ(rules.meetingAudioHelp == stopForSources, !c.sourcesEnabled);
        EXPECT_EQ(rules.micHelp == stopForSources, !c.sourcesEnabled);
        EXPECT_EQ(rules.languagesHelp == QStringLiteral("Stop listening to change the languages"),
                  !c.sourcesEnabled);
    }
    // The table proves only that the idle help differs from the stop text; the wording itself is
    // pinned here for the microphone.
    EXPECT_EQ(ControlRules::of(SessionState::idle(), false, false).micHelp,
              QStringLiteral("Capture the microphone (in-person meetings)"));
}

TEST(ControlRules, ExportTakesWhatIsShownAndNewMeetingOnlyLiveLines)
{
    const struct
    {
        SessionState state;
        bool liveLines, savedShown;
        // In these rows canExport is liveLines or savedShown, whatever the state, while
        // canStartNewMeeting needs liveLines and a state that is not in transition. Stopping with
        // lines therefore gives true for export and false for a new meeting.
        bool canExport, canStartNewMeeting;
    } cases[] = {
        // Nothing to export while the empty live meeting is shown.
        {SessionState::idle(), false, false, false, false},
        // A saved meeting can always be exported; a new meeting still needs live lines.
        {SessionState::idle(), false, true, true, false},
        {SessionState::idle(), true, false, true, true},
        {SessionState::listening(), true, true, true, true},
        {SessionState::paused(), true, false, true, true},
        // Not while the session moves between states, lines or not.
        {SessionState::stopping(), true, false, true, false},
        {SessionState::preparing(StateStep::connecting), true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state.text().toStdString() + (c.liveLines ? " lines" : "") +
                     (c.savedShown ? " saved" : ""));
        const ControlRules rules = ControlRules::of(c.state, c.liveLines, c.savedShown);
        EXPECT_EQ(rules.canExport, c.canExport);
        EXPECT_EQ(rules.canStartNewMeeting, c.canStartNewMeeting);
    }
}

// Leading line breaks are skipped, the text up to the next break is taken, and only then is it
// trimmed. So "\n\n  Weekly sync\t\nagenda" gives "  Weekly sync\t" and then "Weekly sync", while
// three spaces before a break already count as the first line and trim to nothing. The Unicode
// separators and U+0085 count as breaks, and the ideographic and no-break spaces are trimmed like
// ordinary ones.
TEST(ControlRules, TheBrandShowsTheNotesFirstLine)
{
    const struct
    {
        const char *notes;
        const char *title;
    } cases[] = {
        {"", ""},
        {"\n\n  Weekly sync\t\nagenda", "Weekly sync"},
        // A first line of spaces only gives nothing, whatever follows.
        {"   \nWeekly sync", ""},
        {"Budget\r\nsecond", "Budget"},
        {"\u2028\u2029Plan\u0085rest", "Plan"},
        {"\u3000Kickoff\u00a0", "Kickoff"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(notesTitle(QString::fromUtf8(c.notes)), QString::fromUtf8(c.title)) << c.notes;
}

TEST(StatusBar, TheStateTheErrorAndThePlanLine)
{
    using Dot = StatusBarModel::Dot;
    using Plan = StatusBarModel::Plan;
    // Noon UTC falls on March 31 in local time from UTC-12 to just short of UTC+12, so the date
    // expected in the tooltip below holds in nearly any time zone.
    const QDateTime periodEnd = QDateTime::fromString(QStringLiteral("2026-03-31T12:00:00Z"), Qt::ISODate);
    // Gives a signed-in account with the session state left at its default, which the rows expect
    // to read "Idle". Rows change a copy of it, so what they set is what they test.
    const auto account = [&](qint64 secondsLeft) {
        StatusBarModel::Inputs in;
        in.signedIn = true;
        in.hasAccount = true;
        in.planName = QStringLiteral("Pro");
        in.secondsLeft = secondsLeft;
        in.periodEnd = periodEnd;
        return in;
    };
    const struct
    {
        const char *name;
        StatusBarModel::Inputs in;
        Dot dot;
        const char *text;
        bool clearable;
        Plan plan;
        // Minutes are whole and rounded down: 1500 seconds give 25 and 1 second gives 0. The
        // one-second row still counts as time left; the switch to OutOfTime comes at exactly 0.
        const char *planText;
    } cases[] = {
        {"idle",
         [&] {
             auto in = account(1500);
             return in;
         }(),
         Dot::Gray, "Idle", false, Plan::TimeLeft, "Pro · 25 min left"},
        {"listening",
         [&] {
             auto in = account(1500);
             in.state = SessionState::listening();
             return in;
         }(),
         Dot::Green, "Listening", false, Plan::TimeLeft, "Pro · 25 min left"},
        {"paused is yellow",
         [&] {
             auto in = account(1500);
             in.state = SessionState::paused();
             return in;
         }(),
         Dot::Yellow, "Paused", false, Plan::TimeLeft, "Pro · 25 min left"},
        {"an error while listening wins over the state",
         [&] {
             auto in = account(1500);
             in.state = SessionState::listening();
             // lastError takes over the dot and the text on the left and can be cleared, while the
             // plan line stays as it was.
             in.lastError = QStringLiteral("The microphone went away.");
             return in;
         }(),
         Dot::Red, "The microphone went away.", true, Plan::TimeLeft, "Pro · 25 min left"},
        {"a notice shows only while idle",
         [&] {
             auto in = account(1500);
             in.notice = QStringLiteral("Stopped after silence.");
             return in;
         }(),
         Dot::Gray, "Stopped after silence.", false, Plan::TimeLeft, "Pro · 25 min left"},
        {"a notice while listening",
         [&] {
             auto in = account(1500);
             in.state = SessionState::listening();
             in.notice = QStringLiteral("Stopped after silence.");
             return in;
         }(),
         Dot::Green, "Listening", false, Plan::TimeLeft, "Pro · 25 min left"},
        {"exactly nothing left", account(0), Dot::Gray, "Idle", false, Plan::OutOfTime,
         "Out of meeting time · Upgrade"},
        {"one second left is zero minutes", account(1), Dot::Gray, "Idle", false, Plan::TimeLeft,
         "Pro · 0 min left"},
        {"an enhanced translation's error hides the plan",
         [&] {
             auto in = account(1500);
             // Unlike lastError, refineError replaces the plan line alone: the dot stays gray, the
             // text stays "Idle" and there is nothing to clear.
             in.refineError = QStringLiteral("The request timed out.");
             return in;
         }(),
         Dot::Gray, "Idle", false, Plan::RefineError, "The request timed out."},
        {"signed out", StatusBarModel::Inputs{}, Dot::Gray, "Idle", false, Plan::SignIn, "Sign in"},
        {"signed in, the account still loading",
         [] {
             // Starts from bare inputs instead of account(), so hasAccount stays unset. The plan
             // line must then be empty, neither asking to sign in nor claiming that the time is
             // used up.
             StatusBarModel::Inputs in;
             in.signedIn = true;
             return in;
         }(),
         Dot::Gray, "Idle", false, Plan::None, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = StatusBarModel::shownFor(c.in);
        EXPECT_EQ(shown.dot, c.dot);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
        // A text has itself as tooltip just when it is clearable, which in this table is the
        // error's row; for the others the tooltip must be empty.
        EXPECT_EQ(shown.textTooltip, c.clearable ? QString::fromUtf8(c.text) : QString());
        EXPECT_EQ(shown.clearable, c.clearable);
        EXPECT_EQ(shown.plan, c.plan);
        EXPECT_EQ(shown.planText, QString::fromUtf8(c.planText));
        // No row sets a pack or a pair label, so a prompt here would come from unrelated inputs.
        EXPECT_TRUE(shown.packPrompt.isEmpty());
    }
    EXPECT_EQ(StatusBarModel::shownFor(account(1500)).planTooltip,
              QStringLiteral("Meeting time left until Mar 31, 2026"));
}

TEST(StatusBar, ThePackPromptOnlyForAPackThatCanBeGot)
{
    // The same inputs are reused throughout, so the pack's status is the one thing that changes. A
    // pair label without a status gives no prompt either.
    StatusBarModel::Inputs in;
    in.pairLabel = QStringLiteral("Japanese → English");
    EXPECT_TRUE(StatusBarModel::shownFor(in).packPrompt.isEmpty());
    for (auto status : {TranslationPackStatus::installed, TranslationPackStatus::unsupported}) {
        in.pack = status;
        EXPECT_TRUE(StatusBarModel::shownFor(in).packPrompt.isEmpty());
    }
    in.pack = TranslationPackStatus::supported;
    EXPECT_EQ(StatusBarModel::shownFor(in).packPrompt, QStringLiteral("Download Japanese → English pack"));
}

TEST(SupportMail, NamesTheVersionBuildAndSystemAndStandsInForWhatIsUnknown)
{
    const struct
    {
        // An empty version, build or system becomes "?" on its own, leaving the others as they
        // are: "1.2.0" with no build gives "1.2.0 (?)". The tail is the last line of the mail's
        // body.
        const char *version, *build, *system, *tail;
    } cases[] = {
        {"1.2.0", "417", "Debian GNU/Linux 12 (bookworm)",
         "Tovi? 1.2.0 (417), Debian GNU/Linux 12 (bookworm)"},
        {"1.2.0", "", "Debian", "Tovi? 1.2.0 (?), Debian"},
        {"", "", "", "Tovi? ? (?), ?"},
        // Delimiters inside a value stay inside it.
        {"1.0", "7", "A & B = C #1 + 2?", "Tovi? 1.0 (7), A & B = C #1 + 2?"},
    };
    for (const auto &c : cases) {
        const QUrl url = supportMailUrl(QStringLiteral("support@halvane.co"), QString::fromUtf8(c.version),
                                        QString::fromUtf8(c.build), QString::fromUtf8(c.system));
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        EXPECT_EQ(url.path(), QStringLiteral("support@halvane.co"));
        const QUrlQuery query(url);
        // Exactly two items, subject and body, show that the values were escaped. A raw "&" in the
        // system's name would split the body into a further item, and a raw "#" would cut the
        // query off and start the fragment.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 2);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                  QStringLiteral("Tovi? support"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                  QStringLiteral("\n\n—\n") + QString::fromUtf8(c.tail));
    }
}

// Only the PRETTY_NAME key counts: a file with just NAME gives an empty string, which
// supportMailUrl turns into "?". The value may stand in double quotes, in single quotes or bare,
// and backslash escapes inside double quotes are undone. The last row also has no closing line
// break; its two control characters are dropped, while the printable "[31m" after them stays.
TEST(SupportMail, ReadsTheSystemsNameFromOsRelease)
{
    const struct
    {
        const char *file, *name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39'\n", "Fedora Linux 39"},
        {"PRETTY_NAME=Arch\n", "Arch"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"NAME=Nothing\n", ""},
        {"PRETTY_NAME=\"A\x01\x1b[31mB\"", "A[31mB"}, // control characters never reach the mail
    };
    for (const auto &c : cases)
        EXPECT_EQ(prettySystemName(QByteArray(c.file)), QString::fromUtf8(c.name)) << c.file;
}
