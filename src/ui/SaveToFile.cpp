#include "ui/SaveToFile.h"

#include "core/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace daloro {

SaveRequest saveRequest(const std::optional<QDateTime> &start, TranscriptExporter::Format format,
                        const Clock &clock)
{
    const QString suffix = TranscriptExporter::fileExtension(format);
    QString filter;
    switch (format) {
    case TranscriptExporter::Format::markdown:
        //: The save dialog's file type; keep the pattern in parentheses as it is
        filter = QCoreApplication::translate("SaveToFile", "Markdown (*.md)");
        break;
    case TranscriptExporter::Format::plainText:
        //: The save dialog's file type; keep the pattern in parentheses as it is
        filter = QCoreApplication::translate("SaveToFile", "Plain text (*.txt)");
        break;
    }
    return {TranscriptExporter::fileName(start, format, clock), filter, suffix};
}

QString SaveFolder::current() const
{
    if (!m_last.isEmpty() && QFileInfo(m_last).isDir())
        return m_last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt names $HOME/Documents when the desktop names none, whether it exists or not.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void SaveFolder::chose(const QString &file)
{
    if (!file.isEmpty())
        m_last = QFileInfo(file).absolutePath();
}

QCoro::Task<SaveOutcome> saveToFile(std::shared_ptr<SaveDialogs> dialogs, QString text,
                                    std::optional<QDateTime> start, TranscriptExporter::Format format,
                                    const Clock &clock)
{
    const SaveRequest request = saveRequest(start, format, clock);
    auto choosing = dialogs->chooseFile(request);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || path->isEmpty())
        co_return SaveOutcome::cancelled;
    const auto written = SafeFile::writeChosen(*path, text.toUtf8());
    if (written.ok())
        co_return SaveOutcome::saved;
    //: The export could not be written; the argument is the file's name
    const QString failed =
        QCoreApplication::translate("SaveToFile", "Couldn't save “%1”.").arg(QFileInfo(*path).fileName());
    auto showing = dialogs->showFailure(failed, written.error());
    co_await std::move(showing);
    co_return SaveOutcome::failed;
}

} // namespace daloro
