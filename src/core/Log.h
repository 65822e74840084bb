#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

// The six logging categories every subsystem writes through, "co.halvane.Daloro.<category>".
// Categories are thread-safe and may be used from any thread.
namespace daloro::Log {

Q_DECLARE_LOGGING_CATEGORY(session)
Q_DECLARE_LOGGING_CATEGORY(audio)
Q_DECLARE_LOGGING_CATEGORY(speech)
Q_DECLARE_LOGGING_CATEGORY(translate)
Q_DECLARE_LOGGING_CATEGORY(voice)
Q_DECLARE_LOGGING_CATEGORY(account)

// The developer switch "logTranscripts" of the settings (absent means off). Read once, on first
// use, and kept for the life of the process.
[[nodiscard]] bool logTranscripts();

// What a log line may carry of recognised text, a translation or a person's name: the text itself
// when the switch is on, otherwise "<N chars>" with N the number of user-perceived characters.
[[nodiscard]] QString redact(QStringView text);
[[nodiscard]] QString redact(QStringView text, bool logTranscripts);

} // namespace daloro::Log
