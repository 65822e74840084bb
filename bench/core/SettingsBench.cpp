#include "core/AppSettings.h"
#include "core/GlossaryEntry.h"

#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/stat.h>

// What one change of a setting costs the program: the assignment, the settings file written whole
// (every change writes it), synced and judged. Wall time per change, with the process's CPU time per
// change beside it (`cpu_us`): the sync to the disk waits without using the processor. Two files:
// a person's usual one (one account, a short glossary and notes), and one at its largest (three
// accounts, each with a full glossary of Japanese terms at their longest and long notes), where the
// writer's own work shows most.

namespace {

using namespace daloro;

struct Shape
{
    int accounts;
    int entries;
    int termLength;
    int notesLength;
};

QString textOf(const QString &unit, int length)
{
    QString text;
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    return text;
}

// Delivers what a change posted: the store's write of the file, then the settings' sync after it.
void settle()
{
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::sendPostedEvents();
}

void BM_SettingsChange(benchmark::State &state, Shape shape)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Daloro.conf"));
    auto opened = AppSettings::openFile(path);
    if (!opened.ok()) {
        state.SkipWithError("the settings file could not be opened");
        return;
    }
    const std::unique_ptr<QSettings> store = std::move(opened).value();
    AppSettings settings(*store);
    for (int account = 0; account < shape.accounts; ++account) {
        settings.useAccount(QStringLiteral("account-%1").arg(account));
        QList<GlossaryEntry> glossary;
        for (int entry = 0; entry < shape.entries; ++entry) {
            GlossaryEntry item;
            item.term = textOf(QStringLiteral("会議の資料%1").arg(entry), shape.termLength);
            item.translation = textOf(QStringLiteral("meeting notes %1 ").arg(entry), shape.termLength);
            glossary.append(item);
        }
        settings.setGlossary(glossary);
        settings.setMeetingNotes(
            textOf(QStringLiteral("次の会議までに \"予算\" を確認する。\n"), shape.notesLength));
        settings.setDisplayName(QStringLiteral("Ann Example"));
        settle();
    }
    // Each write replaces the file: a new file has a new inode.
    const auto inode = [&path] {
        struct stat info
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    settings.setShowOriginal(!settings.showOriginal());
    settle();
    if (before == 0 || inode() == before) {
        state.SkipWithError("a change did not write the settings file");
        return;
    }

    const double cpuBefore = bench::processCpuSeconds();
    for (auto _ : state) {
        settings.setShowOriginal(!settings.showOriginal());
        settle();
    }
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    state.counters["cpu_us"] = 1e6 * cpu / double(state.iterations());
    state.counters["file_kib"] = double(QFileInfo(path).size()) / 1024.0;
}

} // namespace

BENCHMARK_CAPTURE(BM_SettingsChange, usual, Shape{1, 20, 12, 200})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_SettingsChange, largest, Shape{3, 300, 100, 10000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
