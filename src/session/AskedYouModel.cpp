/*
 * Drives the asked-you card with two coroutines, one for the backend request and one for the hide
 * timer. Opening a card arms the timer first, then settles on no suggestions area, the replies
 * already kept for the line, or a loading state that request() later replaces. Both coroutines end
 * in setState(), the one place that changes the state and emits the signal. After its wait each
 * checks that the model still exists and that its ticket still holds its slot, so a superseded
 * task changes nothing.
 */
#include "session/AskedYouModel.h"

#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "transcript/TranscriptStore.h"

#include <QPointer>

namespace daloro {

AskedYouModel::AskedYouModel(AssistantServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

AskedYouModel::~AskedYouModel()
{
    m_request.cancel();
    m_hide.cancel();
}

void AskedYouModel::setState(const std::optional<AskedYouState> &state)
{
    // Opening the card again for the same line with the same replies emits nothing, though its
    // hide timer has been armed anew.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void AskedYouModel::suggestReplies(const QUuid &segmentId)
{
    const TranscriptStore &store = *m_services.store;
    const auto line = store.segment(segmentId);
    if (!line)
        return;
    // A superseded request is dropped without being kept.
    m_request.cancel();
    // Armed before the returns below, so a card without suggestions or with kept ones hides too.
    // With the default 90 s, a card opened at 0 s and again at 60 s goes at 150 s.
    m_hide.keep(hideLater(m_hide.start()));

    const AppSettings &settings = *m_services.settings;
    // Tested before the cache: with suggestions off, even a line whose replies are kept shows the
    // question alone.
    if (!settings.suggestReplies() || settings.onDeviceOnly()) {
        setState(AskedYouState{segmentId, std::nullopt});
        return;
    }
    // Only successful lists are kept, so opening a line again after a failure asks the backend
    // again.
    if (const auto cached = m_cache.constFind(segmentId); cached != m_cache.constEnd()) {
        setState(AskedYouState{segmentId, AskedYouState::Replies::ready(*cached)});
        return;
    }

    const QString label =
        store.speakerLabel(line->source, line->speaker, line->run).value_or(logTag(line->source));
    ContextPair question{label, line->original, line->shownTranslation()};
    setState(AskedYouState{segmentId, AskedYouState::Replies::loading()});
    qCInfo(Log::session).noquote() << QStringLiteral("[%1] suggesting replies").arg(label);
    m_request.keep(request(m_request.start(), segmentId, BackendTranslator(m_services.account->backend()),
                           std::move(question), store.contextLines(segmentId, 10), m_services.languages(),
                           settings.nameVariants(), settings.aboutYou(), settings.meetingNotes()));
}

void AskedYouModel::dismiss()
{
    m_request.cancel();
    m_hide.cancel();
    setState(std::nullopt);
}

void AskedYouModel::clear()
{
    // Comes before the cache is emptied: a request still running could otherwise add a reply list
    // of the old meeting afterwards.
    dismiss();
    m_cache.clear();
}

QCoro::Task<void> AskedYouModel::request(TaskSlot::Ticket ticket, QUuid segmentId,
                                         BackendTranslator translator, ContextPair question,
                                         QList<ContextPair> recent, AssistantServices::LanguagePair languages,
                                         QStringList userNames, QString aboutYou, QString meetingNotes)
{
    QPointer<AskedYouModel> self(this);
    auto racing = TaskSlot::race<QList<SuggestedReply>>(
        m_services.clock, m_services.timings.repliesLimit, ticket,
        [translator = std::move(translator), question = std::move(question), recent = std::move(recent),
         languages, userNames = std::move(userNames), aboutYou = std::move(aboutYou),
         meetingNotes = std::move(meetingNotes)](std::shared_ptr<Cancellation> cancel) {
            return translator.suggestReplies(question, recent, languages.source, languages.target, userNames,
                                             aboutYou, meetingNotes, std::move(cancel));
        });
    const auto result = co_await std::move(racing);
    // `self` is tested first, because m_request is a member and must not be touched once the model
    // is gone.
    if (!self || !m_request.holds(ticket))
        co_return;
    m_request.finish(ticket);
    // False once the card has hidden: a late list is then only cached and a late failure only
    // logged, and neither brings the card back.
    const bool shown = m_state && m_state->segmentId == segmentId;
    if (result) {
        m_cache.insert(segmentId, *result);
        if (shown)
            setState(AskedYouState{segmentId, AskedYouState::Replies::ready(*result)});
        co_return;
    }
    const QString why = result.error().message();
    qCCritical(Log::session).noquote() << QStringLiteral("replies failed: %1").arg(why);
    if (shown) {
        //: The asked-you card when no replies could be had; the argument is the reason
        setState(AskedYouState{segmentId,
                               AskedYouState::Replies::failed(tr("Couldn't suggest replies: %1").arg(why))});
    }
}

QCoro::Task<void> AskedYouModel::hideLater(TaskSlot::Ticket ticket)
{
    QPointer<AskedYouModel> self(this);
    auto waiting = TaskSlot::waitOut(m_services.clock, m_services.timings.askedYouHide, ticket);
    const bool ranOut = co_await std::move(waiting);
    if (!ranOut || !self || !m_hide.holds(ticket))
        co_return;
    // The slot is released before the signal goes out, so a receiver that opens a card at once
    // finds it free.
    m_hide.finish(ticket);
    setState(std::nullopt);
}

} // namespace daloro
