/*
 * Keeps one translator for the session's language pair and tracks whether that pair can be
 * translated on the device. The pair in force is read from m_translator, not from the settings, so
 * changed settings take effect here only through refresh(true). Both refresh() and download() end
 * in checkAndWarm(), which awaits check() and then prepares the translator if the stored status is
 * installed. The object may be destroyed during a wait, so code that touches members after one
 * tests a QPointer first.
 */
#include "session/TranslationPacks.h"

#include "core/AppSettings.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

namespace daloro {

TranslationPacks::TranslationPacks(const AppSettings &settings, std::shared_ptr<TranslationEngine> engine,
                                   QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_engine(std::move(engine))
    , m_translator(DraftTranslator::create(settings.sourceLanguage(), settings.targetLanguage(), m_engine))
{}

QString TranslationPacks::pairLabel() const
{
    const QLocale locale = uiLocale();
    //: A language pair: from → into
    return QCoreApplication::translate("SessionController", "%1 → %2")
        .arg(capitalizedFirst(displayName(m_translator->source()), locale),
             capitalizedFirst(displayName(m_translator->target()), locale));
}

std::optional<QString> TranslationPacks::packageName() const
{
    if (!m_engine)
        return std::nullopt;
    return m_engine->packageName(m_translator->source(), m_translator->target());
}

void TranslationPacks::setStatus(const PackStatus &status)
{
    // An unset status differs from every real one, so the first answer is always signalled, even
    // when it is unsupported.
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void TranslationPacks::setDownloadOffer(const std::optional<LanguagePair> &offer)
{
    if (offer == m_downloadOffer)
        return;
    m_downloadOffer = offer;
    Q_EMIT downloadOfferChanged();
}

QCoro::Task<void> TranslationPacks::refresh(bool mayReplace)
{
    QPointer<TranslationPacks> self(this);
    if (mayReplace && (m_settings.sourceLanguage() != m_translator->source() ||
                       m_settings.targetLanguage() != m_translator->target())) {
        // Others may share ownership of the old translator, so replacing the pointer alone need
        // not end its session.
        m_translator->resetSession();
        m_translator =
            DraftTranslator::create(m_settings.sourceLanguage(), m_settings.targetLanguage(), m_engine);
        Q_EMIT translatorChanged();
    }
    auto checking = checkAndWarm();
    co_await std::move(checking);
}

QCoro::Task<void> TranslationPacks::checkAndWarm()
{
    QPointer<TranslationPacks> self(this);
    auto checking = check();
    co_await std::move(checking);
    if (!self)
        co_return;
    // The pair's pipeline loads now, while a session prepares, once a new pair took effect or its
    // pack was installed, rather than when the first line needs it.
    if (m_status == TranslationPackStatus::installed)
        m_translator->prepare();
}

QCoro::Task<void> TranslationPacks::check()
{
    QPointer<TranslationPacks> self(this);
    // The pair is copied before the wait to recognise a stale answer: if Japanese → English was
    // asked about and refresh() switches to Spanish → English meanwhile, the answer is neither
    // stored nor logged.
    const MeetingLanguage source = m_translator->source();
    const MeetingLanguage target = m_translator->target();
    TranslationPackStatus status = TranslationPackStatus::unsupported;
    // The local pointer keeps the engine alive while its task is suspended, even if this object
    // and its m_engine go. Without an engine the status stays unsupported.
    if (const std::shared_ptr<TranslationEngine> engine = m_engine) {
        auto asking = engine->packStatus(source, target);
        status = co_await std::move(asking);
        if (!self || m_translator->source() != source || m_translator->target() != target)
            co_return;
    }
    setStatus(status);
    QString text;
    switch (status) {
    case TranslationPackStatus::installed:
        text = QStringLiteral("installed");
        break;
    case TranslationPackStatus::supported:
        text = QStringLiteral("not downloaded (instant translation off until it is)");
        break;
    case TranslationPackStatus::unsupported:
        text = QStringLiteral("unsupported");
        break;
    }
    qCInfo(Log::translate).noquote()
        << QStringLiteral("%1→%2 translation pack: %3").arg(toString(source), toString(target), text);
}

void TranslationPacks::prepareDownload()
{
    setDownloadOffer(pair());
}

QCoro::Task<void> TranslationPacks::download()
{
    if (m_downloading)
        co_return;
    QPointer<TranslationPacks> self(this);
    // Set before the first wait, so a second call arriving during the installation returns at the
    // check above.
    setDownloading(true);
    const MeetingLanguage source = m_translator->source();
    const MeetingLanguage target = m_translator->target();
    std::optional<QString> failure;
    if (const std::shared_ptr<TranslationEngine> engine = m_engine) {
        auto installing = engine->installPack(source, target);
        const auto installed = co_await std::move(installing);
        if (!self)
            co_return;
        if (!installed)
            failure = installed.error().message();
    } else {
        failure = TranslationPackError::unsupportedPair().message();
    }
    if (failure) {
        //: First argument: a language pair such as “Japanese → English”
        Q_EMIT downloadFailed(
            QCoreApplication::translate("SessionController", "Couldn't download the %1 translation pack: %2")
                .arg(pairLabel(), *failure));
        // A slot connected to downloadFailed may have destroyed this object, so it is tested again
        // although nothing was awaited since the last test.
        if (!self)
            co_return;
    }
    // Success and failure both continue here: the offer goes, the session is reset and the engine
    // is asked again, so the status comes from its answer rather than from the installer's result.
    setDownloadOffer(std::nullopt);
    m_translator->resetSession();
    auto checking = checkAndWarm();
    co_await std::move(checking);
    // Cleared last, so downloading() stays true until the new check has ended.
    if (self)
        setDownloading(false);
}

void TranslationPacks::setDownloading(bool downloading)
{
    if (downloading == m_downloading)
        return;
    m_downloading = downloading;
    Q_EMIT downloadingChanged();
}

} // namespace daloro
