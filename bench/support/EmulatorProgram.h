#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <chrono>

namespace daloro::bench {

// One emulator program of this build tree (auth, backend or speech) in a process of its own,
// listening on a port it chose, stopped when this is destroyed. The program names its address in
// its first line on standard output; what it prints after that is read and dropped, so that it
// never blocks on a full pipe. Main thread only.
class EmulatorProgram
{
public:
    // Starts daloro-<name>-emulator with `arguments` and --port 0, and waits up to `limit` for its
    // address (blocking: set-up only, never inside a measured stretch). A program missing from the
    // build tree ends the benchmark program with an error.
    EmulatorProgram(const QString &name, const QStringList &arguments,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
    ~EmulatorProgram();

    EmulatorProgram(const EmulatorProgram &) = delete;
    EmulatorProgram &operator=(const EmulatorProgram &) = delete;

    // The address it announced; empty when it did not start.
    [[nodiscard]] const QUrl &url() const { return m_url; }
    [[nodiscard]] qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QUrl m_url;
};

} // namespace daloro::bench
