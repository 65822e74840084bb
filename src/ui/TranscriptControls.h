#pragma once

#include "core/Clock.h"
#include "core/TaskSet.h"
#include "session/SessionState.h"
#include "transcript/SavedMeeting.h"
#include "transcript/TranscriptExporter.h"
#include "ui/SaveToFile.h"
#include "ui/Shortcuts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace daloro {

class AppSettings;
class SessionController;
class TranscriptStore;
class WindowCommands;

// Which of the session controls show, which apply and what their help says, by the session's
// state and what the window shows; apart from any window so that tests can read it as a table.
struct ControlRules
{
    // The session capsule: the Start button, a progress pill, or the running meeting's pill with
    // pause (or resume) and stop.
    enum class Capsule { start, progress, listening, paused };

    Capsule capsule = Capsule::start;
    bool canStart = false;
    bool canPause = false;
    bool canStop = false;
    // The audio sources and the languages can change only while nothing runs.
    bool sourcesEnabled = false;
    QString meetingAudioHelp;
    QString micHelp;
    bool languagesEnabled = false;
    QString languagesHelp;
    // "Export as …": something to export (a saved meeting shown, or live lines).
    bool canExport = false;
    // "New Meeting": live lines, and the session resting, listening or paused.
    bool canStartNewMeeting = false;

    [[nodiscard]] static ControlRules of(const SessionState &state, bool hasLiveLines,
                                         bool showsSavedMeeting);
};

// The first line of the meeting notes with its spaces trimmed, as the toolbar's brand shows it;
// empty when the first non-empty line holds only spaces, or there is none.
[[nodiscard]] QString notesTitle(const QString &meetingNotes);

