#include "app/WindowRouter.h"

#include "app/AppModel.h"
#include "app/AppWindowCommands.h"
#include "app/PanelCover.h"
#include "app/SubtitlesControl.h"
#include "app/WindowPresentation.h"
#include "auth/AuthStore.h"
#include "core/Log.h"
#include "core/MeetingLanguage.h"
#include "ui/OverlayPlacement.h"
#include "ui/SignInFormModel.h"
#include "ui/TranscriptHistory.h"
#include "ui/UiEngine.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace daloro {

WindowRouter::WindowRouter(AppModel &model, QQmlEngine &engine, AppWindowCommands::Links links, QString build,
                           QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_engine(engine)
    , m_signedIn(model.auth().state().isSignedIn())
    , m_build(std::move(build))
    , m_stacking(model.subtitles())
{
    links.openWindow = [this](const QString &id) { openWindow(id); };
    m_commands = std::make_unique<AppWindowCommands>(model, std::move(links));
    m_keys = std::make_unique<ProgramKeys>(*m_commands);
    m_saveDialogs = std::make_shared<DesktopSaveDialogs>(
        [this]() -> QWindow * {
            if (QWindow *focused = QGuiApplication::focusWindow())
                return focused;
            return m_transcript.data();
        },
        m_saveFolder, *model.clock(), [this] { return m_model.subtitles().panelWindow(); }, look());
    connect(&model.auth(), &AuthStore::stateChanged, this, &WindowRouter::signInStateChanged);
    connect(&model, &AppModel::signInRequestsChanged, this, &WindowRouter::openSignIn);
    connect(&model, &AppModel::transcriptRequestsChanged, this, &WindowRouter::showTranscript);
    // "Upgrade" on the subtitles: the plans are on the settings' Account tab.
    connect(&model.subtitles(), &SubtitlesControl::settingsRequested, this,
            [this] { openSettings(SettingsWindowModel::Tab::Account); });
    connect(&model, &AppModel::heldSignOutChanged, this, &WindowRouter::signOutHeld);
    connect(m_signOutQuestion.get(), &SignOutQuestion::answered, this, &WindowRouter::signOutAnswered);
}

WindowRouter::~WindowRouter()
{
    for (QQuickWindow *window : {m_signIn.data(), m_transcript.data(), m_history.data(), m_settings.data()}) {
        if (window)
            window->disconnect(this);
    }
    delete m_signOutWindow;
    delete m_signIn;
    delete m_form;
    delete m_transcript;
    delete m_transcriptView;
    // The window's view goes with it, and the model after it; a model let go at a close whose view
    // is still waiting to be deleted is the router's child and goes last.
    delete m_history;
    delete m_historyModel;
    delete m_settings;
    delete m_settingsModel;
}

namespace {

// Hides a window in place of closing it, so that its platform window keeps its graphics context,
// shader pipelines and glyph caches for the next showing. A window already hidden closes as usual,
// and so does the window while the application quits: a quit that closes the windows (as Qt's may)
// stops at one that refuses. It watches the application for its quit only while the window shows.
//
// A close right after an opening can come before the window manager has acted on the opening's
// activation: the hidden window then becomes the focused one, and the application's keys go
// nowhere until the user clicks a window. The focus then goes back to the window that had it when
// this one was shown.
class HideOnClose : public QObject
{
public:
    explicit HideOnClose(QWindow &window)
        : QObject(&window)
        , m_window(window)
    {
        window.installEventFilter(this);
        connect(&window, &QWindow::visibleChanged, this, &HideOnClose::shownOrHidden);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
            if (focused == &m_window && !m_window.isVisible() && m_before && m_before->isVisible())
                m_before->requestActivate();
        });
        shownOrHidden(window.isVisible());
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            m_quitting = true;
        } else if (event->type() == QEvent::Close && watched == &m_window && m_window.isVisible() &&
                   !m_quitting) {
            event->ignore();
            m_window.hide();
            return true;
        }
        return false;
    }

