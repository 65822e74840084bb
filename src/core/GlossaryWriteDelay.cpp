#include "core/GlossaryWriteDelay.h"

#include "core/AppSettings.h"

#include <QCoreApplication>
#include <QSettings>

namespace daloro {

namespace {
constexpr auto kObjectName = "glossaryWriteDelay";
}

void GlossaryWriteDelay::install(AppSettings &settings, QSettings &store, std::shared_ptr<const Clock> clock,
                                 Clock::Duration quiet)
{
    if (of(settings))
        return;
    // Owned by the settings: destroyed (and so flushed) with them.
    new GlossaryWriteDelay(settings, store, std::move(clock), quiet);
}

GlossaryWriteDelay *GlossaryWriteDelay::of(const AppSettings &settings)
{
    return settings.findChild<GlossaryWriteDelay *>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly);
}

GlossaryWriteDelay::GlossaryWriteDelay(AppSettings &settings, QSettings &store,
                                       std::shared_ptr<const Clock> clock, Clock::Duration quiet)
    : QObject(&settings)
    , m_settings(settings)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_quiet(quiet)
{
    setObjectName(QLatin1String(kObjectName));
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &GlossaryWriteDelay::flush);
}

GlossaryWriteDelay::~GlossaryWriteDelay()
{
    flush();
}

void GlossaryWriteDelay::hold(const QString &key, const QList<GlossaryEntry> &glossary)
{
    // Another account's list is never held back behind this one.
    if (m_held && m_held->key != key)
        flush();
    m_held = Held{key, glossary};
    m_wait.set(*m_clock, m_clock->now() + m_quiet, [this] { flush(); });
}

void GlossaryWriteDelay::flush()
{
    m_wait.drop();
    if (!m_held)
        return;
    const Held held = std::move(*m_held);
    m_held.reset();
    m_store.setValue(held.key, AppSettings::glossaryValue(held.glossary));
    // The settings' own sync, which checks the file's size after it. (The settings flush before
    // they go: nothing is held when this goes with them.)
    m_settings.syncFile();
}

} // namespace daloro
