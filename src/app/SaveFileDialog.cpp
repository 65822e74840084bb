/*
 * Opens a save dialog and suspends the coroutine until it finishes, then returns the first
 * selected path or none.
 */
#include "app/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace daloro {

QCoro::Task<std::optional<QString>> chooseSaveFile(const Clock &clock, QString name, QString filter)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), QDir::home().filePath(name), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Closing must not delete the dialog: its result and selection are read after the wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    // The dialog may be destroyed during the wait; the QPointer is then null.
    const WaitEnd end = co_await waitForSignal(clock, Clock::kNever, dialog.data(), &QFileDialog::finished);
    if (end != WaitEnd::signalled || !dialog)
        co_return std::nullopt;
    const bool accepted = dialog->result() == QDialog::Accepted;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (!accepted || chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace daloro
