/*
 * Turns the session's state, the live transcript, the settings and the window commands into what
 * the meeting controls show and allow, and passes the user's actions on to them. refreshRules()
 * recomputes the shared m_rules on each change of session, transcript or commands, and getters and
 * actions read that copy, often joined with a check by the commands. The elapsed time runs on a
 * clock callback that schedules itself again and is cancelled by a generation number. An export
 * renders its text first and then saves it in a coroutine, with m_exporting keeping a second one
 * out.
 */
#include "ui/TranscriptControls.h"

#include "core/AppConfig.h"
#include "core/AppSettings.h"
#include "session/SessionController.h"
#include "transcript/TranscriptStore.h"
#include "ui/FormatElapsed.h"
#include "ui/SubtitleLines.h"
#include "ui/SupportMail.h"
#include "ui/WindowCommands.h"

#include <QPointer>

#include <QRegularExpression>
#include <QTimeZone>
#include <utility>

namespace daloro {

namespace {

using Kind = SessionState::Kind;

// Any format other than Markdown comes out as plain text.
TranscriptExporter::Format formatOf(TranscriptControls::ExportFormat format)
{
    return format == TranscriptControls::ExportFormat::Markdown ? TranscriptExporter::Format::markdown
                                                                : TranscriptExporter::Format::plainText;
}

} // namespace

// Works from its arguments alone, so the same state always gives the same rules. A paused meeting
// with lines, for example, is neither resting nor moving: it can be resumed, exported or replaced
// by a new meeting, but its sources and languages stay locked.
ControlRules ControlRules::of(const SessionState &state, bool hasLiveLines, bool showsSavedMeeting)
{
    ControlRules rules;
    const bool resting = state.is(Kind::idle);
    // Starting up or winding down: the start, pause and new-meeting rules are off until the
    // session settles.
    const bool moving = state.is(Kind::preparing) || state.is(Kind::stopping);
    switch (state.kind) {
    case Kind::idle:
        rules.capsule = Capsule::start;
        break;
    case Kind::preparing:
    case Kind::stopping:
        rules.capsule = Capsule::progress;
        break;
    case Kind::listening:
        rules.capsule = Capsule::listening;
        break;
    case Kind::paused:
        rules.capsule = Capsule::paused;
        break;
    }
    rules.canStart = !moving;
    rules.canPause = !moving;
    rules.canStop = state.isRunning();
    rules.sourcesEnabled = resting;
    //: Help of a disabled audio-source toggle while a meeting runs
    const QString stopForSources = TranscriptControls::tr("Stop listening to change the audio sources");
    rules.meetingAudioHelp =
        resting ? TranscriptControls::tr("Capture audio played by other apps (Zoom, Meet, Teams…)")
                : stopForSources;
    rules.micHelp =
        resting ? TranscriptControls::tr("Capture the microphone (in-person meetings)") : stopForSources;
    rules.languagesEnabled = resting;
    rules.languagesHelp =
        resting ? TranscriptControls::tr("The meeting's language and the one it's translated into")
                //: Help of the disabled language menu while a meeting runs
                : TranscriptControls::tr("Stop listening to change the languages");
    // A selected saved meeting can be exported even when the live transcript is empty.
    rules.canExport = showsSavedMeeting || hasLiveLines;
    rules.canStartNewMeeting = hasLiveLines && !moving;
    return rules;
}

// The first non-empty line of the notes without the blanks around it: "\n\n  Weekly sync \nAgenda"
// gives "Weekly sync". Empty when the notes are empty or that line is all blanks.
QString notesTitle(const QString &meetingNotes)
{
    // Every kind of line break ends a line: LF, VT, FF, CR (alone or before LF), NEL, LS, PS.
    static const QRegularExpression breaks(
        QStringLiteral("\\r\\n|[\\n\\x0B\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    // Empty parts are skipped, so the body runs at most once and returns from its first pass.
    for (const QString &line : meetingNotes.split(breaks, Qt::SkipEmptyParts)) {
        // Only the first non-empty line counts, even when it holds nothing but spaces.
        qsizetype from = 0;
        qsizetype to = line.size();
        // A tab is a control character to Unicode, not a space separator, so it needs its own
        // test; the category covers the others, the no-break space included.
        const auto blank = [](QChar c) {
            return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
        };
        // On a line of blanks only, `from` climbs to `to`, the second loop has nothing left to do
        // and the result is empty.
        while (from < to && blank(line[from]))
            ++from;
        while (to > from && blank(line[to - 1]))
            --to;
        return line.mid(from, to - from);
    }
    return {};
}

// Session, settings, store and commands are kept as references and must outlive this object; the
// dialogs and the clock are shared. The clock must not be null, as the constructor already uses
// it.
TranscriptControls::TranscriptControls(SessionController &session, AppSettings &settings,
                                       TranscriptStore &store, WindowCommands &commands,
                                       std::shared_ptr<SaveDialogs> dialogs, std::shared_ptr<Clock> clock,
                                       QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_settings(settings)
    , m_store(store)
    , m_commands(commands)
    , m_dialogs(std::move(dialogs))
    , m_clock(std::move(clock))
{
    connect(&session, &SessionController::stateChanged, this, &TranscriptControls::refreshRules);
    connect(&store, &TranscriptStore::segmentsChanged, this, &TranscriptControls::refreshRules);
    connect(&commands, &WindowCommands::changed, this, &TranscriptControls::refreshRules);
    connect(&commands, &WindowCommands::changed, this, &TranscriptControls::commandsChanged);
    connect(&settings, &AppSettings::captureMeetingChanged, this, &TranscriptControls::capturesChanged);
    connect(&settings, &AppSettings::captureMicChanged, this, &TranscriptControls::capturesChanged);
    connect(&settings, &AppSettings::meetingNotesChanged, this, &TranscriptControls::notesTitleChanged);
    // Fills the rules before anyone reads them, and starts the ticking if a meeting is already
    // running.
    refreshRules();
}

TranscriptControls::~TranscriptControls() = default;

// The one place that writes m_rules and starts or stops the ticking. It announces the rules each
// time, whether or not they differ from the last ones.
void TranscriptControls::refreshRules()
{
    const SessionState &state = m_session.state();
    m_rules =
        ControlRules::of(state, !m_store.segments().isEmpty(), m_commands.selectedSavedMeeting().has_value());
    // The time ticks only while a meeting runs; the first tick shows at once.
    if (state.isRunning()) {
        // exchange() gives the former value, so only the change from resting to running starts a
        // chain of ticks; further signals during the meeting, such as new transcript lines, don't
        // add a second one.
        if (!std::exchange(m_ticking, true))
            scheduleTick();
    } else if (std::exchange(m_ticking, false)) {
        // The callback still waiting holds the old number and will do nothing when it comes.
        ++m_tickGeneration;
    }
    // Also when nothing runs, so that the text doesn't stay at the last tick's value.
    refreshElapsed();
    Q_EMIT rulesChanged();
    // canToggleListening() and canStop() join the commands' answer with m_rules, so they can
    // change when only the rules did.
    Q_EMIT commandsChanged();
}

void TranscriptControls::refreshElapsed()
{
    const QString text = formatElapsed(m_session.listenedDuration(m_clock->wallTime()));
    // A signal goes out only when the shown text differs, however often this is called.
    if (text == m_elapsedText)
        return;
    m_elapsedText = text;
    Q_EMIT elapsedTextChanged();
}

// Asks for one callback, kTick from now, which then asks for the next. Each request takes a new
// number, so at most the latest one is live: if a tick waits with 5 and the meeting stops, the
// counter goes to 6 and the tick returns early; a new start takes 7.
void TranscriptControls::scheduleTick()
{
    const quint64 generation = ++m_tickGeneration;
    m_clock->callAt(m_clock->now() + kTick, this, [this, generation] {
        if (generation != m_tickGeneration)
            return;
        refreshElapsed();
        scheduleTick();
    });
}

TranscriptControls::Capsule TranscriptControls::capsule() const
{
    switch (m_rules.capsule) {
    case ControlRules::Capsule::start:
        return Capsule::Start;
    case ControlRules::Capsule::progress:
        return Capsule::Progress;
    case ControlRules::Capsule::listening:
        return Capsule::Listening;
    case ControlRules::Capsule::paused:
        return Capsule::Paused;
    }
    // Reached only by a value outside the enumerators.
    return Capsule::Start;
}

QString TranscriptControls::progressText() const
{
    return sessionStatusText(m_session.state(), false);
}

QString TranscriptControls::listenTitle() const
{
    return m_commands.listeningButtonTitle();
}

QString TranscriptControls::listenHelp() const
{
    return m_commands.listeningButtonHelp();
}

QString TranscriptControls::listeningMenuTitle() const
{
    return m_commands.listeningMenuTitle();
}

// The rules add their own condition to that of the commands: no toggling while the session is
// preparing or stopping.
bool TranscriptControls::canToggleListening() const
{
    return m_commands.canToggleListening() && m_rules.canStart;
}

bool TranscriptControls::canStop() const
{
    return m_commands.canStopListening() && m_rules.canStop;
}

bool TranscriptControls::canCatchUp() const
{
    return m_commands.canCatchUp();
}

bool TranscriptControls::canSummarize() const
{
    return m_commands.canSummarize();
}

bool TranscriptControls::subtitlesVisible() const
{
    return m_commands.subtitlesVisible();
}

QString TranscriptControls::subtitlesMenuTitle() const
{
    return subtitlesVisible() ? tr("Hide Subtitles") : tr("Show Subtitles");
}

bool TranscriptControls::signedIn() const
{
    return m_commands.signedIn();
}

bool TranscriptControls::checksForUpdates() const
{
    return m_commands.checksForUpdates();
}

bool TranscriptControls::captureMeeting() const
{
    return m_settings.captureMeeting();
}

bool TranscriptControls::captureMic() const
{
    return m_settings.captureMic();
}

// Dropped without a word unless the session is idle. When it is stored, capturesChanged comes from
// the settings' own signal, not from here.
void TranscriptControls::setCaptureMeeting(bool on)
{
    if (m_rules.sourcesEnabled)
        m_settings.setCaptureMeeting(on);
}

void TranscriptControls::setCaptureMic(bool on)
{
    if (m_rules.sourcesEnabled)
        m_settings.setCaptureMic(on);
}

QString TranscriptControls::notesTitle() const
{
    // Needs the namespace: inside the class the plain name finds this member, which takes no
    // argument.
    return daloro::notesTitle(m_settings.meetingNotes());
}

QString TranscriptControls::brandTooltip() const
{
    const QString title = notesTitle();
    return title.isEmpty() ? productName() : title;
}

QString TranscriptControls::versionText() const
{
    const auto known = [](const QString &value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    //: The About box, under the product's name; arguments: the version, the build
    return tr("Version %1 (%2)").arg(known(m_version), known(m_build));
}

// Asks again at the moment of the call, since the state may have moved on after the control was
// drawn.
void TranscriptControls::toggleListening()
{
    if (canToggleListening())
        m_commands.toggleListening();
}

void TranscriptControls::stop()
{
    if (!canStop())
        return;
    // The panel goes at once; the session stops in its own time and the state redraws the controls.
    m_commands.hideSubtitles();
    m_commands.stopListening();
}

void TranscriptControls::toggleSubtitles()
{
    if (m_commands.subtitlesVisible())
        m_commands.hideSubtitles();
    else
        m_commands.showSubtitles();
}

void TranscriptControls::toggleCatchUp()
{
    if (canCatchUp())
        m_commands.toggleCatchUp();
}

void TranscriptControls::summarize()
{
    if (canSummarize())
        m_commands.summarize();
}

void TranscriptControls::signInOrOut()
{
    if (m_commands.signedIn())
        m_commands.signOut();
    else
        m_commands.requestSignIn();
}

void TranscriptControls::quit()
{
    m_commands.quit();
}

void TranscriptControls::openHistory()
{
    m_commands.openWindow(QStringLiteral("history"));
}

void TranscriptControls::openSettings()
{
    m_commands.openWindow(QStringLiteral("settings"));
}

void TranscriptControls::checkForUpdates()
{
    if (m_commands.checksForUpdates())
        m_commands.checkForUpdates();
}

void TranscriptControls::openHelp()
{
    m_commands.openUrl(AppConfig::websiteUrl());
}

// The system name is read anew on each call; a version or build not yet set appears as "?".
void TranscriptControls::contactSupport()
{
    m_commands.openUrl(supportMailUrl(AppConfig::supportAddress(), m_version, m_build, prettySystemName()));
}

void TranscriptControls::openPrivacyPolicy()
{
    m_commands.openUrl(AppConfig::privacyUrl());
}

void TranscriptControls::openTerms()
{
    m_commands.openUrl(AppConfig::termsUrl());
}

// Until this is called both values are empty, and versionText() shows "?" for each.
void TranscriptControls::setVersion(const QString &version, const QString &build)
{
    m_version = version;
    m_build = build;
    Q_EMIT versionTextChanged();
}

QString TranscriptControls::exportTitle(ExportFormat format) const
{
    //: Meeting menu item; the argument is a file format ("Markdown", "Plain Text")
    return tr("Export as %1…").arg(TranscriptExporter::title(formatOf(format)));
}

// Starts an export and returns without waiting for the save; ignored while another is under way or
// when nothing can be exported.
void TranscriptControls::exportShown(ExportFormat format)
{
    if (m_exporting || !m_rules.canExport)
        return;
    // The wrapper drops the outcome, so that m_exports holds a task without a result. The inner
    // task is a parameter, not a capture: parameters live in the coroutine's frame, while captures
    // would go with the temporary lambda. QCoro tasks start at once, so m_exporting is set before
    // a second call can get past the check above.
    m_exports.add([](QCoro::Task<SaveOutcome> saving) -> QCoro::Task<> {
        co_await std::move(saving);
    }(exportShownTask(formatOf(format))));
}

QCoro::Task<SaveOutcome> TranscriptControls::exportShownTask(TranscriptExporter::Format format)
{
    // The controls may be destroyed while the save is awaited; this pointer then turns null, and
    // no member may be touched after the wait without checking it.
    QPointer<TranscriptControls> self(this);
    // The text is rendered before the dialog opens: the file holds the meeting as it was asked for.
    const ExportedMeeting meeting =
        exportedMeeting(m_commands.selectedSavedMeeting(), m_store, m_session.currentMeetingSummary(), format,
                        QTimeZone::systemTimeZone(), *m_clock);
    m_exporting = true;
    Q_EMIT exportingChanged();
    auto saving = saveToFile(m_dialogs, meeting.text, meeting.start, format, *m_clock);
    const SaveOutcome outcome = co_await std::move(saving);
    // Cleared whatever the outcome, so a cancelled or failed save doesn't block the next export.
    if (self) {
        m_exporting = false;
        Q_EMIT exportingChanged();
    }
    co_return outcome;
}

// Renders the selected saved meeting if there is one, otherwise the live transcript, and returns
// the text with the meeting's start, which exportShownTask() passes on to the save.
ExportedMeeting exportedMeeting(const std::optional<SavedMeeting> &selected, const TranscriptStore &store,
                                const std::optional<MeetingSummary> &liveSummary,
                                TranscriptExporter::Format format, const QTimeZone &timeZone,
                                const Clock &clock)
{
    if (selected) {
        // Kept in a local because both its segments and its speaker names go into the rendering.
        const SavedMeeting::Rebuilt rebuilt = selected->segments();
        return {TranscriptExporter::render(rebuilt.segments, selected->start, selected->end, format, timeZone,
                                           rebuilt.speakerName, selected->summary, clock),
                selected->start};
    }
    // A speaker without a name in the store is shown by the label of the line's audio source.
    const auto name = [&store](const Segment &line) {
        return store.speakerName(line.source, line.speaker, line.run).value_or(label(line.source));
    };
    const std::optional<QDateTime> start = store.sessionStart();
    // A session without an end yet is given the present time as its end; the start may still be
    // missing and is passed on that way.
    const std::optional<QDateTime> end = store.sessionEnd() ? store.sessionEnd() : clock.wallTime();
    return {
        TranscriptExporter::render(store.segments(), start, end, format, timeZone, name, liveSummary, clock),
        start};
}

} // namespace daloro
