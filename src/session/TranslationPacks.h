#pragma once

#include "core/MeetingLanguage.h"
#include "session/AssistantServices.h"
#include "session/DraftTranslator.h"
#include "session/TranslationEngine.h"
#include "session/TranslationPackStatus.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace daloro {

class AppSettings;

// The on-device translation of the session's language pair: the instant translator of the pair,
// whether the pair's pack is installed, the offer to download it, its installation, and the Debian
// package that installs it (for the views to name where it cannot be installed from here).
//
// The translator is replaced only through refresh(), and only when its caller says no session is
// using it (idle). Main thread. Its operations are awaited by their callers, who own them; each
// re-checks after its wait that this object is still there and otherwise ends without touching it.
class TranslationPacks final : public QObject
{
    Q_OBJECT
public:
    using LanguagePair = AssistantServices::LanguagePair;
    using PackStatus = std::optional<TranslationPackStatus>;

    // `engine` may be null: no pair can then be translated on the device.
    TranslationPacks(const AppSettings &settings, std::shared_ptr<TranslationEngine> engine,
                     QObject *parent = nullptr);

    [[nodiscard]] const std::shared_ptr<DraftTranslator> &translator() const { return m_translator; }
    [[nodiscard]] LanguagePair pair() const { return {m_translator->source(), m_translator->target()}; }
    // "Japanese → English" for the translator's pair.
    [[nodiscard]] QString pairLabel() const;
    // None until the first check has answered.
    [[nodiscard]] const PackStatus &status() const { return m_status; }
    // The pair whose pack download the views offer; none when no download is offered.
    [[nodiscard]] const std::optional<LanguagePair> &downloadOffer() const { return m_downloadOffer; }
    // Whether download() is at work, until its check of the new status has answered. A view made
    // meanwhile (the window reopened during an install) shows it as running rather than offer it
    // again.
    [[nodiscard]] bool downloading() const { return m_downloading; }
    // The Debian package that installs the pack of the translator's pair; none when the engine
    // knows of none.
    [[nodiscard]] std::optional<QString> packageName() const;

    // Replaces the translator when the settings name another pair and `mayReplace` (no session is
    // using it), then checks the pack of the (possibly new) pair, and has the translator of an
    // installed pair build its session (start its pipeline) ahead of the first line.
    QCoro::Task<void> refresh(bool mayReplace);
    // Asks the engine for the status of the translator's pair and logs it. An answer that comes
    // after the translator changed to another pair is about a pair no longer shown: dropped.
    QCoro::Task<void> check();
    // Asks the views to offer the current pair's pack download.
    void prepareDownload();
    // The user said "Not Now": the offer goes (a later start offers it again).
    void withdrawDownloadOffer() { setDownloadOffer(std::nullopt); }
    // Installs the current pair's pack (only after the user agreed to it in a view), withdraws the
    // offer, starts the translator afresh and checks again; an installed pack's pipeline starts
    // then. A failure is reported by downloadFailed before the offer is withdrawn. One at a time: a
    // call while one runs does nothing.
    QCoro::Task<void> download();

Q_SIGNALS:
    void statusChanged();
    void downloadOfferChanged();
    void downloadingChanged();
    void translatorChanged();
    // The user's sentence for a failed download.
    void downloadFailed(const QString &message);

private:
    // check(), then has the translator of an installed pair build its session.
    QCoro::Task<void> checkAndWarm();
    void setStatus(const PackStatus &status);
    void setDownloadOffer(const std::optional<LanguagePair> &offer);
    void setDownloading(bool downloading);

    const AppSettings &m_settings;
    const std::shared_ptr<TranslationEngine> m_engine;
    std::shared_ptr<DraftTranslator> m_translator;
    PackStatus m_status;
    std::optional<LanguagePair> m_downloadOffer;
    bool m_downloading = false;
};

} // namespace daloro
