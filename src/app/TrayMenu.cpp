/*
 * Turns the application model's state into the lines of the tray menu, and a chosen line back into
 * a model command or a signal. inputs() reads the state afresh, itemsFor() builds the list from
 * that value alone, and symbolFor() picks the icon from the session's kind. changed() carries no
 * data, so its receiver asks for items() and symbol() again. The one setting kept here that shapes
 * the list is whether update checks are offered.
 */
#include "app/TrayMenu.h"

#include "app/AppModel.h"
#include "app/SubtitlesControl.h"
#include "auth/AuthStore.h"
#include "session/SessionController.h"

namespace daloro {

TrayMenu::TrayMenu(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    // The model's commandsChanged covers the session, the sign-in state and the subtitles'
    // visibility; the address of the signed-in user comes with the sign-in state.
    connect(&model, &AppModel::commandsChanged, this, &TrayMenu::changed);
    // One sign-in or session step may raise changed() more than once through these connections;
    // TrayIcon folds such a burst into one queued refresh.
    connect(&model.auth(), &AuthStore::stateChanged, this, &TrayMenu::changed);
    connect(&model.session(), &SessionController::stateChanged, this, &TrayMenu::changed);
}

TrayMenu::~TrayMenu() = default;

QList<TrayMenu::Item> TrayMenu::itemsFor(const Inputs &in)
{
    // isSeparator() tests for no action and an empty title, so a plain text line must have a
    // title. The signed-in line keeps its fixed words even with an empty address, and is disabled
    // because it has no action to trigger.
    const Item separator{std::nullopt, QString(), true};
    QList<Item> items;
    if (in.signedIn) {
        //: The tray menu's first line; the argument is the signed-in e-mail address
        items.append({std::nullopt, tr("Signed in as %1").arg(in.email), false});
    } else {
        items.append({Action::signIn, tr("Sign In…"), true});
        items.append(separator);
    }
    items.append({Action::toggleListening, in.listeningTitle, in.canToggleListening});
    items.append({Action::stopListening, tr("Stop Listening"), in.canStopListening});
    items.append(separator);
    items.append(
        {Action::toggleSubtitles, in.subtitlesVisible ? tr("Hide Subtitles") : tr("Show Subtitles"), true});
    items.append({Action::catchUp, tr("Catch Up"), in.canCatchUp});
    items.append({Action::summarize, tr("Summarise Meeting"), in.canSummarize});
    items.append({Action::showTranscript, tr("Show Transcript"), true});
    //: Tray menu item that opens the list of saved meetings
    items.append({Action::showHistory, tr("Meeting History"), true});
    items.append(separator);
    //: Tray menu item that opens the settings window
    items.append({Action::showSettings, tr("Settings…"), true});
    // Signed in without a feed, the list has 13 entries, two of them separators. Signed out with a
    // feed it has 14, three of them separators, since the sign-in line brings its own and the
    // sign-out line is left out.
    if (in.checksForUpdates)
        //: Menu item that asks the update feed for a newer version
        items.append({Action::checkForUpdates, tr("Check for Updates…"), true});
    if (in.signedIn)
        items.append({Action::signOut, tr("Sign Out"), true});
    items.append({Action::quit, tr("Quit Tovi?"), true});
    return items;
}

QString TrayMenu::symbolFor(SessionState::Kind state)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added later. Preparing and stopping share the idle symbol.
    switch (state) {
    case SessionState::Kind::paused:
        return QStringLiteral("pause");
    case SessionState::Kind::listening:
        return QStringLiteral("subtitles-on");
    case SessionState::Kind::idle:
    case SessionState::Kind::preparing:
    case SessionState::Kind::stopping:
        break;
    }
    return QStringLiteral("subtitles");
}

void TrayMenu::setChecksForUpdates(bool checks)
{
    // Setting the same value again must not emit, or the tray would rebuild its menu for nothing.
    if (checks == m_checksForUpdates)
        return;
    m_checksForUpdates = checks;
    Q_EMIT changed();
}

TrayMenu::Inputs TrayMenu::inputs() const
{
    const AuthStore::State &auth = m_model.auth().state();
    Inputs in;
    in.signedIn = auth.isSignedIn();
    in.email = auth.email();
    in.listeningTitle = m_model.listeningMenuTitle();
    in.canToggleListening = m_model.canToggleListening();
    in.canStopListening = m_model.canStopListening();
    in.subtitlesVisible = m_model.subtitles().isVisible();
    in.canCatchUp = m_model.canCatchUp();
    in.canSummarize = m_model.canSummarize();
    in.checksForUpdates = m_checksForUpdates;
    return in;
}

QString TrayMenu::symbol() const
{
    return symbolFor(m_model.session().state().kind);
}

void TrayMenu::trigger(Action action)
{
    switch (action) {
    case Action::signIn:
        m_model.requestSignIn();
        break;
    case Action::toggleListening:
        m_model.toggleListening();
        break;
    case Action::stopListening:
        m_model.subtitles().hide();
        m_model.stopListening();
        break;
    case Action::toggleSubtitles:
        m_model.toggleSubtitles();
        break;
    case Action::catchUp:
        m_model.toggleCatchUp();
        break;
    case Action::summarize:
        // The summary shows in the transcript, which comes up first.
        m_model.requestTranscript();
        m_model.summarize();
        break;
    case Action::showTranscript:
        m_model.requestTranscript();
        break;
    case Action::showHistory:
        Q_EMIT windowRequested(QStringLiteral("history"));
        break;
    case Action::showSettings:
        Q_EMIT windowRequested(QStringLiteral("settings"));
        break;
    case Action::checkForUpdates:
        Q_EMIT updateCheckRequested();
        break;
    case Action::signOut:
        // Signing out outlasts this call, so its task goes to a member of the menu instead of
        // being dropped here.
        m_signOuts.add(m_model.signOut());
        break;
    case Action::quit:
        Q_EMIT quitRequested();
        break;
    }
}

} // namespace daloro
