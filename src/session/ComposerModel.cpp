#include "session/ComposerModel.h"

#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "transcript/TranscriptStore.h"

#include <QDateTime>
#include <QPointer>

namespace daloro {

ComposerModel::ComposerModel(AssistantServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

ComposerModel::~ComposerModel()
{
    m_task.cancel();
}

void ComposerModel::setState(const std::optional<ComposerState> &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void ComposerModel::requestFocus()
{
    ++m_focusRequests;
    Q_EMIT focusRequestsChanged();
}

void ComposerModel::composeReply(const QString &text)
{
    QString trimmed = text.trimmed();
    const AppSettings &settings = *m_services.settings;
    if (trimmed.isEmpty() || settings.onDeviceOnly())
        return;
    m_task.cancel();
    // The last lines of the meeting, those with a translation.
    QList<ContextPair> recent = m_services.store->contextLines(QUuid(), 10);
    setState(ComposerState::loading(trimmed));
    qCInfo(Log::session) << "composing a reply";
    m_task.keep(request(m_task.start(), BackendTranslator(m_services.account->backend()), std::move(trimmed),
                        std::move(recent), m_services.languages(), settings.nameVariants(),
                        settings.aboutYou(), settings.meetingNotes()));
}

void ComposerModel::close()
{
    m_task.cancel();
    setState(std::nullopt);
}

void ComposerModel::addComposedReply(ReplyTone tone)
{
    if (!m_state || m_state->kind != ComposerState::Kind::ready)
        return;
    const ComposedReply &reply = m_state->reply;
    const SuggestedReply &chosen = tone == ReplyTone::casual   ? reply.casual
                                   : tone == ReplyTone::polite ? reply.polite
                                                               : reply.formal;
    TranscriptStore &store = *m_services.store;
    Segment line;
    line.id = QUuid::createUuid();
    line.source = AudioSource::me;
    line.run = store.run();
    line.original = chosen.text;
    line.timestamp = m_services.clock->wallTime();
    line.refinedTranslation = chosen.meaning;
    line.status = SegmentStatus::refined();
    // The meeting's languages are those of its lines: this one's are the pair it was made in, not
    // the listening's (there may be none) nor the pair of now.
    m_services.lineHeardIn(line.id, {m_state->language, m_state->userLanguage});
    // Not a recognised line: no translation, mention check, voice match or alert of its own.
    store.append(line);
    m_services.saveLiveMeeting();
}

QCoro::Task<void> ComposerModel::request(TaskSlot::Ticket ticket, BackendTranslator translator, QString text,
                                         QList<ContextPair> recent, AssistantServices::LanguagePair languages,
                                         QStringList userNames, QString aboutYou, QString meetingNotes)
{
    QPointer<ComposerModel> self(this);
    auto racing = TaskSlot::race<ComposedReply>(
        m_services.clock, m_services.timings.composeLimit, ticket,
        [translator = std::move(translator), text, recent = std::move(recent), languages,
         userNames = std::move(userNames), aboutYou = std::move(aboutYou),
         meetingNotes = std::move(meetingNotes)](std::shared_ptr<Cancellation> cancel) {
            return translator.compose(text, recent, languages.source, languages.target, userNames, aboutYou,
                                      meetingNotes, std::move(cancel));
        });
    const auto result = co_await std::move(racing);
    if (!self || !m_task.holds(ticket))
        co_return;
    m_task.finish(ticket);
    if (result) {
        // The languages asked for, whatever the pair is by now.
        setState(ComposerState::ready(*result, text, languages));
        co_return;
    }
    const QString why = result.error().message();
    qCCritical(Log::session).noquote() << QStringLiteral("compose failed: %1").arg(why);
    //: The reply card when the reply could not be composed; the argument is the reason
    setState(ComposerState::failed(tr("Couldn't translate your reply: %1").arg(why), text));
}

} // namespace daloro
