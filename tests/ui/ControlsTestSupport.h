/*
 * Sets up the transcript window's controls over the session fixture, with the application's
 * commands and the save dialogs replaced by objects that record what they were asked. ControlsTest
 * builds TranscriptControls on the session's controller, settings and transcript;
 * ControlsWindowTest adds the status, language and reply box models and hands them all to a QML
 * window as its required properties. A test acts on the window or a model and then reads the
 * result from the recorders' lists and fields. Teardown runs from the window inwards, because each
 * layer was built on references or pointers to the one beneath.
 */
#pragma once

#include "ReplyCardSupport.h"
#include "ViewTestSupport.h"
#include "assistant/ReadAloud.h"
#include "session/ComposerModel.h"
#include "session/SessionTestSupport.h"
#include "ui/LanguageMenuModel.h"
#include "ui/ReplyBoxModel.h"
#include "ui/SaveToFile.h"
#include "ui/StatusBarModel.h"
#include "ui/TranscriptControls.h"
#include "ui/WindowCommands.h"

#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace daloro::test {

// The application's commands as plain fields, with a record of what was asked.
class FakeCommands final : public WindowCommands
{
public:
    bool signedIn() const override { return signedInValue; }
    QString listeningButtonTitle() const override { return QStringLiteral("Start"); }
    QString listeningButtonHelp() const override { return listenHelp; }
    QString listeningMenuTitle() const override { return QStringLiteral("Start Listening"); }
    bool canToggleListening() const override { return true; }
    bool canStopListening() const override { return true; }
    bool canCatchUp() const override { return false; }
    bool canSummarize() const override { return false; }
    bool subtitlesVisible() const override { return visible; }
    std::optional<SavedMeeting> selectedSavedMeeting() const override { return selected; }
    bool checksForUpdates() const override { return feed; }

    void toggleListening() override { asked.append(QStringLiteral("toggle")); }
    void stopListening() override
    {
        // Records the subtitles' state at the moment of the call, so a test can tell the order of
        // hiding and stopping: hidden first, the entry reads "stop, subtitles down".
        asked.append(QStringLiteral("stop, subtitles ") + (visible ? "up" : "down"));
    }
    // Showing and hiding change the state and leave no entry in asked; tests check visible
    // instead.
    void showSubtitles() override { setVisible(true); }
    void hideSubtitles() override { setVisible(false); }
    void toggleCatchUp() override { asked.append(QStringLiteral("catch up")); }
    void summarize() override { asked.append(QStringLiteral("summarize")); }
    void requestSignIn() override { asked.append(QStringLiteral("sign in")); }
    void signOut() override { asked.append(QStringLiteral("sign out")); }
    void quit() override { asked.append(QStringLiteral("quit")); }
    void openWindow(const QString &id) override { asked.append(QStringLiteral("open ") + id); }
    void checkForUpdates() override { asked.append(QStringLiteral("updates")); }
    // Keeps the scheme alone, so a mail link is recorded as "mailto" and its address and query are
    // not available to the test.
    void openUrl(const QUrl &url) override { asked.append(url.scheme()); }

    // Emits changed() on each call, even when the value stays the same. Writing a field directly
    // emits nothing, so a test that sets, say, feed while the window is up has to emit changed()
    // itself for the window to follow.
    void setVisible(bool on)
    {
        visible = on;
        Q_EMIT changed();
    }

    bool signedInValue = true;
    QString listenHelp = QStringLiteral("help");
    bool visible = true;
    bool feed = false;
    std::optional<SavedMeeting> selected;
    QStringList asked;
};

// Answers the save dialog with a path and keeps what it was asked.
class PathDialogs final : public SaveDialogs
{
public:
    // Takes the request by value, so the coroutine owns its copy. It never suspends and reads
    // answer when called, so a test must set answer before it triggers the save.
    QCoro::Task<std::optional<QString>> chooseFile(SaveRequest request) override
    {
        asked.append(request);
        co_return answer;
    }
    QCoro::Task<void> showFailure(QString text, QString) override
    {
        // Only the first text is kept; the second argument is dropped and cannot be checked.
        failures.append(text);
        co_return;
    }
    // Unset by default, so the save gets no path until a test supplies one.
    std::optional<QString> answer;
    QList<SaveRequest> asked;
    QStringList failures;
};

class ControlsTest : public SessionTest
{
protected:
    void SetUp() override
    {
        // Must come first: the controller and the settings are dereferenced on the next line.
        SessionTest::SetUp();
        controls = std::make_unique<TranscriptControls>(*controller, *appSettings, transcript, commands,
                                                        dialogs, clock);
    }
    void TearDown() override
    {
        // The controls were built on a reference to the controller, so they go before it.
        controls.reset();
        controller.reset();
        // Runs the events that the two leave queued while the base fixture's objects still exist.
        // Handling one event may queue another, hence several passes; the fixed number keeps the
        // teardown finite.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        SessionTest::TearDown();
    }

