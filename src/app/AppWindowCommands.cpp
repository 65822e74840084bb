#include "app/AppWindowCommands.h"

#include "app/AppModel.h"
#include "app/BehindPopups.h"
#include "app/QuietWindow.h"
#include "app/SubtitlesControl.h"
#include "app/WidgetLook.h"
#include "app/WindowPresentation.h"
#include "auth/AuthStore.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "ui/Appearance.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>

#include <algorithm>

namespace daloro {

AppWindowCommands::AppWindowCommands(AppModel &model, Links links, QObject *parent)
    : WindowCommands(parent)
    , m_model(model)
    , m_links(std::move(links))
{
    // commandsChanged covers the session, the sign-in state and the subtitles' visibility.
    connect(&model, &AppModel::commandsChanged, this, &WindowCommands::changed);
    connect(&model, &AppModel::selectedMeetingChanged, this, &WindowCommands::changed);
    connect(&model.auth(), &AuthStore::stateChanged, this, &WindowCommands::changed);
    connect(&model.subtitles(), &SubtitlesControl::isVisibleChanged, this, &WindowCommands::changed);
}

AppWindowCommands::~AppWindowCommands() = default;

bool AppWindowCommands::signedIn() const
{
    return m_model.auth().state().isSignedIn();
}

QString AppWindowCommands::listeningButtonTitle() const
{
    return m_model.listeningButtonTitle();
}

QString AppWindowCommands::listeningButtonHelp() const
{
    return m_model.listeningButtonHelp();
}

QString AppWindowCommands::listeningMenuTitle() const
{
    return m_model.listeningMenuTitle();
}

bool AppWindowCommands::canToggleListening() const
{
    return m_model.canToggleListening();
}

bool AppWindowCommands::canStopListening() const
{
    return m_model.canStopListening();
}

bool AppWindowCommands::canCatchUp() const
{
    return m_model.canCatchUp();
}

bool AppWindowCommands::canSummarize() const
{
    return m_model.canSummarize();
}

bool AppWindowCommands::subtitlesVisible() const
{
    return m_model.subtitles().isVisible();
}

std::optional<SavedMeeting> AppWindowCommands::selectedSavedMeeting() const
{
    return m_model.selectedSavedMeeting();
}

void AppWindowCommands::toggleListening()
{
    m_model.toggleListening();
}

void AppWindowCommands::stopListening()
{
    m_model.stopListening();
}

void AppWindowCommands::showSubtitles()
{
    m_model.subtitles().show();
}

void AppWindowCommands::hideSubtitles()
{
    m_model.subtitles().hide();
}

void AppWindowCommands::toggleCatchUp()
{
    m_model.toggleCatchUp();
}

void AppWindowCommands::summarize()
{
    m_model.summarize();
}

void AppWindowCommands::requestSignIn()
{
    m_model.requestSignIn();
}

void AppWindowCommands::signOut()
{
    m_tasks.add(m_model.signOut());
}

void AppWindowCommands::quit()
{
    if (m_links.quit)
        m_links.quit();
}

void AppWindowCommands::openWindow(const QString &id)
{
    if (m_links.openWindow)
        m_links.openWindow(id);
}

void AppWindowCommands::checkForUpdates()
{
    if (m_links.checksForUpdates && m_links.checkForUpdates)
        m_links.checkForUpdates();
}

void AppWindowCommands::openUrl(const QUrl &url)
{
    const bool opened = m_links.openUrl && m_links.openUrl(url);
    // A mail link nothing on this desktop handles would otherwise fail without a trace.
    if (!opened && url.scheme() == QLatin1String("mailto") && !std::exchange(m_mailLogged, true))
        qCWarning(Log::session) << "no program opened the support mail link";
}

DesktopSaveDialogs::DesktopSaveDialogs(std::function<QWindow *()> parent, std::shared_ptr<SaveFolder> folder,
                                       const Clock &clock, std::function<QWindow *()> panel, Appearance *look)
    : m_parent(std::move(parent))
    , m_folder(std::move(folder))
    , m_clock(clock)
    , m_panel(std::move(panel))
    , m_look(look)
{}

namespace {

// Deletes a dialog on the next event-loop turn: the frame that awaited its signal goes inside it.
struct Later
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Whether `window` is (or belongs, through its transient parents, to) `panel`: the window manager
// keeps it above the panel already.
bool belongsTo(const QWindow *window, const QWindow *panel)
{
    for (; window; window = window->transientParent()) {
        if (window == panel)
            return true;
    }
    return false;
}

// Room in Qt's own save dialog for a file's name beside its size, type and date.
constexpr int kFileDialogWidth = 820;

// Qt's own save dialog lists a folder's files with their size, type and date in columns of fixed
// widths, which cut those texts short ("468…tes"): they are as wide as their text, the name taking
// the rest of a dialog made wide enough for it. A desktop's own dialog has no such list.
void fitFileColumns(QFileDialog &dialog)
{
    auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list)
        return;
    QHeaderView *header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    dialog.resize(std::max(dialog.width(), kFileDialogWidth), dialog.height());
}

} // namespace

void DesktopSaveDialogs::attach(QWidget &dialog) const
{
    // In the program's look, whichever it turns to while the dialog is up. A desktop's own dialog
    // (a native one) draws in the desktop's look and ignores it.
    if (Appearance *look = m_look)
        followLook(dialog, *look);
    // A dialog without a widget parent, kept above the window it belongs to.
    QWindow *parent = m_parent ? m_parent() : nullptr;
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QWindow *panel = m_panel ? m_panel() : nullptr;
    if (panel && panel->isVisible() && !belongsTo(parent, panel))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (!parent)
        return;
    dialog.winId();
    if (QWindow *handle = dialog.windowHandle())
        handle->setTransientParent(parent);
}

