#pragma once

#include "app/AppWindowCommands.h"
#include "app/QuestionStacking.h"
#include "backend/UserProfile.h"
#include "core/TaskSet.h"
#include "ui/HistoryModel.h"
#include "ui/MeetingCommands.h"
#include "ui/ProgramKeys.h"
#include "ui/SaveToFile.h"
#include "ui/SettingsWindowModel.h"
#include "ui/SignInFormModel.h"
#include "ui/SignOutQuestion.h"
#include "ui/TranscriptViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QQmlEngine;

namespace daloro {

class AppModel;

// Opens and closes the application's windows as the sign-in state and the model's window requests
// say: the sign-in window while nobody is signed in (at start, after a sign-out, on every sign-in
// request, brought to the front each time) and closed once somebody is; the transcript window at
// start and after a sign-in, and whenever a signed-in user asks for it, closed after a sign-out; the
// history window ("history") on request only, never at launch. There is one window of each: asking
// again brings the open one to the front.
//
// Each window and its view model are made when the window opens and let go when it closes (by the
// user or here), so that a later sign-in starts from an empty form, a reopened transcript window
// from a fresh view (no search, the transcript tab, following the newest line) and a later history
// window from no selection. The history window itself is the exception: made at its first opening,
// a close hides it (its graphics context and caches make the next opening quick) and lets go of
// its view and model, and each opening makes new ones inside it; quitting still closes it.
// The settings window (at most one) is opened on its Account tab, raised with the tab it shows by a
// later request, and turned to Account by the subtitles' "Upgrade"; closing it never quits.
// A sign-out the model holds (saved voices the disk could not take) is asked about in a question
// window of its own, above the subtitle panel, until the person answers or the hold ends.
//
// Main thread. The model and the engine outlive the router.
class WindowRouter : public QObject
{
    Q_OBJECT

public:
    // `links` carries the transcript window's commands out of the windows: quitting, the update
    // check and links (their `openWindow` is the router's own). Without them those commands do
    // nothing. `build` names the program's build beside its version (empty: unknown).
    WindowRouter(AppModel &model, QQmlEngine &engine, AppWindowCommands::Links links = {}, QString build = {},
                 QObject *parent = nullptr);
    ~WindowRouter() override;

    // Opens the window of the launch: the sign-in window when nobody is signed in.
    void start();

    // The open sign-in window; none while closed.
    [[nodiscard]] QQuickWindow *signInWindow() const { return m_signIn; }
    // The open transcript window; none while closed.
    [[nodiscard]] QQuickWindow *transcriptWindow() const { return m_transcript; }
    // The open settings window and its model; none while closed.
    [[nodiscard]] QQuickWindow *settingsWindow() const { return m_settings; }
    [[nodiscard]] SettingsWindowModel *settingsModel() const { return m_settingsModel; }

    // The program's keys, for its windows other than those the router opens.
    [[nodiscard]] ProgramKeys &keys() const { return *m_keys; }

    // "Show Transcript": the transcript when signed in, else the sign-in window.
    void showTranscript();
    // The window with this id: "signin", "transcript" (as showTranscript), "history", "settings" (as
    // openSettings without a tab), or one this version does not have, which is logged once and
    // otherwise left alone.
    void openWindow(const QString &id);
    // The open history window; none while closed (the window is kept hidden for the next opening).
    [[nodiscard]] QQuickWindow *historyWindow() const { return m_historyModel ? m_history.data() : nullptr; }
    // Opens the settings window, or raises it; on `tab` when given (a new window shows Account).
    void openSettings(std::optional<SettingsWindowModel::Tab> tab = std::nullopt);
    // The question of a held sign-out and its window; none while no sign-out is held.
    [[nodiscard]] SignOutQuestion *signOutQuestion() const;
    [[nodiscard]] QQuickWindow *signOutQuestionWindow() const { return m_signOutWindow; }

private:
    void signInStateChanged();
    void openSignIn();
    void closeSignIn();
    void openTranscript();
    void closeTranscript();
    void release();
    void releaseTranscript();
    void openHistory();
    void releaseHistory();
    // The subtitle panel's frame while it is shown and kept above the other windows; none otherwise.
    [[nodiscard]] std::optional<QRect> panelKeptAbove() const;
    // The look the engine's windows draw in (none: an engine not prepared with one).
    [[nodiscard]] Appearance *look() const;
    // A window of a QML module, made with `properties`; none (and the reason logged) when it fails.
    [[nodiscard]] QQuickWindow *build(const QString &module, const QString &type,
                                      const QVariantMap &properties);
    // Lets an open window and the model it shows go, once the window's signal that asks it is over.
    void letGo(QQuickWindow *window, QObject *model);
    void releaseSettings();
    void signOutHeld();
    void signOutAnswered(SignOutQuestion::Answer answer);
    // What the settings window's Account page asks of the program.
    [[nodiscard]] AccountPageModel::Actions accountActions();
    [[nodiscard]] const QList<UserProfile::RegionChoice> &regions();
    // The model's meeting commands, with exports saved through the desktop's save dialog over the
    // window that asked.
    [[nodiscard]] MeetingCommands meetingCommands();

    AppModel &m_model;
    QQmlEngine &m_engine;
    bool m_signedIn = false;
    QPointer<QQuickWindow> m_signIn;
    QPointer<SignInFormModel> m_form;
    QPointer<QQuickWindow> m_transcript;
    QPointer<TranscriptViewModel> m_transcriptView;
    // The meeting sidebar's width as last dragged: each new transcript window starts at it.
    double m_sidebarWidth = 260;
    // The transcript window's commands and the save dialogs of its and the history's exports: they
    // outlive each window, so that a sign-out from its menu goes on once the window it closes is
    // gone. A dialog stands over the window the export was asked from (the focused one), else over
    // the transcript window.
    std::unique_ptr<AppWindowCommands> m_commands;
    // The program's keys in the windows other than the transcript window, over the same commands.
    std::unique_ptr<ProgramKeys> m_keys;
    std::shared_ptr<DesktopSaveDialogs> m_saveDialogs;
    // Where every save dialog opens (the last folder used while the program runs).
    std::shared_ptr<SaveFolder> m_saveFolder = std::make_shared<SaveFolder>();
    QString m_build;
    // The history window, made at its first opening and kept hidden after a close, and the model of
    // its current opening (none while closed; a child of the router, which outlives its view).
    QPointer<QQuickWindow> m_history;
    QPointer<HistoryModel> m_historyModel;
    QPointer<QQuickWindow> m_settings;
    QPointer<SettingsWindowModel> m_settingsModel;
    // The region menu's list, made once per interface language.
    QString m_regionsLocale;
    QList<UserProfile::RegionChoice> m_regions;
    QSet<QString> m_missingLogged;
    // Sign-outs asked for from the Account page and the sign-out question: they end after its window
    // has gone.
    TaskSet m_signOuts;
    std::unique_ptr<SignOutQuestion> m_signOutQuestion = std::make_unique<SignOutQuestion>();
    QPointer<QQuickWindow> m_signOutWindow;
    QuestionStacking m_stacking;
    // The saves under way (their dialogs open); they end with the router.
    TaskSet m_tasks;
};

} // namespace daloro