    // Puts a finished line straight into the transcript, with no session running or service asked.
    // The refined translation is the text with a prefix: "Hello" becomes "[es] Hello".
    void addLine(const QString &text)
    {
        Segment s;
        s.id = QUuid::createUuid();
        s.speaker = QStringLiteral("1");
        s.run = transcript.run();
        s.original = text;
        s.timestamp = clock->wallTime();
        s.refinedTranslation = QStringLiteral("[es] ") + text;
        s.status = SegmentStatus::refined();
        transcript.append(s);
    }

    // A file that cannot be opened and an empty file both give an empty string, so an empty result
    // does not prove that the file was written.
    QString read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    FakeCommands commands;
    std::shared_ptr<PathDialogs> dialogs = std::make_shared<PathDialogs>();
    std::unique_ptr<TranscriptControls> controls;
};

// The transcript window's controls in a window of their own: the toolbar atop, the language menu,
// the reply box and the status bar under it.
inline const char *const kControlsWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Daloro.Controls
import Daloro.Ui

ApplicationWindow {
    id: window
    required property TranscriptControls controls
    required property StatusBarModel status
    required property LanguageMenuModel languages
    required property ReplyBoxModel box
    property alias compact: toolbar.compact
    width: 1000
    height: 640
    color: Theme.windowBackground
    menuBar: TranscriptMenuBar { actions: shared; controls: window.controls }
    ControlActions { id: shared; controls: window.controls }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SessionToolbar {
            id: toolbar
            objectName: "toolbar"
            controls: window.controls
            actions: shared
            Layout.fillWidth: true
        }
        LanguageMenu {
            model: window.languages
            enabled: window.controls.languagesEnabled
            help: window.controls.languagesHelp
            Layout.leftMargin: 20
        }
        Item { Layout.fillHeight: true }
        ReplyComposer { objectName: "composer"; box: window.box; Layout.fillWidth: true }
        StatusBar { status: window.status; controls: window.controls; Layout.fillWidth: true }
    }
}
)";

// Shows the controls in a real window, so tests can click, type and read what is drawn. A derived
// fixture that wants Read Aloud sets readsAloud before calling this SetUp.
class ControlsWindowTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        status = std::make_unique<StatusBarModel>(*controller, *store, model.get());
        languages = std::make_unique<LanguageMenuModel>(*appSettings);
        // Without the flag readAloud stays null, and the reply box is given that null pointer.
        if (readsAloud)
            readAloud = std::make_unique<ReadAloud>([] { return std::make_unique<EndlessSpeech>(); });
        box = std::make_unique<ReplyBoxModel>(*controller->composer(), *appSettings, readAloud.get(), clock,
                                              [this](const QString &text) { copied.append(text); });
        QQmlComponent component(&views.engine);
        // The QML comes from the string, not from this address, which serves as the base for
        // relative names and appears in error messages.
        component.setData(kControlsWindow, QUrl(QStringLiteral("qrc:/test/ControlsWindow.qml")));
        // Required properties must have their values at creation; setting them afterwards would be
        // too late and the component would fail to create.
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("controls"), QVariant::fromValue(controls.get())},
             {QStringLiteral("status"), QVariant::fromValue(status.get())},
             {QStringLiteral("languages"), QVariant::fromValue(languages.get())},
             {QStringLiteral("box"), QVariant::fromValue(box.get())}});
        // A fatal failure here makes GoogleTest skip the test's body but still run TearDown, where
        // resetting the pointers that were never filled does nothing.
        ASSERT_TRUE(made) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(made));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window's bindings read the models, so it goes first. The box follows, ahead of the
        // ReadAloud whose raw pointer it was given, and the base teardown then removes the
        // controls and the controller that the status model was built on.
        window.reset();
        box.reset();
        readAloud.reset();
        languages.reset();
        status.reset();
        ControlsTest::TearDown();
    }

    QQuickItem *field() { return item(*window, QStringLiteral("composerField")); }

    // The next composed reply: in Chinese, each tone with its reading (pinyin) and its meaning.
    void scriptChineseReply()
    {
        backend.script(QStringLiteral("/v1/compose"), emu::BackendEmulator::data(chineseComposedReply()));
    }

    // Types into the reply box's field as a person would.
    void type(const QString &text)
    {
        // Key events go to the item with focus, so the field takes it first. Text already in the
        // field stays, and typing twice adds to it.
        field()->forceActiveFocus();
        // A character outside Latin-1 becomes 0 here, so such text has to be set as the field's
        // property or sent as an input method event.
        for (QChar c : text)
            QTest::keyClick(window.get(), c.toLatin1());
    }

    // Set before SetUp: the reply box reads aloud (with speech that lasts until it is stopped).
    bool readsAloud = false;
    // Owns the QML engine that creates the window. Members are destroyed in reverse order, so the
    // engine, declared before the models and the window, outlives them.
    ViewHarness views;
    std::unique_ptr<StatusBarModel> status;
    std::unique_ptr<LanguageMenuModel> languages;
    std::unique_ptr<ReadAloud> readAloud;
    std::unique_ptr<ReplyBoxModel> box;
    WindowPtr window;
    // Collects, in order, the texts that the reply box hands to its copy callback, so tests need
    // not read the system's clipboard.
    QStringList copied;
};

} // namespace daloro::test