private:
    void shownOrHidden(bool visible)
    {
        if (visible) {
            m_quitting = false;
            if (QGuiApplication::focusWindow() != &m_window)
                m_before = QGuiApplication::focusWindow();
            QCoreApplication::instance()->installEventFilter(this);
        } else {
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }

    QWindow &m_window;
    bool m_quitting = false;
    QPointer<QWindow> m_before;
};

// Places a window clear of the subtitle panel standing at `panel` as `how` says (overlay::clearAbove,
// overlay::clearOf), before it shows: its frame's margins are not known until the window manager
// has framed it, so they are taken to be those of another framed window of the program, and on its
// next exposure the window is placed again if its own differ.
class ClearOfPanel : public QObject
{
public:
    using Placement = QRect (*)(const QRect &available, const QRect &panel, QSize size, QSize minimum,
                                const QMargins &frame);

    ClearOfPanel(QWindow &window, const QRect &panel, Placement how)
        : QObject(&window)
        , m_window(window)
        , m_panel(panel)
        , m_how(how)
        , m_size(window.size())
        , m_guess(framedElsewhere(window))
    {
        place(m_guess);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Expose && m_window.isExposed()) {
            m_window.removeEventFilter(this);
            const QMargins frame = m_window.frameMargins();
            if (frame != m_guess)
                place(frame);
            deleteLater();
        }
        return false;
    }

private:
    static QMargins framedElsewhere(const QWindow &window)
    {
        for (QWindow *other : QGuiApplication::topLevelWindows())
            if (other != &window && other->isVisible() && !other->frameMargins().isNull())
                return other->frameMargins();
        return {};
    }

    void place(const QMargins &frame)
    {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            m_window.setGeometry(
                m_how(screen->availableGeometry(), m_panel, m_size, m_window.minimumSize(), frame));
    }

    QWindow &m_window;
    QRect m_panel;
    Placement m_how;
    QSize m_size;
    QMargins m_guess;
};

} // namespace

SignOutQuestion *WindowRouter::signOutQuestion() const
{
    return m_model.heldSignOut() ? m_signOutQuestion.get() : nullptr;
}

void WindowRouter::start()
{
    if (m_signedIn)
        openTranscript();
    else
        openSignIn();
}

void WindowRouter::signInStateChanged()
{
    // Only a change between signed in and signed out moves windows; steps within a sign-in (a code
    // sent, a new password asked for) and an e-mail change that replaces the session do not.
    const bool signedIn = m_model.auth().state().isSignedIn();
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    if (signedIn) {
        closeSignIn();
        openTranscript();
    } else {
        closeTranscript();
        openSignIn();
    }
}

void WindowRouter::showTranscript()
{
    if (m_signedIn)
        openTranscript();
    else
        openSignIn();
}

void WindowRouter::openWindow(const QString &id)
{
    if (id == QLatin1String("signin"))
        openSignIn();
    else if (id == QLatin1String("transcript"))
        showTranscript();
    else if (id == QLatin1String("history"))
        openHistory();
    else if (id == QLatin1String("settings"))
        openSettings();
    else if (!m_missingLogged.contains(id)) {
        m_missingLogged.insert(id);
        qCInfo(Log::session).noquote() << QStringLiteral("this version has no %1 window").arg(id);
    }
}

void WindowRouter::signOutHeld()
{
    const std::optional<QString> &reason = m_model.heldSignOut();
    if (!reason) {
        // Let go, not closed: a close would be taken for an answer.
        if (m_signOutWindow)
            m_signOutWindow->deleteLater();
        m_signOutWindow = nullptr;
        return;
    }
    m_signOutQuestion->ask(*reason, m_model.isSwitchHeld());
    if (!m_signOutWindow) {
        m_signOutWindow = build(QStringLiteral("Daloro.Account"), QStringLiteral("SignOutQuestion"),
                                {{QStringLiteral("question"), QVariant::fromValue(m_signOutQuestion.get())}});
        if (!m_signOutWindow)
            return;
        centreOnScreen(*m_signOutWindow);
        m_stacking.keepAbove(*m_signOutWindow);
    }
    present(*m_signOutWindow);
}

