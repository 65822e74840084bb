#include "app/QuitFlow.h"

#include "app/AppModel.h"
#include "app/AppWindowCommands.h"
#include "app/WindowPresentation.h"
#include "core/AppSettings.h"
#include "core/Log.h"
#include "session/SessionController.h"
#include "transcript/MeetingArchive.h"
#include "transcript/TranscriptStore.h"
#include "ui/TranscriptControls.h"
#include "voice/VoiceProfileStore.h"

#include <QTimeZone>

#include <algorithm>

namespace daloro {

QuitFlow::QuitFlow(AppModel &model, Views views, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_views(std::move(views))
    , m_question(std::make_unique<QuitQuestion>())
    , m_stacking(model.subtitles())
{
    connect(m_question.get(), &QuitQuestion::answered, this, &QuitFlow::answered);
    if (!m_views.saveDialogs)
        m_views.saveDialogs = std::make_shared<DesktopSaveDialogs>(
            [self = QPointer<QuitFlow>(this)]() -> QWindow * {
                return self ? self->m_window.data() : nullptr;
            },
            std::make_shared<SaveFolder>(), *m_model.clock(), nullptr, m_views.look);
    // An open question follows what it is about: listening that ends, a save that fails anew.
    const auto follow = [this] {
        if (m_asking)
            m_question->ask(m_model.quitNeedsConfirmation(), unsaved());
    };
    connect(&m_model.session(), &SessionController::stateChanged, this, follow);
    connect(&m_model.session(), &SessionController::unsavedChanged, this, follow);
    connect(&m_model.settings(), &AppSettings::unsavedChanged, this, follow);
    connect(&m_model.voiceProfiles(), &VoiceProfileStore::unsavedChanged, this, follow);
    // An export holds the live meeting as it was: a line said while the question stays is not in it.
    // A translation or a speaker's name that arrives for a line already in it loses nothing, so only
    // a change in the number of lines counts. (The quit path's own stop is part of the answer.)
    connect(&m_model.store(), &TranscriptStore::segmentsChanged, this, [this, follow] {
        const TranscriptStore &store = m_model.store();
        if (m_asking && m_exported.contains(store.meetingId()) &&
            store.segments().size() != m_exportedLiveLines) {
            m_exported.remove(store.meetingId());
            follow();
        }
    });
}

QuitFlow::~QuitFlow()
{
    delete m_window;
}

bool QuitFlow::unexported(const QUuid &id) const
{
    return m_model.archive().isUnsaved(id) && !m_exported.contains(id);
}

bool QuitFlow::meetingLeftUnexported() const
{
    const QList<MeetingHeader> meetings = m_model.archive().meetings();
    return unexported(m_model.store().meetingId()) ||
           std::any_of(meetings.cbegin(), meetings.cend(),
                       [this](const MeetingHeader &header) { return unexported(header.id); });
}

QuitQuestion::Unsaved QuitFlow::unsaved() const
{
    const auto reason = [](const QString &why) {
        return why.isEmpty() ? std::nullopt : std::optional<QString>(why);
    };
    // Meetings every one of which is in a file the person chose are not lost by quitting.
    const bool exported = !m_exported.isEmpty() && !meetingLeftUnexported();
    return {exported ? std::nullopt : m_model.session().unsavedReason(),
            reason(m_model.settings().unsavedReason()), reason(m_model.voiceProfiles().unsavedReason())};
}

void QuitFlow::writeSettingsAndVoicesAgain()
{
    AppSettings &settings = m_model.settings();
    if (!settings.unsavedReason().isEmpty())
        settings.syncFile();
    VoiceProfileStore &voices = m_model.voiceProfiles();
    if (voices.unsaved())
        voices.save();
}

bool QuitFlow::saveAgain()
{
    m_model.session().saveUnsaved();
    writeSettingsAndVoicesAgain();
    return !unsaved().any();
}

void QuitFlow::request()
{
    if (m_quitting)
        return;
    // Settings and voices the disk could not take get one more try first (the quit path writes them
    // again in any case): with room again, there is nothing to ask about them.
    writeSettingsAndVoicesAgain();
    ask();
}

void QuitFlow::ask()
{
    const bool listening = m_model.quitNeedsConfirmation();
    const QuitQuestion::Unsaved lost = unsaved();
    if (!listening && !lost.any()) {
        proceed(false);
        return;
    }
    m_question->ask(listening, lost);
    m_asking = true;
    if (!m_window && m_views.makeQuestion) {
        m_window = m_views.makeQuestion(*m_question);
        if (m_window) {
            centreOnScreen(*m_window);
            m_stacking.keepAbove(*m_window);
        }
    }
    if (m_window)
        present(*m_window);
}

void QuitFlow::closeQuestion()
{
    m_asking = false;
    m_question->setBusy(false);
    // Let go, not closed: a close would be taken for a cancel.
    if (m_window)
        m_window->deleteLater();
    m_window = nullptr;
}

void QuitFlow::answered(QuitQuestion::Answer answer)
{
    if (!m_asking)
        return;
    switch (answer) {
    case QuitQuestion::Answer::Cancel:
        // The program goes on: the meetings change and are saved again, and the next quit asks
        // about them afresh.
        m_exported.clear();
        closeQuestion();
        return;
    case QuitQuestion::Answer::Quit:
        // The session may have stopped meanwhile: quitting still goes through the model's path.
        proceed(false);
        return;
    case QuitQuestion::Answer::TryAgain:
        // Saved now: quit (stopping a session saves once more, and asks again should that fail).
        if (saveAgain())
            proceed(false);
        else
            m_question->ask(m_model.quitNeedsConfirmation(), unsaved());
        return;
    case QuitQuestion::Answer::Export:
        m_export = exportThenQuit();
        return;
    case QuitQuestion::Answer::QuitAnyway:
        proceed(true);
        return;
    }
}

QCoro::Task<void> QuitFlow::exportThenQuit()
{
    QPointer<QuitFlow> self(this);
    MeetingArchive &archive = m_model.archive();
    const TranscriptStore &store = m_model.store();
    // What quitting would lose and was not exported yet: the live meeting first, then the others.
    std::optional<SavedMeeting> selected;
    QUuid exporting = store.meetingId();
    if (!unexported(store.meetingId())) {
        for (const MeetingHeader &header : archive.meetings()) {
            if (unexported(header.id)) {
                selected = archive.loadMeeting(header.id);
                exporting = header.id;
                break;
            }
        }
    }
    // The live meeting's text is taken now, before the dialog: what is said while it is open is
    // not in the file.
    const qsizetype liveLines = store.segments().size();
    const auto format = TranscriptExporter::Format::markdown;
    const ExportedMeeting meeting =
        exportedMeeting(selected, store, m_model.session().currentMeetingSummary(), format,
                        QTimeZone::systemTimeZone(), *m_model.clock());
    m_question->setBusy(true);
    auto saving = saveToFile(m_views.saveDialogs, meeting.text, meeting.start, format, *m_model.clock());
    const SaveOutcome outcome = co_await std::move(saving);
    if (!self)
        co_return;
    m_question->setBusy(false);
    // Not written: the question stays for another answer.
    if (outcome != SaveOutcome::saved || !m_asking)
        co_return;
    if (!selected) {
        // A line said while the dialog was open is not in the file: the meeting is still asked about.
        if (exporting != store.meetingId() || store.segments().size() != liveLines)
            co_return;
        m_exportedLiveLines = liveLines;
    }
    m_exported.insert(exporting);
    // Another meeting would still be lost: the question stays, for it to be exported too (or for
    // another answer).
    if (meetingLeftUnexported())
        co_return;
    // The export keeps the meetings alone: settings or voices still unsaved are asked about on
    // their own, the meetings no longer named.
    const QuitQuestion::Unsaved left = unsaved();
    if (left.any()) {
        m_question->ask(m_model.quitNeedsConfirmation(), left);
        co_return;
    }
    // Settings or voices that fail on the quit path are asked about then.
    proceed(false);
}

void QuitFlow::now()
{
    proceed(true);
}

void QuitFlow::proceed(bool acceptLoss)
{
    if (std::exchange(m_quitting, true))
        return;
    m_acceptLoss = acceptLoss;
    closeQuestion();
    qCInfo(Log::session) << "quitting";
    m_run = run();
}

QCoro::Task<void> QuitFlow::run()
{
    QPointer<QuitFlow> self(this);
    auto preparing = m_model.prepareToQuit();
    co_await std::move(preparing);
    if (!self)
        co_return;
    // The last save failed: what it held would be lost without a word.
    if (!m_acceptLoss && unsaved().any()) {
        qCWarning(Log::session) << "not quitting yet: a meeting, the settings or the saved voices could not "
                                   "be saved";
        m_quitting = false;
        // The quit path has just tried them all: asked without another try.
        ask();
        co_return;
    }
    Q_EMIT finished();
}

} // namespace daloro
