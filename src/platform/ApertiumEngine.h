#pragma once

#include "core/Clock.h"
#include "platform/PackageInstaller.h"
#include "session/TranslationEngine.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace daloro {

// On-device translation with Apertium. A language pair is translated by its mode (see
// ApertiumPairs); its status comes from the modes that `apertium -l` lists; a session is one
// persistent pipeline of the mode's programs (ApertiumPipeline), run directly rather than through
// the `apertium` wrapper, whose own filters do not answer a text until the next one arrives.
// Installing a pack installs its Debian package through the injected installer.
class ApertiumEngine final : public TranslationEngine
{
public:
    struct Options
    {
        // Lists the installed modes (`apertium -l`).
        QString apertium = QStringLiteral("apertium");
        // Prints a mode's pipeline with null-flush options on every program.
        QString modeTool = QStringLiteral("apertium-wblank-mode");
        // Where the modes are (`<dataDir>/modes/<mode>.mode`).
        QString dataDir = QStringLiteral("/usr/share/apertium");
        // The longest a new pipeline may take to load its data and answer.
        Clock::Duration startLimit = std::chrono::seconds(60);
        // The longest one text may take before its pipeline is killed.
        Clock::Duration textLimit = std::chrono::seconds(5);
        // The longest the listing or the mode tool may take.
        Clock::Duration toolLimit = std::chrono::seconds(10);
    };

    ApertiumEngine(std::shared_ptr<Clock> clock, std::shared_ptr<PackageInstaller> installer);
    ApertiumEngine(std::shared_ptr<Clock> clock, std::shared_ptr<PackageInstaller> installer,
                   Options options);

    QCoro::Task<TranslationPackStatus> packStatus(MeetingLanguage source, MeetingLanguage target) override;
    QCoro::Task<Result<void, TranslationPackError>> installPack(MeetingLanguage source,
                                                                MeetingLanguage target) override;
    [[nodiscard]] std::optional<QString> packageName(MeetingLanguage source,
                                                     MeetingLanguage target) const override;
    std::unique_ptr<TranslationSession> makeSession(MeetingLanguage source, MeetingLanguage target,
                                                    std::stop_token stop) override;

private:
    const std::shared_ptr<Clock> m_clock;
    const std::shared_ptr<PackageInstaller> m_installer;
    const Options m_options;
};

} // namespace daloro
