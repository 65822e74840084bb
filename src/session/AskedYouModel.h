#pragma once

#include "assistant/BackendTranslator.h"
#include "assistant/SuggestedReply.h"
#include "session/AssistantServices.h"
#include "session/TaskSlot.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace daloro {

// The asked-you card: the line that asked the user something and, unless suggestions are off, the
// replies suggested for it.
struct AskedYouState
{
    struct Replies
    {
        enum class Kind { loading, ready, failed };

        Kind kind = Kind::loading;
        QList<SuggestedReply> replies; // ready only, in the order received
        QString message;               // failed only: ready to show

        static Replies loading() { return {Kind::loading, {}, {}}; }
        static Replies ready(QList<SuggestedReply> replies) { return {Kind::ready, std::move(replies), {}}; }
        static Replies failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

        bool operator==(const Replies &) const = default;
    };

    QUuid segmentId;
    // None: the card shows the question without a suggestions area.
    std::optional<Replies> replies;

    bool operator==(const AskedYouState &) const = default;
};

// Replies the user could give to a line that asked them something: opened for each such line (a
// newer question replaces the card), fetched from the backend's replies service against its limit,
// kept per line for the meeting, and hidden a while after the card was last opened. The request and
// the hide timer have a slot each: the timer does not stop the request, whose list is still kept
// for the line when the card has gone.
//
// Main thread. `state` notifies only when it changes.
class AskedYouModel final : public QObject
{
    Q_OBJECT
public:
    explicit AskedYouModel(AssistantServices services, QObject *parent = nullptr);
    ~AskedYouModel() override;

    // None: no card.
    [[nodiscard]] const std::optional<AskedYouState> &state() const { return m_state; }
    // The replies fetched for each line of this meeting.
    [[nodiscard]] const QHash<QUuid, QList<SuggestedReply>> &cachedReplies() const { return m_cache; }

    // Opens the card for the line (nothing when it is gone) with its suggestions.
    void suggestReplies(const QUuid &segmentId);
    // Closes the card and stops its request and timer.
    void dismiss();
    // A new meeting: dismisses the card and forgets the replies kept.
    void clear();

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const std::optional<AskedYouState> &state);
    QCoro::Task<void> request(TaskSlot::Ticket ticket, QUuid segmentId, BackendTranslator translator,
                              ContextPair question, QList<ContextPair> recent,
                              AssistantServices::LanguagePair languages, QStringList userNames,
                              QString aboutYou, QString meetingNotes);
    QCoro::Task<void> hideLater(TaskSlot::Ticket ticket);

    AssistantServices m_services;
    std::optional<AskedYouState> m_state;
    QHash<QUuid, QList<SuggestedReply>> m_cache;
    TaskSlot m_request;
    TaskSlot m_hide;
};

} // namespace daloro
