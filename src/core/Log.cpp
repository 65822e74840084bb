#include "core/Log.h"

#include "core/Graphemes.h"
#include "core/SettingsFileFormat.h"

namespace daloro::Log {

Q_LOGGING_CATEGORY(session, "co.halvane.Daloro.session")
Q_LOGGING_CATEGORY(audio, "co.halvane.Daloro.audio")
Q_LOGGING_CATEGORY(speech, "co.halvane.Daloro.speech")
Q_LOGGING_CATEGORY(translate, "co.halvane.Daloro.translate")
Q_LOGGING_CATEGORY(voice, "co.halvane.Daloro.voice")
Q_LOGGING_CATEGORY(account, "co.halvane.Daloro.account")

bool logTranscripts()
{
    // A function-local static is initialised once, thread-safely, on first use. Opened in the
    // settings file's own format: opening the file writes the changes still pending in it.
    static const bool value =
        SettingsFileFormat::openUserSettings()->value(QStringLiteral("logTranscripts"), false).toBool();
    return value;
}

QString redact(QStringView text, bool logTranscripts)
{
    if (logTranscripts)
        return text.toString();
    return QStringLiteral("<%1 chars>").arg(graphemeCount(text));
}

QString redact(QStringView text)
{
    return redact(text, logTranscripts());
}

} // namespace daloro::Log
