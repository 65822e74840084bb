#pragma once

#include "core/TimeTexts.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace daloro {

class Clock;
class SessionController;
class TranscriptStore;

// Calls `ring` (on `context`, which must outlive nothing it needs) when the listened time of
// `session` next turns a whole second on `clock`. The caller keeps its own generation to drop the
// ring of a wait it no longer wants.
void callAtNextListenedSecond(const Clock &clock, const SessionController &session, QObject *context,
                              std::function<void()> ring);

// The status line under the live meeting's title: the preparing step; "Live · 12:05" (with the
// pulsing dot) while listening and "Paused · 12:05" while paused, turning with each whole second
// listened; "Stopping…"; and while idle when the meeting took place (from the store's start, else
// its first line, to its end, else its last line), or that it has not started.
//
// Main thread. The models it reads outlive it.
class LiveMeetingStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's history")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool showsDot READ showsDot NOTIFY textChanged)
    // The text holds an elapsed time (drawn with tabular digits).
    Q_PROPERTY(bool ticking READ ticking NOTIFY textChanged)

public:
    LiveMeetingStatus(SessionController &session, TranscriptStore &store, std::shared_ptr<Clock> clock,
                      QObject *parent = nullptr);
    ~LiveMeetingStatus() override;

    // Tests fix the locale and the zone.
    void setTimeTexts(const QString &locale, const QTimeZone &zone);

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] bool showsDot() const;
    [[nodiscard]] bool ticking() const;
    // The line at `now`.
    [[nodiscard]] QString textAt(const QDateTime &now) const;

Q_SIGNALS:
    void textChanged();

private:
    void update();
    void tick();

    SessionController &m_session;
    TranscriptStore &m_store;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimeTexts> m_texts;
    QString m_text;
    // Raised by every update: a ring of an older wait does nothing.
    quint64 m_generation = 0;
};

} // namespace daloro
