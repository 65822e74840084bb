#pragma once

#include "core/MeetingLanguage.h"
#include "core/Result.h"
#include "session/TranslationPackError.h"
#include "session/TranslationPackStatus.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace daloro {

// One kept on-device translation session of a language pair: whatever the engine keeps warm
// between texts (for Apertium, a running pipeline). Made, used and destroyed on one thread, the
// translator's worker, which it may block.
class TranslationSession
{
public:
    virtual ~TranslationSession() = default;

    // Translates one non-empty, trimmed text. Blocks the calling thread until the translation is
    // there, the engine's own time limit passes, or `stop` is requested. An empty text means the
    // engine translated it to nothing; std::nullopt means it failed (or was stopped), after which the
    // session is unusable and its owner drops it.
    virtual std::optional<QString> translate(const QString &text, std::stop_token stop) = 0;
};

// The on-device translation service: which language pairs it can translate, the installation of
// a pair's pack, and the sessions that translate. Implemented over Apertium by the platform
// library; tests give a fake.
class TranslationEngine
{
public:
    virtual ~TranslationEngine() = default;

    // The pair's status as the engine finds it now. Main thread; never fails (what cannot be
    // checked reads as not installed, or as unsupported for a pair the engine does not know).
    virtual QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage source, MeetingLanguage target) = 0;

    // Installs the pair's pack. Main thread. Only ever called after the user agreed to it in a
    // view: installing changes the system and may download from the network.
    virtual QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage source,
                                                                        MeetingLanguage target) = 0;

    // The Debian package that installs the pair's pack, for the views to name ("sudo apt install
    // …") where the pack cannot be installed from here; none for a pair no package translates (and
    // from an engine that installs no packages). Main thread.
    [[nodiscard]] virtual std::optional<QString> packageName(MeetingLanguage source,
                                                             MeetingLanguage target) const
    {
        Q_UNUSED(source);
        Q_UNUSED(target);
        return std::nullopt;
    }

    // A new session for the pair, or null when the pair cannot be translated now (pack missing,
    // engine broken) or `stop` was requested while it was being made: making one may take seconds
    // (an Apertium pipeline loads its dictionaries), and a translator that is replaced or reset
    // meanwhile asks to stop, so that its worker, and whoever waits for it to end, is not held
    // for the rest of the load. Called on the translator's worker thread; thread-safe.
    virtual std::unique_ptr<TranslationSession> makeSession(MeetingLanguage source, MeetingLanguage target,
                                                            std::stop_token stop) = 0;
};

} // namespace daloro
