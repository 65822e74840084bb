#pragma once

#include "assistant/BackendTranslator.h"
#include "assistant/ComposedReply.h"
#include "core/MeetingLanguage.h"
#include "core/ReplyTone.h"
#include "session/AssistantServices.h"
#include "session/TaskSlot.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace daloro {

// The reply card: the user's (trimmed) text being composed, the reply in three tones with the
// language it is in, or a text to show with the text that failed.
struct ComposerState
{
    enum class Kind { loading, ready, failed };

    Kind kind = Kind::loading;
    QString text;
    ComposedReply reply;                                  // ready only
    MeetingLanguage language = MeetingLanguage::japanese; // ready only: the meeting language asked for
    // Ready only: the user's language asked for, which the meanings are in.
    MeetingLanguage userLanguage = MeetingLanguage::english;
    QString message; // failed only: ready to show

    static ComposerState loading(QString text) { return {Kind::loading, std::move(text), {}, {}, {}, {}}; }
    static ComposerState ready(ComposedReply reply, QString text, AssistantServices::LanguagePair languages)
    {
        return {Kind::ready, std::move(text), std::move(reply), languages.source, languages.target, {}};
    }
    static ComposerState failed(QString message, QString text)
    {
        return {Kind::failed, std::move(text), {}, {}, {}, std::move(message)};
    }

    bool operator==(const ComposerState &) const = default;
};

// Turns what the user types in their own language into a reply in the meeting language, in three
// tones, through the backend's compose service against its limit; a chosen tone can be added to the
// transcript as the user's own line. The card has no timer. A new compose cancels the one in
// flight, so only the newest text's reply reaches the card.
//
// Main thread. `state` and `focusRequests` notify only when they change.
class ComposerModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int focusRequests READ focusRequests NOTIFY focusRequestsChanged)
public:
    explicit ComposerModel(AssistantServices services, QObject *parent = nullptr);
    ~ComposerModel() override;

    // None: no card.
    [[nodiscard]] const std::optional<ComposerState> &state() const { return m_state; }
    // Every increase asks the reply box to take the keyboard focus.
    [[nodiscard]] int focusRequests() const { return m_focusRequests; }
    void requestFocus();

    // Composes the trimmed text; nothing for a blank text or while translation stays on the device.
    void composeReply(const QString &text);
    // The card goes, with its request.
    void close();
    // Adds the ready reply's tone to the transcript as the user's own line, heard in the pair the
    // reply was composed in, and saves the meeting; the card stays. Nothing unless a reply is ready.
    void addComposedReply(ReplyTone tone);

Q_SIGNALS:
    void stateChanged();
    void focusRequestsChanged();

private:
    void setState(const std::optional<ComposerState> &state);
    QCoro::Task<void> request(TaskSlot::Ticket ticket, BackendTranslator translator, QString text,
                              QList<ContextPair> recent, AssistantServices::LanguagePair languages,
                              QStringList userNames, QString aboutYou, QString meetingNotes);

    AssistantServices m_services;
    std::optional<ComposerState> m_state;
    int m_focusRequests = 0;
    TaskSlot m_task;
};

} // namespace daloro
