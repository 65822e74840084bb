#pragma once

#include "assistant/BackendTranslator.h"
#include "assistant/CatchUpSummary.h"
#include "session/AssistantServices.h"
#include "session/TaskSlot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

// The catch-up card: loading, the catch-up of the last `minutes` (with the line in that span that
// asked the user something, if any), or a text to show instead. `minutes` is the span used.
struct CatchUpState
{
    enum class Kind { loading, ready, failed };

    Kind kind = Kind::loading;
    int minutes = 1;
    CatchUpSummary summary;        // ready only
    std::optional<QUuid> question; // ready only
    QString message;               // failed only: ready to show

    static CatchUpState loading(int minutes) { return {Kind::loading, minutes, {}, std::nullopt, {}}; }
    static CatchUpState ready(CatchUpSummary summary, int minutes, std::optional<QUuid> question)
    {
        return {Kind::ready, minutes, std::move(summary), question, {}};
    }
    static CatchUpState failed(QString message, int minutes)
    {
        return {Kind::failed, minutes, {}, std::nullopt, std::move(message)};
    }

    bool operator==(const CatchUpState &) const = default;
};

// What was said in the last minutes, for the user who looked away: the lines of the span go to the
// backend's catch-up service, raced against its limit; the outcome shows for a while and then the
// card hides by itself. The request and the hide timer share one slot: a new start, a close or a
// new meeting cancels whichever holds it.
//
// Main thread. `state` notifies only when it changes.
class CatchUpModel final : public QObject
{
    Q_OBJECT
public:
    explicit CatchUpModel(AssistantServices services, QObject *parent = nullptr);
    // Cancels what the slot holds, so that no task waits on for a model that is gone.
    ~CatchUpModel() override;

    // None: no card.
    [[nodiscard]] const std::optional<CatchUpState> &state() const { return m_state; }

    // Catches up on `minutes` (stored as the span for next time), or on the stored span. Nothing
    // while translation stays on the device.
    void start(std::optional<int> minutes = std::nullopt);
    // Closes a shown card, else starts.
    void toggle();
    // The card goes, and the request or timer with it.
    void close();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const std::optional<CatchUpState> &state);
    // Shows a final state and arms the hide timer in the slot.
    void showThenHide(const CatchUpState &state);
    QCoro::Task<void> request(TaskSlot::Ticket ticket, BackendTranslator translator, QList<ContextPair> lines,
                              AssistantServices::LanguagePair languages, QStringList userNames,
                              QString meetingNotes, int minutes, std::optional<QUuid> question);
    QCoro::Task<void> hideLater(TaskSlot::Ticket ticket);

    AssistantServices m_services;
    std::optional<CatchUpState> m_state;
    TaskSlot m_task;
};

} // namespace daloro
