#pragma once

#include "core/Clock.h"
#include "session/SpeakerCorrection.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace daloro {

class SessionVoices;

namespace toast {

// The toast's sentence as styled text: the translated template's "**" pairs in bold, the name
// escaped, so a name holding "*", "<", "&" or a link shows as typed.
[[nodiscard]] QString message(const SpeakerCorrection::Outcome &outcome);
// "Relabelled 3 lines", with " · voice now has 5 samples" when the count is known.
[[nodiscard]] QString detail(int lines, std::optional<int> samples);

} // namespace toast

// The toast that confirms the last speaker correction, with Undo. It is `shown` while the session's
// voice side holds a correction, keyed by the correction's id: a new one replaces the texts and
// restarts the timer. It dismisses that correction (by id, so never a newer one) kDismissAfter
// after it appeared or after the pointer last left it, and not while the pointer is over it. When
// the correction goes (undone, dismissed, a new meeting) `shown` turns false and the texts stay,
// so that the toast can leave showing what it said.
//
// Main thread. The voice side and the clock outlive it.
class CorrectionToastModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the transcript window")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString correctionId READ correctionId NOTIFY textsChanged)
    Q_PROPERTY(QString message READ message NOTIFY textsChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY textsChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)

public:
    static constexpr std::chrono::seconds kDismissAfter{7};

    CorrectionToastModel(SessionVoices *voices, std::shared_ptr<const Clock> clock,
                         QObject *parent = nullptr);

    [[nodiscard]] bool shown() const { return m_shown; }
    [[nodiscard]] QString correctionId() const { return m_id.toString(QUuid::WithoutBraces); }
    [[nodiscard]] const QString &message() const { return m_message; }
    [[nodiscard]] const QString &detail() const { return m_detail; }
    [[nodiscard]] bool hovered() const { return m_hovered; }
    void setHovered(bool hovered);

    Q_INVOKABLE void undo();

Q_SIGNALS:
    void shownChanged();
    void textsChanged();
    void hoveredChanged();

private:
    void follow();
    void restartTimer();
    void dropTimer();

    QPointer<SessionVoices> m_voices;
    std::shared_ptr<const Clock> m_clock;
    QUuid m_id;
    QString m_message;
    QString m_detail;
    bool m_shown = false;
    bool m_hovered = false;
    // The timer's context: replaced (dropping the timer) on every restart.
    std::unique_ptr<QObject> m_timer;
};

} // namespace daloro
