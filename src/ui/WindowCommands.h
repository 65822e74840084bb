#pragma once

#include "transcript/SavedMeeting.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace daloro {

// What the transcript window's controls ask of the application: the listening and meeting
// commands with their titles and whether they apply, the subtitles' visibility, the sign-in state,
// the other windows, quitting and the update check. The application model answers them (the
// program's adapter over it); tests give a fake. `changed` follows every value read here.
//
// Main thread.
class WindowCommands : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual bool signedIn() const = 0;
    [[nodiscard]] virtual QString listeningButtonTitle() const = 0;
    [[nodiscard]] virtual QString listeningButtonHelp() const = 0;
    [[nodiscard]] virtual QString listeningMenuTitle() const = 0;
    [[nodiscard]] virtual bool canToggleListening() const = 0;
    [[nodiscard]] virtual bool canStopListening() const = 0;
    [[nodiscard]] virtual bool canCatchUp() const = 0;
    [[nodiscard]] virtual bool canSummarize() const = 0;
    [[nodiscard]] virtual bool subtitlesVisible() const = 0;
    // The saved meeting the window shows; none for the live one.
    [[nodiscard]] virtual std::optional<SavedMeeting> selectedSavedMeeting() const = 0;
    // Whether this build checks for updates (it has a feed address).
    [[nodiscard]] virtual bool checksForUpdates() const = 0;

    virtual void toggleListening() = 0;
    // Starts stopping without waiting for it.
    virtual void stopListening() = 0;
    virtual void showSubtitles() = 0;
    virtual void hideSubtitles() = 0;
    virtual void toggleCatchUp() = 0;
    virtual void summarize() = 0;
    virtual void requestSignIn() = 0;
    virtual void signOut() = 0;
    // The program's quit path (it may ask first).
    virtual void quit() = 0;
    // Another window by id: "history", "settings".
    virtual void openWindow(const QString &id) = 0;
    virtual void checkForUpdates() = 0;
    // A web page or mail link in the desktop's handler.
    virtual void openUrl(const QUrl &url) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace daloro