void WindowRouter::signOutAnswered(SignOutQuestion::Answer answer)
{
    if (!m_model.heldSignOut())
        return;
    switch (answer) {
    case SignOutQuestion::Answer::Cancel:
        // Signed out already, there is no account to keep: the question stays (closed, it comes
        // back).
        if (m_model.isSwitchHeld()) {
            if (m_signOutWindow)
                present(*m_signOutWindow);
            return;
        }
        m_model.keepSignedIn();
        return;
    case SignOutQuestion::Answer::TryAgain:
        m_signOuts.add(m_model.signOut());
        return;
    case SignOutQuestion::Answer::SignOutAnyway:
        m_signOuts.add(m_model.signOut(true));
        return;
    }
}

Appearance *WindowRouter::look() const
{
    return qobject_cast<Appearance *>(m_engine.property(Appearance::kEngineProperty).value<QObject *>());
}

QQuickWindow *WindowRouter::build(const QString &module, const QString &type, const QVariantMap &properties)
{
    return moduleWindow(m_engine, module, type, properties);
}

void WindowRouter::openSignIn()
{
    if (!m_signIn) {
        auto form = std::make_unique<SignInFormModel>(m_model.auth());
        QQuickWindow *window = build(QStringLiteral("Daloro.SignIn"), QStringLiteral("SignInWindow"),
                                     {{QStringLiteral("form"), QVariant::fromValue(form.get())},
                                      {QStringLiteral("keys"), QVariant::fromValue(m_keys.get())}});
        if (!window)
            return;
        m_form = form.release();
        m_signIn = window;
        centreOnScreen(*window);
        // Closed by the user or by the router: either way the next opening starts afresh.
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible && window == m_signIn)
                release();
        });
    }
    present(*m_signIn);
}

void WindowRouter::closeSignIn()
{
    if (m_signIn)
        m_signIn->hide();
}

void WindowRouter::release()
{
    letGo(m_signIn.data(), m_form.data());
    m_signIn = nullptr;
    m_form = nullptr;
}

void WindowRouter::letGo(QQuickWindow *window, QObject *model)
{
    // Later, not now: this runs inside the window's own signal, and the model may be inside one of
    // its own models' signals (the sign-in that just completed).
    if (window) {
        // A window being destroyed still reports itself hidden: by then it is no longer ours.
        window->disconnect(this);
        window->deleteLater();
        // The model goes after the window whose bindings read it.
        if (model)
            connect(window, &QObject::destroyed, model, &QObject::deleteLater);
    } else if (model) {
        model->deleteLater();
    }
}

void WindowRouter::openHistory()
{
    // While the subtitle panel stays above the other windows, the history opens clear of it where
    // the screen has room: first in the room it leaves, later again wherever the panel has come to
    // stand over the place the window had. Without the panel it first opens in the middle of the
    // screen, later where it was.
    const std::optional<QRect> panelAbove = panelKeptAbove();
    if (!m_history) {
        QQuickWindow *window = build(QStringLiteral("Daloro.History"), QStringLiteral("HistoryWindow"),
                                     {{QStringLiteral("keys"), QVariant::fromValue(m_keys.get())}});
        if (!window)
            return;
        m_history = window;
        if (panelAbove)
            new ClearOfPanel(*window, *panelAbove, &overlay::clearOf);
        else
            centreOnScreen(*window);
        new HideOnClose(*window);
        // Closing ends the window's view state: the next opening starts without a selection.
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible && window == m_history)
                releaseHistory();
        });
    } else if (!m_history->isVisible() && panelAbove && m_history->frameGeometry().intersects(*panelAbove)) {
        new ClearOfPanel(*m_history, *panelAbove, &overlay::clearOf);
    }
    if (!m_historyModel) {
        // A new model, and with it a new view in the kept window.
        m_historyModel = new HistoryModel(m_model.archive(), m_model.clock(), meetingCommands(), this);
        // The session's moves change which meeting "Delete" may take (the one being recorded).
        connect(&m_model, &AppModel::commandsChanged, m_historyModel.data(), &HistoryModel::recheckDeletable);
        m_history->setProperty("history", QVariant::fromValue(m_historyModel.data()));
    }
    present(*m_history);
}