QCoro::Task<std::optional<QString>> DesktopSaveDialogs::chooseFile(SaveRequest request)
{
    const std::unique_ptr<QFileDialog, Later> dialog(new QFileDialog());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(request.nameFilter);
    dialog->setDefaultSuffix(request.defaultSuffix);
    // Not the program's working folder: the last one used, else Documents, else home.
    dialog->setDirectory(m_folder->current());
    dialog->selectFile(request.suggestedName);
    attach(*dialog);
    fitFileColumns(*dialog);
    dialog->open();
    QFileDialog *shown = dialog.get();
    auto closing = waitForSignal(m_clock, Clock::kNever, shown, &QDialog::finished);
    co_await std::move(closing);
    if (dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString chosen = dialog->selectedFiles().constFirst();
    m_folder->chose(chosen);
    co_return chosen;
}

QCoro::Task<void> DesktopSaveDialogs::showFailure(QString text, QString reason)
{
    const std::unique_ptr<QMessageBox, Later> box(
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Tovi?"), text, QMessageBox::Ok));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(reason);
    attach(*box);
    box->open();
    QMessageBox *shown = box.get();
    auto closing = waitForSignal(m_clock, Clock::kNever, shown, &QDialog::finished);
    co_await std::move(closing);
}

UpdatePrompt::UpdatePrompt(Updater &updater, std::function<bool(const QUrl &)> openUrl, MakeNotice makeNotice,
                           QObject *parent)
    : QObject(parent)
    , m_updater(updater)
    , m_openUrl(std::move(openUrl))
    , m_makeNotice(std::move(makeNotice))
    , m_notice(std::make_unique<UpdateNotice>())
{
    connect(m_notice.get(), &UpdateNotice::answered, this, &UpdatePrompt::answered);
}

UpdatePrompt::~UpdatePrompt()
{
    delete m_window;
}

void UpdatePrompt::check()
{
    if (!m_updater.hasFeed())
        return;
    // Asked for while up (behind other windows, perhaps): it comes back, as a check's would.
    if (m_shown && m_window) {
        if (!m_placement->touched())
            m_placement->place();
        bringUp(!typingInField());
        return;
    }
    Q_EMIT checkedByHand();
    ask(true);
}

void UpdatePrompt::checkAutomatically()
{
    ask(false);
}

void UpdatePrompt::ask(bool showEveryOutcome)
{
    if (!m_updater.hasFeed())
        return;
    m_showEveryOutcome = m_showEveryOutcome || showEveryOutcome;
    if (std::exchange(m_checking, true))
        return;
    m_tasks.add(run());
}

QCoro::Task<> UpdatePrompt::run()
{
    QPointer<UpdatePrompt> self(this);
    auto checking = m_updater.check();
    const Updater::Result result = co_await std::move(checking);
    if (!self)
        co_return;
    m_checking = false;
    const bool showEveryOutcome = std::exchange(m_showEveryOutcome, false);
    switch (result.kind) {
    case Updater::Result::Kind::newer:
        qCInfo(Log::session).noquote() << QStringLiteral("update check: %1 is available").arg(result.version);
        break;
    case Updater::Result::Kind::upToDate:
        qCInfo(Log::session) << "update check: up to date";
        break;
    case Updater::Result::Kind::failed:
        qCWarning(Log::session).noquote() << QStringLiteral("update check failed: %1").arg(result.error);
        break;
    }
    if (!showEveryOutcome && result.kind != Updater::Result::Kind::newer)
        co_return;
    // Only the person's own ask, while they type nowhere here, brings the notice to the keyboard.
    show(result, showEveryOutcome && !typingInField());
}

void UpdatePrompt::show(const Updater::Result &result, bool takeKeys)
{
    switch (result.kind) {
    case Updater::Result::Kind::newer:
        m_notice->tell(UpdateNotice::Outcome::Newer, result.version);
        break;
    case Updater::Result::Kind::upToDate:
        m_notice->tell(UpdateNotice::Outcome::UpToDate);
        break;
    case Updater::Result::Kind::failed:
        m_notice->tell(UpdateNotice::Outcome::Failed, {}, result.error);
        break;
    }
    m_page = result.kind == Updater::Result::Kind::newer ? result.page : QUrl();
    m_shown = true;
    if (!m_window && m_makeNotice) {
        m_window = m_makeNotice(*m_notice);
        if (m_window) {
            m_quiet = new QuietWindow(*m_window);
            m_placement = new NoticePlacement(*m_window);
            m_placement->place();
            connect(m_quiet, &QuietWindow::turnedTo, m_placement, &NoticePlacement::touch);
            // Placed anew for another window in use, it comes in front of the program's windows.
            connect(m_placement, &NoticePlacement::placedAgain, m_quiet, &QuietWindow::showQuietly);
            new BehindPopups(*m_window, [quiet = m_quiet, placement = m_placement] {
                quiet->sendBehind();
                placement->touch();
            });
        }
    }
    bringUp(takeKeys);
}

void UpdatePrompt::bringUp(bool takeKeys)
{
    if (!m_window)
        return;
    if (takeKeys)
        m_quiet->present();
    else
        m_quiet->showQuietly();
}

void UpdatePrompt::answered(UpdateNotice::Answer answer)
{
    if (!m_shown)
        return;
    if (answer == UpdateNotice::Answer::OpenPage && !m_page.isEmpty() && m_openUrl)
        m_openUrl(m_page);
    m_shown = false;
    // Let go, not closed: this may run inside the window's own close.
    if (m_window)
        m_window->deleteLater();
    m_window = nullptr;
}

} // namespace daloro