// The transcript window's toolbar and menu bar over the session, the settings, the live transcript
// and the application's commands: the session capsule with the elapsed time, the audio-source
// toggles, the subtitles button, the meeting menu (export, history, new meeting), the language
// menu's enablement, and the menus' titles. The time ticks once a second only while a meeting runs
// (listening or paused), and only its text changes.
//
// Main thread. Everything it is given outlives it.
class TranscriptControls : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the transcript window's owner")
    Q_PROPERTY(daloro::TranscriptControls::Capsule capsule READ capsule NOTIFY rulesChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY rulesChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY rulesChanged)
    Q_PROPERTY(QString listenTitle READ listenTitle NOTIFY commandsChanged)
    Q_PROPERTY(QString listenHelp READ listenHelp NOTIFY commandsChanged)
    Q_PROPERTY(QString listeningMenuTitle READ listeningMenuTitle NOTIFY commandsChanged)
    Q_PROPERTY(bool canToggleListening READ canToggleListening NOTIFY commandsChanged)
    Q_PROPERTY(bool canStop READ canStop NOTIFY commandsChanged)
    Q_PROPERTY(bool canCatchUp READ canCatchUp NOTIFY commandsChanged)
    Q_PROPERTY(bool canSummarize READ canSummarize NOTIFY commandsChanged)
    Q_PROPERTY(bool subtitlesVisible READ subtitlesVisible NOTIFY commandsChanged)
    Q_PROPERTY(QString subtitlesMenuTitle READ subtitlesMenuTitle NOTIFY commandsChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY commandsChanged)
    Q_PROPERTY(bool checksForUpdates READ checksForUpdates NOTIFY commandsChanged)
    Q_PROPERTY(bool sourcesEnabled READ sourcesEnabled NOTIFY rulesChanged)
    Q_PROPERTY(QString meetingAudioHelp READ meetingAudioHelp NOTIFY rulesChanged)
    Q_PROPERTY(QString micHelp READ micHelp NOTIFY rulesChanged)
    Q_PROPERTY(bool captureMeeting READ captureMeeting WRITE setCaptureMeeting NOTIFY capturesChanged)
    Q_PROPERTY(bool captureMic READ captureMic WRITE setCaptureMic NOTIFY capturesChanged)
    Q_PROPERTY(bool languagesEnabled READ languagesEnabled NOTIFY rulesChanged)
    Q_PROPERTY(QString languagesHelp READ languagesHelp NOTIFY rulesChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY rulesChanged)
    Q_PROPERTY(bool canStartNewMeeting READ canStartNewMeeting NOTIFY rulesChanged)
    Q_PROPERTY(QString notesTitle READ notesTitle NOTIFY notesTitleChanged)
    // The product's name, never translated, and the brand's tooltip: the notes' title, else the name.
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString brandTooltip READ brandTooltip NOTIFY notesTitleChanged)
    // "About Tovi?" under the product's name: "Version 1.4.0 (a1b2c3d)", "?" for either when unknown.
    Q_PROPERTY(QString versionText READ versionText NOTIFY versionTextChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    // The shortcuts of "Meeting History" and "Settings…" as an Action takes them ("Ctrl+Y"), from
    // the one place that names them.
    Q_PROPERTY(QString historyShortcut READ historyShortcut CONSTANT)
    Q_PROPERTY(QString settingsShortcut READ settingsShortcut CONSTANT)

public:
    enum class Capsule { Start, Progress, Listening, Paused };
    Q_ENUM(Capsule)
    // The export formats, in the menu's order.
    enum class ExportFormat { Markdown, PlainText };
    Q_ENUM(ExportFormat)

    // How often the elapsed time is redrawn while a meeting runs.
    static constexpr std::chrono::milliseconds kTick{1000};

    TranscriptControls(SessionController &session, AppSettings &settings, TranscriptStore &store,
                       WindowCommands &commands, std::shared_ptr<SaveDialogs> dialogs,
                       std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~TranscriptControls() override;

    [[nodiscard]] const ControlRules &rules() const { return m_rules; }
    [[nodiscard]] Capsule capsule() const;
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] const QString &elapsedText() const { return m_elapsedText; }
    [[nodiscard]] bool ticking() const { return m_ticking; }
    [[nodiscard]] QString listenTitle() const;
    [[nodiscard]] QString listenHelp() const;
    [[nodiscard]] QString listeningMenuTitle() const;
    [[nodiscard]] bool canToggleListening() const;
    [[nodiscard]] bool canStop() const;
    [[nodiscard]] bool canCatchUp() const;
    [[nodiscard]] bool canSummarize() const;
    [[nodiscard]] bool subtitlesVisible() const;
    [[nodiscard]] QString subtitlesMenuTitle() const;
    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] bool checksForUpdates() const;
    [[nodiscard]] bool sourcesEnabled() const { return m_rules.sourcesEnabled; }
    [[nodiscard]] const QString &meetingAudioHelp() const { return m_rules.meetingAudioHelp; }
    [[nodiscard]] const QString &micHelp() const { return m_rules.micHelp; }
    [[nodiscard]] bool captureMeeting() const;
    [[nodiscard]] bool captureMic() const;
    void setCaptureMeeting(bool on);
    void setCaptureMic(bool on);
    [[nodiscard]] bool languagesEnabled() const { return m_rules.languagesEnabled; }
    [[nodiscard]] const QString &languagesHelp() const { return m_rules.languagesHelp; }
    [[nodiscard]] bool canExport() const { return m_rules.canExport; }
    [[nodiscard]] bool canStartNewMeeting() const { return m_rules.canStartNewMeeting; }
    [[nodiscard]] QString notesTitle() const;
    [[nodiscard]] static QString productName() { return QStringLiteral("Tovi?"); }
    [[nodiscard]] QString brandTooltip() const;
    [[nodiscard]] QString versionText() const;
    [[nodiscard]] bool exporting() const { return m_exporting; }
    [[nodiscard]] static QString historyShortcut()
    {
        return Shortcuts::meetingHistory().toString(QKeySequence::PortableText);
    }
    [[nodiscard]] static QString settingsShortcut()
    {
        return Shortcuts::settings().toString(QKeySequence::PortableText);
    }

    // The menus' and the toolbar's commands.
    Q_INVOKABLE void toggleListening();
    // Hides the subtitles first, then starts stopping without waiting for it.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void toggleSubtitles();
    Q_INVOKABLE void toggleCatchUp();
    Q_INVOKABLE void summarize();
    Q_INVOKABLE void signInOrOut();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void openHistory();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void contactSupport();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTerms();
    // "Export as %1…" with the format's title.
    Q_INVOKABLE QString exportTitle(daloro::TranscriptControls::ExportFormat format) const;
    // Exports the meeting the window shows: the selected saved meeting, else the live one (every
    // line, whatever the filter shows). Nothing while an export's dialog is up.
    Q_INVOKABLE void exportShown(daloro::TranscriptControls::ExportFormat format);
    // The same, for tests: finishes once the file is written, refused or the dialog cancelled.
    QCoro::Task<SaveOutcome> exportShownTask(TranscriptExporter::Format format);

    // The program's version and build, for the support mail ("?" for either when unknown).
    void setVersion(const QString &version, const QString &build);

Q_SIGNALS:
    void rulesChanged();
    void commandsChanged();
    void elapsedTextChanged();
    void capturesChanged();
    void notesTitleChanged();
    void exportingChanged();
    void versionTextChanged();

private:
    void refreshRules();
    void refreshElapsed();
    // Sets the next tick on the clock; a tick of an earlier generation (stopped since) does nothing.
    void scheduleTick();

    SessionController &m_session;
    AppSettings &m_settings;
    TranscriptStore &m_store;
    WindowCommands &m_commands;
    std::shared_ptr<SaveDialogs> m_dialogs;
    std::shared_ptr<Clock> m_clock;
    ControlRules m_rules;
    QString m_elapsedText;
    bool m_ticking = false;
    quint64 m_tickGeneration = 0;
    bool m_exporting = false;
    TaskSet m_exports;
    QString m_version;
    QString m_build;
};

// What an export of the meeting shown holds: the rendered document and the start that names its
// file. A selected saved meeting is exported from its own lines, names, times and summary; else
// the live meeting: every line of the store, named as the store names them (the source's label
// for a line without a speaker), ending now while it has no end, with its current summary.
struct ExportedMeeting
{
    QString text;
    std::optional<QDateTime> start;
};
[[nodiscard]] ExportedMeeting exportedMeeting(const std::optional<SavedMeeting> &selected,
                                              const TranscriptStore &store,
                                              const std::optional<MeetingSummary> &liveSummary,
                                              TranscriptExporter::Format format, const QTimeZone &timeZone,
                                              const Clock &clock);

} // namespace daloro