std::optional<QRect> WindowRouter::panelKeptAbove() const
{
    QWindow *panel = m_model.subtitles().panelWindow();
    if (panel && panel->isVisible() && panel->flags().testFlag(Qt::WindowStaysOnTopHint))
        return panel->frameGeometry();
    return std::nullopt;
}

void WindowRouter::releaseHistory()
{
    if (!m_historyModel)
        return;
    // The window takes its view off the screen and deletes it later, with the menus and dialogs it
    // made; the model goes after the view whose bindings read it.
    QObject *view = m_history->property("view").value<QObject *>();
    m_history->setProperty("history", QVariant::fromValue<HistoryModel *>(nullptr));
    HistoryModel *model = m_historyModel;
    m_historyModel = nullptr;
    if (view)
        connect(view, &QObject::destroyed, model, &QObject::deleteLater);
    else
        model->deleteLater();
}

void WindowRouter::openSettings(std::optional<SettingsWindowModel::Tab> tab)
{
    if (!m_settings) {
        auto model = std::make_unique<SettingsWindowModel>(SettingsWindowModel::Models{
            .settings = m_model.settings(),
            .session = m_model.session(),
            .account = m_model.account(),
            .profileSync = m_model.profileSync(),
            .voiceProfiles = &m_model.voiceProfiles(),
            .clipOutput = m_model.clipOutput(),
            .clock = m_model.clock(),
            .hotKeys = m_model.hotKeys(),
            .regions = regions(),
            .accountActions = accountActions(),
        });
        QQuickWindow *window = build(QStringLiteral("Daloro.Settings"), QStringLiteral("SettingsWindow"),
                                     {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                                      {QStringLiteral("keys"), QVariant::fromValue(m_keys.get())}});
        if (!window)
            return;
        connect(model.get(), &SettingsWindowModel::windowRequested, this, &WindowRouter::openWindow);
        m_settingsModel = model.release();
        m_settings = window;
        // Fixed in size, it opens clear of the subtitle panel where the screen has room, as the
        // history does; where it has none, or the panel comes over it later, its pages end above
        // the panel.
        if (const std::optional<QRect> panelAbove = panelKeptAbove())
            new ClearOfPanel(*window, *panelAbove, &overlay::clearOf);
        else
            centreOnScreen(*window);
        new PanelCover(*window, [this] { return m_model.subtitles().panelWindow(); });
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible && window == m_settings)
                releaseSettings();
        });
    }
    if (tab)
        m_settingsModel->setTab(*tab);
    present(*m_settings);
}

AccountPageModel::Actions WindowRouter::accountActions()
{
    AppModel *model = &m_model;
    // The sign-out goes on after the window closes; the deletion is the page's to wait for.
    return {
        .signOut = [this] { m_signOuts.add(m_model.signOut()); },
        .deleteAccount = [model] { return model->deleteAccount(); },
        .requestSignIn = [model] { model->requestSignIn(); },
        .dialogs = std::make_shared<DesktopSaveDialogs>([this]() -> QWindow * { return m_settings; },
                                                        m_saveFolder, *m_model.clock(), nullptr, look()),
    };
}

