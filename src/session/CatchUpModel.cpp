/*
 * Takes the catch-up card from loading to a summary or a failure text, and then away again.
 * start() collects the lines of the span and hands them to request(), which waits for the backend.
 * Its two outcomes and an empty span all go through showThenHide(), which puts the hide timer into
 * the slot the request used. A coroutine that finds its ticket no longer holding that slot returns
 * without touching the card.
 */
#include "session/CatchUpModel.h"

#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "transcript/TranscriptStore.h"

#include <QDateTime>
#include <QPointer>

namespace daloro {

CatchUpModel::CatchUpModel(AssistantServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

CatchUpModel::~CatchUpModel()
{
    m_task.cancel();
}

void CatchUpModel::setState(const std::optional<CatchUpState> &state)
{
    // Starting again with the same span while the card is loading emits nothing, although the
    // request is replaced.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void CatchUpModel::start(std::optional<int> minutes)
{
    AppSettings &settings = *m_services.settings;
    if (settings.onDeviceOnly())
        return;
    if (minutes)
        settings.setCatchUpMinutes(*minutes);
    // Read back from the settings, so a given span and a stored one take the same path. A stored 0
    // becomes 1 minute.
    const int m = std::max(settings.catchUpMinutes(), 1);
    m_task.cancel();

    const TranscriptStore &store = *m_services.store;
    // With m = 5 at 10:30 the span begins at 10:25. The cast makes the product 64-bit, so a large
    // span cannot overflow int.
    const QDateTime since = m_services.clock->wallTime().addSecs(-qint64(m) * 60);
    QList<ContextPair> lines = store.linesSince(since);
    if (lines.isEmpty()) {
        //: The catch-up card when the chosen span holds no line; the argument is the span in minutes
        showThenHide(CatchUpState::failed(tr("Nothing was said in the last %1 min.").arg(m), m));
        return;
    }
    std::optional<QUuid> question;
    const QList<Segment> &segments = store.segments();
    // Runs from the end, so the last question wins: of two at 10:26 and 10:29 the card gets the
    // one at 10:29. An older line is skipped rather than ending the search.
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (it->toUser && it->timestamp >= since) {
            question = it->id;
            break;
        }
    }

    setState(CatchUpState::loading(m));
    qCInfo(Log::session).noquote()
        << QStringLiteral("catch-up: summarizing %1 lines from the last %2 min").arg(lines.size()).arg(m);
    // `lines` is moved away here, so the log line above has to read its size first. `question`
    // travels with the request and is not looked up again when the summary arrives.
    m_task.keep(request(m_task.start(), BackendTranslator(m_services.account->backend()), std::move(lines),
                        m_services.languages(), settings.nameVariants(), settings.meetingNotes(), m,
                        question));
}

void CatchUpModel::toggle()
{
    // A loading or failed card counts as shown too, so toggling during a request cancels it.
    if (m_state)
        close();
    else
        start();
}

void CatchUpModel::close()
{
    m_task.cancel();
    setState(std::nullopt);
}

void CatchUpModel::showThenHide(const CatchUpState &state)
{
    setState(state);
    // Called from request(), this takes over the slot that the request still holds, which is why
    // request() never finishes its own ticket.
    m_task.keep(hideLater(m_task.start()));
}

QCoro::Task<void> CatchUpModel::request(TaskSlot::Ticket ticket, BackendTranslator translator,
                                        QList<ContextPair> lines, AssistantServices::LanguagePair languages,
                                        QStringList userNames, QString meetingNotes, int minutes,
                                        std::optional<QUuid> question)
{
    QPointer<CatchUpModel> self(this);
    auto racing = TaskSlot::race<CatchUpSummary>(
        m_services.clock, m_services.timings.catchUpLimit, ticket,
        [translator = std::move(translator), lines = std::move(lines), languages,
         userNames = std::move(userNames),
         meetingNotes = std::move(meetingNotes)](std::shared_ptr<Cancellation> cancel) {
            return translator.catchUp(lines, languages.source, languages.target, userNames, meetingNotes,
                                      std::move(cancel));
        });
    const auto result = co_await std::move(racing);
    // A close or a newer start during the wait ends here, so an old summary cannot replace the
    // newer card.
    if (!self || !m_task.holds(ticket))
        co_return;
    if (result) {
        showThenHide(CatchUpState::ready(*result, minutes, question));
        co_return;
    }
    const QString why = result.error().message();
    qCCritical(Log::session).noquote() << QStringLiteral("catch-up failed: %1").arg(why);
    //: The catch-up card when the request failed; the argument is the reason
    showThenHide(CatchUpState::failed(tr("Catch up failed: %1").arg(why), minutes));
}

QCoro::Task<void> CatchUpModel::hideLater(TaskSlot::Ticket ticket)
{
    QPointer<CatchUpModel> self(this);
    auto waiting = TaskSlot::waitOut(m_services.clock, m_services.timings.catchUpHide, ticket);
    const bool ranOut = co_await std::move(waiting);
    if (!ranOut || !self || !m_task.holds(ticket))
        co_return;
    m_task.finish(ticket);
    setState(std::nullopt);
}

} // namespace daloro
