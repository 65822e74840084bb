#pragma once

#include "core/TaskSet.h"
#include "session/SessionState.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace daloro {

class AppModel;

// The menu of the tray icon and the icon's symbol, over the application model: what the menu
// lists in each sign-in and session state, which items are enabled, and what choosing one does.
// Every action is one of the model's commands, so the menu, the hot keys and the panel's controls
// behave alike. The tray icon (TrayIcon) only draws it.
//
// Main thread. The model outlives the menu.
class TrayMenu : public QObject
{
    Q_OBJECT

public:
    enum class Action {
        signIn,
        toggleListening,
        stopListening,
        toggleSubtitles,
        catchUp,
        summarize,
        showTranscript,
        showHistory,
        showSettings,
        checkForUpdates,
        signOut,
        quit,
    };

    // One line of the menu: an action, a plain text line (no action) or a separator (no action,
    // no title).
    struct Item
    {
        std::optional<Action> action;
        QString title;
        bool enabled = true;

        [[nodiscard]] bool isSeparator() const { return !action && title.isEmpty(); }
        bool operator==(const Item &) const = default;
    };

    // What the menu depends on.
    struct Inputs
    {
        bool signedIn = false;
        QString email;
        QString listeningTitle;
        bool canToggleListening = false;
        bool canStopListening = false;
        bool subtitlesVisible = false;
        bool canCatchUp = false;
        bool canSummarize = false;
        // The build has an update feed: "Check for Updates…" is listed.
        bool checksForUpdates = false;
    };

    explicit TrayMenu(AppModel &model, QObject *parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] static QList<Item> itemsFor(const Inputs &inputs);
    // The bundled symbol the icon shows in a session state.
    [[nodiscard]] static QString symbolFor(SessionState::Kind state);

    // Whether "Check for Updates…" is listed (the build has an update feed); not until set.
    void setChecksForUpdates(bool checks);

    [[nodiscard]] Inputs inputs() const;
    [[nodiscard]] QList<Item> items() const { return itemsFor(inputs()); }
    [[nodiscard]] QString symbol() const;

    void trigger(Action action);

Q_SIGNALS:
    // The items or the symbol may have changed.
    void changed();
    // "Meeting History" and "Settings…": the window with this id ("history", "settings") is asked
    // for; the window router opens it.
    void windowRequested(const QString &id);
    // "Quit Tovi?": the program's quit path decides (it may ask first).
    void quitRequested();
    // "Check for Updates…".
    void updateCheckRequested();

private:
    AppModel &m_model;
    TaskSet m_signOuts;
    bool m_checksForUpdates = false;
};

} // namespace daloro
