#include "app/AppWindowCommands.h"

#include "app/AppModel.h"
#include "app/SubtitlesControl.h"
#include "auth/AuthStore.h"
#include "core/Clock.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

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
                                       const Clock &clock)
    : m_parent(std::move(parent))
    , m_folder(std::move(folder))
    , m_clock(clock)
{}

namespace {

// Deletes a dialog on the next event-loop turn: the frame that awaited its signal goes inside it.
struct Later
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// A dialog without a widget parent, kept above the window it belongs to.
void attach(QWidget &dialog, QWindow *parent)
{
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!parent)
        return;
    dialog.winId();
    if (QWindow *handle = dialog.windowHandle())
        handle->setTransientParent(parent);
}

} // namespace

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
    attach(*dialog, m_parent ? m_parent() : nullptr);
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
    attach(*box, m_parent ? m_parent() : nullptr);
    box->open();
    QMessageBox *shown = box.get();
    auto closing = waitForSignal(m_clock, Clock::kNever, shown, &QDialog::finished);
    co_await std::move(closing);
}

UpdatePrompt::UpdatePrompt(Updater &updater, std::function<bool(const QUrl &)> openUrl, QObject *parent)
    : QObject(parent)
    , m_updater(updater)
    , m_openUrl(std::move(openUrl))
{}

void UpdatePrompt::check()
{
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
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tovi?"), QString());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    switch (result.kind) {
    case Updater::Result::Kind::newer: {
        //: The update check found a newer version; the argument is its number
        box->setText(tr("Tovi? %1 is available.").arg(result.version));
        //: Button that opens the new version's page in the browser
        QPushButton *open = box->addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        //: Button that closes the update message
        box->addButton(tr("Later"), QMessageBox::RejectRole);
        const QUrl page = result.page;
        connect(open, &QPushButton::clicked, this, [this, page] {
            if (m_openUrl)
                m_openUrl(page);
        });
        break;
    }
    case Updater::Result::Kind::upToDate:
        //: The update check found nothing newer
        box->setText(tr("Tovi? is up to date."));
        box->addButton(QMessageBox::Ok);
        break;
    case Updater::Result::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(tr("Couldn't check for updates."));
        box->setInformativeText(result.error);
        box->addButton(QMessageBox::Ok);
        break;
    }
    box->open();
}

} // namespace daloro
