#pragma once

#include "assistant/CatchUpSummary.h"
#include "assistant/ComposedReply.h"
#include "assistant/SuggestedReply.h"
#include "assistant/TranslationContext.h"
#include "assistant/TranslationProvider.h"
#include "backend/BackendClient.h"
#include "core/MeetingLanguage.h"
#include "transcript/ContextPair.h"
#include "transcript/MeetingSummary.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>

namespace daloro {

// The client of the backend's five language services: the enhanced translation of a line, the
// catch-up, the summary, reply suggestions and the composer. Each call builds its body, sends one
// authorised POST through the account's BackendClient (with its single 401 retry), and maps the
// reply's "data" onto the assistant's result types. A reply missing a required key, holding null in
// one or a value of the wrong kind fails whole with "BAD_RESPONSE"; empty strings in optional
// fields count as absent. Nothing is cached, retried or logged here. Each call takes an optional
// Cancellation that aborts its request (the time limits of the callers use it).
//
// A value like BackendClient: copied into every task, nothing mutable shared. Main thread.
class BackendTranslator final : public TranslationProvider
{
public:
    // Each request's own time-out; the callers' time limits race on top of these. Tests shorten
    // them.
    struct Timeouts
    {
        std::chrono::milliseconds translate{std::chrono::seconds(15)};
        std::chrono::milliseconds catchUp{std::chrono::seconds(25)};
        std::chrono::milliseconds summary{std::chrono::seconds(35)};
        std::chrono::milliseconds replies{std::chrono::seconds(20)};
        std::chrono::milliseconds compose{std::chrono::seconds(20)};
    };

    explicit BackendTranslator(BackendClient client);
    BackendTranslator(BackendClient client, Timeouts timeouts);

    [[nodiscard]] const BackendClient &client() const { return m_client; }

    [[nodiscard]] QCoro::Task<Result<RefinedTranslation, BackendError>>
    translate(QString text, QString speaker, TranslationContext context,
              std::shared_ptr<Cancellation> cancel) const override;

    [[nodiscard]] QCoro::Task<Result<CatchUpSummary, BackendError>>
    catchUp(QList<ContextPair> lines, MeetingLanguage source, MeetingLanguage target, QStringList userNames,
            QString meetingNotes, std::shared_ptr<Cancellation> cancel = {}) const;

    [[nodiscard]] QCoro::Task<Result<MeetingSummary, BackendError>>
    summarize(QList<ContextPair> lines, MeetingLanguage source, MeetingLanguage target, QStringList userNames,
              QString meetingNotes, std::shared_ptr<Cancellation> cancel = {}) const;

    [[nodiscard]] QCoro::Task<Result<QList<SuggestedReply>, BackendError>>
    suggestReplies(ContextPair question, QList<ContextPair> recent, MeetingLanguage source,
                   MeetingLanguage target, QStringList userNames, QString aboutYou, QString meetingNotes,
                   std::shared_ptr<Cancellation> cancel = {}) const;

    [[nodiscard]] QCoro::Task<Result<ComposedReply, BackendError>>
    compose(QString text, QList<ContextPair> recent, MeetingLanguage source, MeetingLanguage target,
            QStringList userNames, QString aboutYou, QString meetingNotes,
            std::shared_ptr<Cancellation> cancel = {}) const;

    // Whether a line addressed to `addressee` is addressed to the user: "listener" in any case
    // (untrimmed), or one of the user's names found in it by the name matcher.
    [[nodiscard]] static bool isAddressedToUser(const std::optional<QString> &addressee,
                                                const QStringList &userNames);

    // The request bodies (wire form, snake_case keys) and the reply mappings, as the calls use them.
    [[nodiscard]] static QByteArray translateBody(const QString &text, const QString &speaker,
                                                  const TranslationContext &context);
    [[nodiscard]] static QByteArray transcriptBody(const QList<ContextPair> &lines, MeetingLanguage source,
                                                   MeetingLanguage target, const QStringList &userNames,
                                                   const QString &meetingNotes);
    [[nodiscard]] static QByteArray repliesBody(const ContextPair &question, const QList<ContextPair> &recent,
                                                MeetingLanguage source, MeetingLanguage target,
                                                const QStringList &userNames, const QString &aboutYou,
                                                const QString &meetingNotes);
    [[nodiscard]] static QByteArray composeBody(const QString &text, const QList<ContextPair> &recent,
                                                MeetingLanguage source, MeetingLanguage target,
                                                const QStringList &userNames, const QString &aboutYou,
                                                const QString &meetingNotes);

    // What the replies may hold, whatever the service sends: a catch-up shows at most this many
    // points, each (and what was asked of the user) one plain line of at most this length; names and
    // titles in replies are plain lines of outside-text length. Elements of a list past its bound
    // are not read at all.
    static constexpr qsizetype kMaxCatchUpPoints = 50;
    static constexpr qsizetype kMaxCatchUpTextLength = 1000;
    // Suggested replies read (the card shows a few), and the length of a reply's text, romanisation
    // and meaning: one plain line each in a suggestion, plain lines in a composed reply (what the
    // user wrote may have several).
    static constexpr qsizetype kMaxSuggestedReplies = 10;
    static constexpr qsizetype kMaxReplyTextLength = 2000;
    // A summary's lists (key points, decisions, items) hold at most this many entries, each one plain
    // line of at most kMaxItemTextLength (its note too); its overview is plain lines of at most
    // kMaxSummaryTextLength. The summary is stored in the meeting's file.
    static constexpr qsizetype kMaxSummaryItems = 100;
    static constexpr qsizetype kMaxItemTextLength = 1000;
    static constexpr qsizetype kMaxSummaryTextLength = 20000;

    // `data` with program-side (camelCase) keys, as BackendClient hands it over.
    [[nodiscard]] static Result<RefinedTranslation, QString> readTranslation(const QJsonValue &data,
                                                                             const QStringList &userNames);
    [[nodiscard]] static Result<CatchUpSummary, QString> readCatchUp(const QJsonValue &data);
    // `lineCount` is the number of lines sent: 1-based line numbers inside it become indexes.
    [[nodiscard]] static Result<MeetingSummary, QString> readSummary(const QJsonValue &data,
                                                                     qint64 lineCount);
    [[nodiscard]] static Result<QList<SuggestedReply>, QString> readReplies(const QJsonValue &data);
    [[nodiscard]] static Result<ComposedReply, QString> readComposed(const QJsonValue &data);

private:
    BackendClient m_client;
    Timeouts m_timeouts;
};

} // namespace daloro
