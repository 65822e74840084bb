#pragma once

#include "app/NoticePlace.h"
#include "app/QuietWindow.h"
#include "app/Updater.h"
#include "core/Clock.h"
#include "core/TaskSet.h"
#include "ui/Appearance.h"
#include "ui/SaveToFile.h"
#include "ui/UpdateNotice.h"
#include "ui/WindowCommands.h"

#include <QPointer>
#include <QQuickWindow>
#include <QWindow>

#include <functional>
#include <memory>

namespace daloro {

class AppModel;

// The transcript window's commands as the application model carries them out: listening and the
// subtitles through the model, sign-out as a task it keeps, other windows and quitting through the
// callbacks the program gives (the window router, the quit flow), links through the desktop.
//
// Main thread. The model outlives it.
class AppWindowCommands final : public WindowCommands
{
    Q_OBJECT

public:
    struct Links
    {
        std::function<void(const QString &id)> openWindow;
        std::function<void()> quit;
        std::function<void()> checkForUpdates;
        std::function<bool(const QUrl &)> openUrl;
        bool checksForUpdates = false;
    };

    AppWindowCommands(AppModel &model, Links links, QObject *parent = nullptr);
    ~AppWindowCommands() override;

    [[nodiscard]] bool signedIn() const override;
    [[nodiscard]] QString listeningButtonTitle() const override;
    [[nodiscard]] QString listeningButtonHelp() const override;
    [[nodiscard]] QString listeningMenuTitle() const override;
    [[nodiscard]] bool canToggleListening() const override;
    [[nodiscard]] bool canStopListening() const override;
    [[nodiscard]] bool canCatchUp() const override;
    [[nodiscard]] bool canSummarize() const override;
    [[nodiscard]] bool subtitlesVisible() const override;
    [[nodiscard]] std::optional<SavedMeeting> selectedSavedMeeting() const override;
    [[nodiscard]] bool checksForUpdates() const override { return m_links.checksForUpdates; }

    void toggleListening() override;
    void stopListening() override;
    void showSubtitles() override;
    void hideSubtitles() override;
    void toggleCatchUp() override;
    void summarize() override;
    void requestSignIn() override;
    void signOut() override;
    void quit() override;
    void openWindow(const QString &id) override;
    void checkForUpdates() override;
    void openUrl(const QUrl &url) override;

private:
    AppModel &m_model;
    Links m_links;
    TaskSet m_tasks;
    bool m_mailLogged = false;
};

// The desktop's save dialog (QFileDialog, opened window-modal over `parent` with open(), so the
// event loop runs while it is up; it asks before replacing a file) and its failure message box. The
// dialog opens in `folder`'s folder, and tells it the folder the user chose. While the subtitle panel
// shows (it stays above other windows, and may stand over the window the dialog belongs to), the
// dialogs are kept above other windows too, so that they open over it. Where the desktop offers no
// dialog of its own, Qt's file dialog and message box are drawn in the program's light or dark look
// (`look`), and follow it while they are up.
class DesktopSaveDialogs final : public SaveDialogs
{
public:
    // `parent` gives the window the dialogs belong to at the time they open, `panel` the subtitle
    // panel's window (none: no panel); the clock outlives them. Without `look`, the desktop's palette.
    DesktopSaveDialogs(std::function<QWindow *()> parent, std::shared_ptr<SaveFolder> folder,
                       const Clock &clock, std::function<QWindow *()> panel = {}, Appearance *look = nullptr);

    QCoro::Task<std::optional<QString>> chooseFile(SaveRequest request) override;
    QCoro::Task<void> showFailure(QString text, QString reason) override;

private:
    // Makes the dialog belong to the window it opens over, above the panel while that shows.
    void attach(QWidget &dialog) const;

    std::function<QWindow *()> m_parent;
    std::shared_ptr<SaveFolder> m_folder;
    const Clock &m_clock;
    std::function<QWindow *()> m_panel;
    QPointer<Appearance> m_look;
};

// The update checks and what they say: "Check for Updates…" (check()) says what it found in the
// update notice, whatever it is; an automatic check (checkAutomatically(), see UpdateSchedule) says
// only that a newer version exists, and leaves "up to date" and failures to the log. A newer
// version offers to open its page in the browser. One check at a time, whoever asks: a check asked
// for while one runs joins it (the menu's ask then has the running check's outcome shown, whatever
// it is). "Check for Updates…" while the notice is up brings it back in front rather than checking
// again.
// The notice is an ordinary window of the program (QuietWindow): in front when it comes, behind
// another window of the program the person clicks, and never over the program's menus, lists and
// tooltips (BehindPopups). It takes the keyboard only when the person asked for the check and is
// not typing in a field of the program, or clicks it: an automatic check's notice, or one that
// comes while the person types, is shown without taking the keys from where they go. It stands
// where it hides nothing of the window in use (NoticePlacement), whose fields the person may be
// typing in, and moves when another window comes into use under it until the person touches it.
class UpdatePrompt : public QObject
{
    Q_OBJECT

public:
    // Builds the notice's window over the notice; none, or a window that could not be built: the
    // notice is told and not shown.
    using MakeNotice = std::function<QQuickWindow *(UpdateNotice &notice)>;

    UpdatePrompt(Updater &updater, std::function<bool(const QUrl &)> openUrl, MakeNotice makeNotice = {},
                 QObject *parent = nullptr);
    ~UpdatePrompt() override;

    void check();
    void checkAutomatically();
    [[nodiscard]] bool checking() const { return m_checking; }
    // The notice up now; none while none is.
    [[nodiscard]] UpdateNotice *notice() const { return m_shown ? m_notice.get() : nullptr; }
    [[nodiscard]] QQuickWindow *noticeWindow() const { return m_window; }

Q_SIGNALS:
    // The person asked for a check: it counts as the day's check.
    void checkedByHand();

private:
    void ask(bool showEveryOutcome);
    QCoro::Task<> run();
    void show(const Updater::Result &result, bool takeKeys);
    // Brings the notice up: with the keyboard when `takeKeys`, else without taking it.
    void bringUp(bool takeKeys);
    void answered(UpdateNotice::Answer answer);

    Updater &m_updater;
    std::function<bool(const QUrl &)> m_openUrl;
    MakeNotice m_makeNotice;
    std::unique_ptr<UpdateNotice> m_notice;
    QPointer<QQuickWindow> m_window;
    // The window's keyboard and stacking, and its place; they go with the window.
    QPointer<QuietWindow> m_quiet;
    QPointer<NoticePlacement> m_placement;
    bool m_shown = false;
    QUrl m_page;
    bool m_checking = false;
    // The running check's outcome is shown whatever it is (someone asked through the menu).
    bool m_showEveryOutcome = false;
    TaskSet m_tasks;
};

} // namespace daloro
