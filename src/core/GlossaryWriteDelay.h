#pragma once

#include "core/Clock.h"
#include "core/GlossaryEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace daloro {

class AppSettings;

// Holds back the settings file's writes of an AppSettings' glossary while it is being edited. Every
// keystroke in the glossary editor stores the whole list, and the settings store then rewrites the
// whole file on the main thread; with this installed the list in memory changes at once (every
// reader of AppSettings::glossary() sees it), while the file gets the last list only once `quiet`
// has passed on the clock without another change.
//
// Nothing is lost: the held list is written (and the file synced) before the account changes or an
// account's keys are removed, when the application is about to quit, and when the AppSettings goes
// away, none of which waits for the clock.
//
// Main thread. Made a child of the AppSettings by install(); the settings store and the clock
// outlive it.
class GlossaryWriteDelay final : public QObject
{
    Q_OBJECT
public:
    static constexpr Clock::Duration kDefaultQuiet = std::chrono::milliseconds(800);

    // Makes `settings` write its glossary through a delay of `quiet` on `clock` from now on.
    static void install(AppSettings &settings, QSettings &store, std::shared_ptr<const Clock> clock,
                        Clock::Duration quiet = kDefaultQuiet);
    // The delay installed on `settings`, if any.
    [[nodiscard]] static GlossaryWriteDelay *of(const AppSettings &settings);

    ~GlossaryWriteDelay() override;

    // Holds `glossary` for the store's `key`, replacing what was held, and waits `quiet` again.
    void hold(const QString &key, const QList<GlossaryEntry> &glossary);
    // Writes what is held, if anything, and syncs the file.
    void flush();
    [[nodiscard]] bool holding() const { return m_held.has_value(); }

private:
    GlossaryWriteDelay(AppSettings &settings, QSettings &store, std::shared_ptr<const Clock> clock,
                       Clock::Duration quiet);

    struct Held
    {
        QString key;
        QList<GlossaryEntry> glossary;
    };

    AppSettings &m_settings;
    QSettings &m_store;
    std::shared_ptr<const Clock> m_clock;
    Clock::Duration m_quiet;
    std::optional<Held> m_held;
    ClockAlarm m_wait;
};

} // namespace daloro
