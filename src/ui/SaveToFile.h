#pragma once

#include "core/Clock.h"
#include "transcript/TranscriptExporter.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace daloro {

// What the save dialog is asked for: the suggested file name, the one filter of the format
// ("Markdown (*.md)") and the suffix added to a name typed without one.
struct SaveRequest
{
    QString suggestedName;
    QString nameFilter;
    QString defaultSuffix;

    bool operator==(const SaveRequest &) const = default;
};

// The dialogs of a save: where to write, and the failure when writing failed. The program shows the
// desktop's (QFileDialog and a message box, window-modal, opened without a nested event loop);
// tests give answers of their own. Both run on the main thread and let the event loop run while
// they are up. The dialog asks before it replaces an existing file.
class SaveDialogs
{
public:
    virtual ~SaveDialogs() = default;
    // The chosen path; none when the user cancelled.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> chooseFile(SaveRequest request) = 0;
    // Tells the user the file was not written: `text` says which, `reason` why.
    [[nodiscard]] virtual QCoro::Task<void> showFailure(QString text, QString reason) = 0;
};

enum class SaveOutcome { saved, cancelled, failed };

// The folder a save dialog opens in: the folder of the last file chosen in one (shared by every
// save dialog of the program, for as long as it runs; nothing saves it) while it is still a
// folder; else the user's Documents folder (the desktop's XDG_DOCUMENTS_DIR) where it exists; else
// the home folder. Main thread.
class SaveFolder
{
public:
    [[nodiscard]] QString current() const;
    // The user chose to save to `file`: the next dialog opens in its folder.
    void chose(const QString &file);

private:
    QString m_last;
};

// The request for a document in `format` of a meeting that began at `start` (none: today on `clock`).
[[nodiscard]] SaveRequest saveRequest(const std::optional<QDateTime> &start,
                                      TranscriptExporter::Format format, const Clock &clock);

// Saves an export the caller rendered (`text`, taken before the dialog opens: lines that arrive
// meanwhile are not in the file) where the user chooses: UTF-8, written whole and atomically, never
// through a link; nothing half-written stays. A failure is shown as "Couldn't save “name”." with
// the reason. Main thread; the dialogs are shared so that they live as long as the save.
[[nodiscard]] QCoro::Task<SaveOutcome> saveToFile(std::shared_ptr<SaveDialogs> dialogs, QString text,
                                                  std::optional<QDateTime> start,
                                                  TranscriptExporter::Format format, const Clock &clock);

} // namespace daloro