void WindowRouter::releaseSettings()
{
    letGo(m_settings.data(), m_settingsModel.data());
    m_settings = nullptr;
    m_settingsModel = nullptr;
}

const QList<UserProfile::RegionChoice> &WindowRouter::regions()
{
    const QLocale locale = uiLocale();
    if (m_regions.isEmpty() || m_regionsLocale != locale.name()) {
        m_regions = UserProfile::regionChoices(locale);
        m_regionsLocale = locale.name();
    }
    return m_regions;
}

MeetingCommands WindowRouter::meetingCommands()
{
    MeetingCommands commands = m_model.meetingCommands();
    commands.saveToFile = [this](const QString &text, const std::optional<QDateTime> &start,
                                 TranscriptExporter::Format format) {
        m_tasks.add(saveToFile(m_saveDialogs, text, start, format, *m_model.clock()));
    };
    return commands;
}

void WindowRouter::openTranscript()
{
    if (!m_transcript) {
        TranscriptWindowServices services;
        services.store = &m_model.store();
        services.session = &m_model.session();
        services.settings = &m_model.settings();
        services.auth = &m_model.auth();
        services.account = &m_model.account();
        services.profileSync = &m_model.profileSync();
        services.archive = &m_model.archive();
        services.hotKeys = m_model.hotKeys();
        services.permissions = m_model.permissions();
        services.voiceProfiles = &m_model.voiceProfiles();
        services.clock = m_model.clock();
        AppModel *model = &m_model;
        services.startListening = [model] { model->startListening(); };
        services.toggleListening = [model] { model->toggleListening(); };
        services.selectMeeting = [model](const std::optional<QUuid> &id) { model->selectMeeting(id); };
        services.openSignIn = [this] { openSignIn(); };
        services.openSettings = [this] { openWindow(QStringLiteral("settings")); };
        services.commands = m_commands.get();
        services.saveDialogs = m_saveDialogs;
        services.readAloud = m_model.readAloud();
        services.version = QCoreApplication::applicationVersion();
        services.build = m_build;
        services.sidebarWidth = m_sidebarWidth;
        auto view = std::make_unique<TranscriptViewModel>(std::move(services));
        connect(view.get(), &TranscriptViewModel::sidebarWidthChanged, this,
                [this, shown = view.get()] { m_sidebarWidth = shown->sidebarWidth(); });
        auto history = std::make_unique<TranscriptHistory>(*view, meetingCommands());
        history->setSelectedMeeting(m_model.selectedMeeting());
        TranscriptHistory *shown = history.get();
        connect(&m_model, &AppModel::selectedMeetingChanged, shown,
                [this, shown] { shown->setSelectedMeeting(m_model.selectedMeeting()); });
        view->setHistory(std::move(history));
        QQuickWindow *window = build(QStringLiteral("Daloro.Transcript"), QStringLiteral("TranscriptWindow"),
                                     {{QStringLiteral("view"), QVariant::fromValue(view.get())},
                                      {QStringLiteral("app"), QVariant::fromValue<QObject *>(&m_model)}});
        if (!window)
            return;
        m_transcriptView = view.release();
        m_transcript = window;
        // Where the subtitles first appear (the bottom of the screen) the window would cover them,
        // or they its reply box and status bar: it goes above them.
        if (const std::optional<QRect> panel = m_model.subtitles().firstPlace())
            new ClearOfPanel(*window, *panel, &overlay::clearAbove);
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (!visible && window == m_transcript)
                releaseTranscript();
        });
    }
    present(*m_transcript);
}

void WindowRouter::closeTranscript()
{
    if (m_transcript)
        m_transcript->hide();
}

void WindowRouter::releaseTranscript()
{
    // Work the view model started (a pack installing) is the session's and goes on without it.
    letGo(m_transcript.data(), m_transcriptView.data());
    m_transcript = nullptr;
    m_transcriptView = nullptr;
}

} // namespace daloro
