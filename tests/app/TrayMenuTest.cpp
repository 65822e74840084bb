/*
 * Checks a tray menu at two levels. The table test builds the menu's inputs by hand, turns the
 * resulting items into one string and compares it whole, with no model involved; a second test
 * does the same for the icon names. The last test puts a menu over a live model, triggers actions
 * and looks at what they do to the session, the subtitles and the backend. Its steps form one run,
 * from signed out through listening and back, and each starts from the state the one before left.
 */
#include "AppModelTestSupport.h"

#include "app/TrayMenu.h"

namespace daloro::test {
namespace {

using Action = TrayMenu::Action;
using Item = TrayMenu::Item;

// The menu's lines as "title" for an enabled action, "(title)" for a disabled one, "text:" for a
// plain line and "-" for a separator: one string per state reads as the menu does.
QString render(const QList<Item> &items)
{
    QStringList lines;
    for (const Item &item : items) {
        // Asked first, so a separator gives "-" whatever its action or title holds. The enabled
        // flag is read only for items that have an action.
        if (item.isSeparator())
            lines.append(QStringLiteral("-"));
        else if (!item.action)
            lines.append(QStringLiteral("text:") + item.title);
        else
            lines.append(item.enabled ? item.title : QStringLiteral("(%1)").arg(item.title));
    }
    // An empty list gives an empty string; an enabled A, a separator and a disabled B give "A | -
    // | (B)".
    return lines.join(QStringLiteral(" | "));
}

// What the menu lists and allows in each sign-in and session state.
TEST(TrayMenuItems, FollowTheSignInStateAndTheCommands)
{
    // The flags go by position. "Idle with lines" passes true, false, false, true, true: the
    // toggle is enabled, Stop Listening is in brackets, the subtitles line says Show, and Catch Up
    // and Summarise Meeting are enabled.
    const auto in = [](bool signedIn, const char *title, bool toggle, bool stop, bool shown, bool catchUp,
                       bool summary) {
        // The update flag keeps its default here, and no row expects a "Check for Updates…" line.
        TrayMenu::Inputs i;
        i.signedIn = signedIn;
        i.email = signedIn ? QStringLiteral("ann@example.com") : QString();
        i.listeningTitle = QString::fromUtf8(title);
        i.canToggleListening = toggle;
        i.canStopListening = stop;
        i.subtitlesVisible = shown;
        i.canCatchUp = catchUp;
        i.canSummarize = summary;
        return i;
    };
    const struct
    {
        // Only a label for failure messages: itemsFor() sees the inputs alone.
        const char *state;
        TrayMenu::Inputs inputs;
        const char *menu;
    } rows[] = {
        {"signed out", in(false, "Start Listening", true, false, false, false, false),
         "Sign In… | - | Start Listening | (Stop Listening) | - | Show Subtitles | (Catch Up) | "
         "(Summarise Meeting) | Show Transcript | Meeting History | - | Settings… | Quit Tovi?"},
        {"idle with lines", in(true, "Start Listening", true, false, false, true, true),
         "text:Signed in as ann@example.com | Start Listening | (Stop Listening) | - | Show Subtitles | "
         "Catch Up | Summarise Meeting | Show Transcript | Meeting History | - | Settings… | Sign Out | Quit "
         "Tovi?"},
        {"preparing", in(true, "Start Listening", false, false, true, false, false),
         "text:Signed in as ann@example.com | (Start Listening) | (Stop Listening) | - | Hide Subtitles | "
         "(Catch Up) | (Summarise Meeting) | Show Transcript | Meeting History | - | Settings… | Sign Out | "
         "Quit Tovi?"},
        {"listening", in(true, "Pause Listening", true, true, true, true, true),
         "text:Signed in as ann@example.com | Pause Listening | Stop Listening | - | Hide Subtitles | "
         "Catch Up | Summarise Meeting | Show Transcript | Meeting History | - | Settings… | Sign Out | Quit "
         "Tovi?"},
        {"paused, subtitles hidden", in(true, "Resume Listening", true, true, false, true, true),
         "text:Signed in as ann@example.com | Resume Listening | Stop Listening | - | Show Subtitles | "
         "Catch Up | Summarise Meeting | Show Transcript | Meeting History | - | Settings… | Sign Out | Quit "
         "Tovi?"},
        {"stopping", in(true, "Start Listening", false, false, true, true, true),
         "text:Signed in as ann@example.com | (Start Listening) | (Stop Listening) | - | Hide Subtitles | "
         "Catch Up | Summarise Meeting | Show Transcript | Meeting History | - | Settings… | Sign Out | Quit "
         "Tovi?"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        // The expected texts hold "…", which is three bytes in UTF-8; read as Latin-1 it would
        // become three characters and not match.
        EXPECT_EQ(render(TrayMenu::itemsFor(row.inputs)), QString::fromUtf8(row.menu));
    }
    // Only a build with an update feed lists its check, after the settings.
    auto withFeed = in(true, "Start Listening", true, false, false, false, false);
    withFeed.checksForUpdates = true;
    // Only the tail is compared, which pins the new line between Settings and Sign Out.
    EXPECT_TRUE(render(TrayMenu::itemsFor(withFeed))
                    .endsWith(QStringLiteral("Settings… | Check for Updates… | Sign Out | Quit Tovi?")));
}

TEST(TrayMenuItems, TheIconShowsListeningAndPaused)
{
    using Kind = SessionState::Kind;
    EXPECT_EQ(TrayMenu::symbolFor(Kind::listening), QStringLiteral("subtitles-on"));
    EXPECT_EQ(TrayMenu::symbolFor(Kind::paused), QStringLiteral("pause"));
    // Preparing and stopping share the idle icon, so the listening icon appears only once the
    // session has reached that state.
    for (Kind other : {Kind::idle, Kind::preparing, Kind::stopping})
        EXPECT_EQ(TrayMenu::symbolFor(other), QStringLiteral("subtitles"));
}

// Over the live model: the menu follows the session, and its actions are the model's commands.
TEST_F(AppModelTest, TheTrayMenuDrivesTheModel)
{
    // Has to come before the menu, which is built on the model.
    openModel();
    TrayMenu menu(*model);
    int changes = 0;
    QObject::connect(&menu, &TrayMenu::changed, &menu, [&] { ++changes; });

    // Signed out, listening only asks for the sign-in window.
    const qint64 signIns = model->signInRequests();
    menu.trigger(Action::signIn);
    menu.trigger(Action::toggleListening);
    // Measured from the count read before the triggers, so earlier requests do not matter: one
    // from each trigger makes two.
    EXPECT_EQ(model->signInRequests(), signIns + 2);

    signIn(kAnn);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(menu.items().first().title, QStringLiteral("Signed in as ann@example.com"));
    // Both settings are made before the toggle that starts the session.
    model->settings().setCaptureMeeting(true);
    model->settings().setCaptureMic(false);
    menu.trigger(Action::toggleListening);
    // The session may get there after trigger() has returned, hence the wait. The steps up to the
    // stop need it listening, so a failure ends the test here.
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    EXPECT_EQ(menu.symbol(), QStringLiteral("subtitles-on"));
    EXPECT_TRUE(subtitles().isVisible());
    EXPECT_EQ(menu.inputs().listeningTitle, QStringLiteral("Pause Listening"));

    // "Summarise Meeting" brings up the transcript first, then asks for the summary.
    sayLine(QStringLiteral("A line."));
    const qint64 transcripts = model->transcriptRequests();
    // Scripted before the trigger, so that the summary request is held on arrival and can be
    // counted.
    backend.script(QStringLiteral("/v1/summary"), emu::Behaviour::hold());
    menu.trigger(Action::summarize);
    // Read without waiting: the transcript must have been asked for by the time trigger() returns,
    // while the backend's request may take longer.
    EXPECT_EQ(model->transcriptRequests(), transcripts + 1);
    EXPECT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
    backend.releaseHeld();

    // "Stop Listening" hides the subtitles, then stops.
    menu.trigger(Action::stopListening);
    // Also read without waiting, so the subtitles must be gone before the session has finished
    // stopping.
    EXPECT_FALSE(subtitles().isVisible());
    // The idle state alone is not enough to go on; the session must have finished its work too.
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::idle() && !session().isBusy(); }));
    EXPECT_EQ(menu.symbol(), QStringLiteral("subtitles"));

    // The history and the settings are asked of the window router by their ids.
    QStringList windows;
    // Connected only now, so the list holds just the ids asked for by the two triggers below, in
    // order.
    QObject::connect(&menu, &TrayMenu::windowRequested, &menu,
                     [&](const QString &id) { windows.append(id); });
    menu.trigger(Action::showHistory);
    menu.trigger(Action::showSettings);
    EXPECT_EQ(windows, (QStringList{QStringLiteral("history"), QStringLiteral("settings")}));

    menu.trigger(Action::signOut);
    ASSERT_TRUE(waitUntil([&] { return !model->auth().state().isSignedIn(); }));
    // The first line was the account's text while signed in; it is the sign-in action again.
    EXPECT_EQ(menu.items().first().action, Action::signIn);
}

} // namespace
} // namespace daloro::test
