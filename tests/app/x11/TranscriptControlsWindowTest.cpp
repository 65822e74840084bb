#include "app/AppModelTestSupport.h"
#include "app/WindowRouter.h"
#include "app/x11/SaveDialogSupport.h"
#include "support/LogCapture.h"
#include "transcript/SavedMeeting.h"
#include "ui/Appearance.h"
#include "ui/HistoryModel.h"
#include "ui/ReplyBoxModel.h"
#include "ui/ReplyCardSupport.h"
#include "ui/SetupSheetPresenter.h"
#include "ui/TranscriptViewModel.h"
#include "ui/ViewTestSupport.h"
#include "ui/x11/KeyboardWalk.h"
#include "ui/x11/Shots.h"
#include "ui/x11/X11Support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <string_view>

namespace daloro::test {
namespace {

// The transcript window as the router opens it over the application model (the local auth service
// and backend, fake engines), with its menu bar, toolbar, language menu, reply box and status bar,
// on scripts/test's X server with its window manager. Input goes through the window as a person's
// would: mouse clicks at the controls and key presses to the window.
class TranscriptControlsWindow : public AppModelTest
{
protected:
    void SetUp() override
    {
        AppModelTest::SetUp();
        daloro::prepareEngine(engine, appearance);
        // An account with its profile saved: no first-run sheet covers the window.
        saveProfile();
    }
    void TearDown() override
    {
        router.reset();
        closeModel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppModelTest::TearDown();
    }

    // A start of the program while signed in, capturing the meeting audio only; the transcript
    // window is up and in front.
    void launch(bool updateFeed = false)
    {
        openModel();
        if (!model->auth().state().isSignedIn())
            signIn(kAnn);
        model->settings().setCompletedSetup(2);
        model->settings().setRecognizeVoices(false);
        model->settings().setCaptureMeeting(true);
        model->settings().setCaptureMic(false);
        AppWindowCommands::Links links;
        links.quit = [this] { ++quits; };
        links.checkForUpdates = [this] { ++updateChecks; };
        links.checksForUpdates = updateFeed;
        links.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        router = std::make_unique<WindowRouter>(*model, engine, std::move(links), QStringLiteral("b42"));
        router->start();
        ASSERT_TRUE(router->transcriptWindow());
        ASSERT_TRUE(waitUntil([&] { return !view().setupSheet()->shown(); }));
        window().requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window().isExposed() && window().isActive(); }));
    }

    QQuickWindow &window() { return *router->transcriptWindow(); }
    TranscriptViewModel &view() { return *window().property("view").value<TranscriptViewModel *>(); }

    // Every item of the window's scene (the menu bar and open popups included), depth first.
    QList<QQuickItem *> everything()
    {
        QList<QQuickItem *> all;
        QList<QQuickItem *> stack{window().contentItem()};
        while (!stack.isEmpty()) {
            QQuickItem *next = stack.takeLast();
            all.append(next);
            stack.append(next->childItems());
        }
        return all;
    }
    // The named item, shown or not; none when there is no such item.
    QQuickItem *find(const QString &name)
    {
        const auto all = items(window(), name, false);
        return all.isEmpty() ? nullptr : all.first();
    }
    // Whether an item of that name is on screen (it and every parent visible).
    bool shows(const QString &name) { return !items(window(), name, true).isEmpty(); }
    QString text(const QString &name)
    {
        QQuickItem *found = find(name);
        return found ? found->property("text").toString() : QString();
    }

    // A left click in the middle of the named control, through the window.
    void press(const QString &name)
    {
        QQuickItem *control = nullptr;
        for (QQuickItem *candidate : items(window(), name, true))
            control = candidate;
        ASSERT_TRUE(control) << name.toStdString();
        ASSERT_TRUE(control->isEnabled()) << name.toStdString();
        press(control);
    }
    void press(QQuickItem *control)
    {
        const QPointF centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
        QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // The shown item of this class with this text, once there is one.
    QQuickItem *shownWithText(const char *className, const QString &wanted)
    {
        QQuickItem *found = nullptr;
        const bool seen = waitUntil([&] {
            for (QQuickItem *candidate : everything())
                if (candidate->inherits(className) && candidate->property("text").toString() == wanted &&
                    candidate->isVisible() && candidate->height() > 0)
                    found = candidate;
            return found != nullptr;
        });
        return seen ? found : nullptr;
    }
    // Closes another window once the window manager has put it in front, then gives the keyboard
    // back to this one. A window closed before the window manager has handled its coming up can be
    // handed the focus after this one took it back, and the next keys would go to a hidden window.
    void closeAndComeBack(QWindow &other)
    {
        ASSERT_TRUE(waitUntil([&] { return other.isActive(); })) << "the other window in front";
        other.close();
        window().requestActivate();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &window(); }));
    }
    // Opens a menu of the menu bar by a click on its title.
    void openMenu(const QString &title)
    {
        QQuickItem *barItem = shownWithText("QQuickMenuBarItem", title);
        ASSERT_TRUE(barItem) << title.toStdString();
        press(barItem);
    }
    // Opens a menu of the menu bar, then clicks its item with this text.
    void pick(const QString &menuTitle, const QString &itemText)
    {
        openMenu(menuTitle);
        QQuickItem *entry = shownWithText("QQuickMenuItem", itemText);
        ASSERT_TRUE(entry) << itemText.toStdString();
        press(entry);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&window(), k, modifiers);
    }

    // What a key does on a stop of the keyboard's walk: the stop, the key (Space or Return), and
    // a check of what it did, which puts things back for the next stop.
    struct Press
    {
        QString stop;
        Qt::Key key;
        std::function<void()> did;
    };
    // Tabs to each stop of `presses` in turn and presses its key there.
    void pressEach(const QList<Press> &presses)
    {
        for (const Press &press : presses) {
            SCOPED_TRACE(press.stop.toStdString());
            ASSERT_TRUE(tabTo(window(), press.stop)) << "no stop " << press.stop.toStdString();
            key(press.key);
            press.did();
        }
    }
    // "Export as Markdown…" from the toolbar's meeting menu: the save dialog it opens, once up.
    QFileDialog *exportAsMarkdown()
    {
        press(QStringLiteral("meetingMenuButton"));
        QQuickItem *entry = shownWithText("QQuickMenuItem", QStringLiteral("Export as Markdown…"));
        EXPECT_TRUE(entry);
        if (!entry)
            return nullptr;
        press(entry);
        QFileDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = shownFileDialog()) != nullptr; }));
        return dialog;
    }
    // The named popup (a menu) is open with the keyboard in it; Escape closes it and gives the
    // keyboard back to the stop it was opened from, with its ring.
    void closesBackTo(const QString &popupName, const QString &stop)
    {
        QObject *popup = window().findChild<QObject *>(popupName);
        ASSERT_TRUE(popup) << popupName.toStdString();
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); })) << popupName.toStdString();
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));
        EXPECT_EQ(stopName(window().activeFocusItem()), stop);
        EXPECT_TRUE(focusShows(window().activeFocusItem())) << "the ring is back on " << stop.toStdString();
    }
    // The focus is in a field of that name (the item that has the keyboard, or its field).
    bool typingIn(const QString &name)
    {
        QQuickItem *focused = window().activeFocusItem();
        return focused && stopName(focused) == name && focusShows(focused);
    }

    // A picture of a dialog as it stands on the screen, frame and all.
    static void shootDialog(QWidget &dialog, const QString &name)
    {
        EXPECT_TRUE(waitUntil([&] { return dialog.isVisible() && dialog.windowHandle()->isExposed(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        dialog.repaint();
        const QRect frame = dialog.frameGeometry();
        const QImage image =
            dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        EXPECT_TRUE(drawn(image)) << name.toStdString();
        EXPECT_TRUE(image.save(QDir(shotsDir()).filePath(name + QStringLiteral(".png"))))
            << name.toStdString();
    }

    X11 x;
    MesaDrawing drawing;
    Appearance appearance{nullptr};
    QQmlEngine engine;
    std::unique_ptr<WindowRouter> router;
    int quits = 0;
    int updateChecks = 0;
    QList<QUrl> opened;
};

// Start, pause, resume and stop from the toolbar drive the session, with the time running only
// while the meeting runs; the subtitles button and Ctrl+Alt+S agree; the languages wait for the stop.
TEST_F(TranscriptControlsWindow, TheToolbarDrivesTheSessionWithTheTimeRunning)
{
    DALORO_REQUIRE_X11();
    launch();
    ASSERT_TRUE(shows(QStringLiteral("startButton")));
    EXPECT_TRUE(find(QStringLiteral("languageFace"))->isEnabled());

    press(QStringLiteral("startButton"));
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("pauseButton")); }));
    EXPECT_EQ(text(QStringLiteral("elapsedText")), QStringLiteral("00:00"));
    clock->advance(std::chrono::seconds(3));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("elapsedText")) == QStringLiteral("00:03"); }))
        << text(QStringLiteral("elapsedText")).toStdString();
    EXPECT_FALSE(find(QStringLiteral("languageFace"))->isEnabled()) << "the languages wait while listening";
    EXPECT_FALSE(find(QStringLiteral("meetingAudioToggle"))->isEnabled());
    // The status bar: the session's state and the emulator account's time left.
    EXPECT_FALSE(text(QStringLiteral("statusText")).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("planText")); }));
    EXPECT_FALSE(text(QStringLiteral("planText")).isEmpty());

    // Paused, the time stands still; resumed, it runs on.
    press(QStringLiteral("pauseButton"));
    ASSERT_TRUE(waitUntil([&] { return session().state().is(SessionState::Kind::paused); }));
    clock->advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("elapsedText")), QStringLiteral("00:03"));
    press(QStringLiteral("pauseButton"));
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("elapsedText")) == QStringLiteral("00:04"); }))
        << text(QStringLiteral("elapsedText")).toStdString();

    // The subtitles button and the window's Ctrl+Alt+S (the program holds no hot key here) toggle
    // the panel once each, and the button shows what the panel does.
    QQuickItem *subtitles = find(QStringLiteral("subtitlesButton"));
    ASSERT_TRUE(subtitles);
    const bool shown = model->subtitles().isVisible();
    press(subtitles);
    EXPECT_EQ(model->subtitles().isVisible(), !shown);
    EXPECT_EQ(subtitles->property("isOn").toBool(), !shown);
    key(Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(model->subtitles().isVisible(), shown);
    EXPECT_EQ(subtitles->property("isOn").toBool(), shown);

    // Stop hides the panel at once; the session comes to rest and Start is back.
    if (!model->subtitles().isVisible())
        press(subtitles);
    ASSERT_TRUE(model->subtitles().isVisible());
    press(QStringLiteral("stopButton"));
    EXPECT_FALSE(model->subtitles().isVisible());
    ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::idle() && !session().isBusy(); }));
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("startButton")); }));
    EXPECT_TRUE(find(QStringLiteral("languageFace"))->isEnabled());
    EXPECT_TRUE(find(QStringLiteral("meetingAudioToggle"))->isEnabled());
}

// The menu bar's commands reach the router and the program: Settings… and Meeting History open
// their windows (from the menu and from their keys), Quit asks the quit path once, About shows the
// version and build, and the update check is in the Help menu, just before About, only with a feed
// (made without a warning in the log).
TEST_F(TranscriptControlsWindow, MenuCommandsOpenWindowsQuitAndShowAbout)
{
    DALORO_REQUIRE_X11();
    launch();
    pick(QStringLiteral("File"), QStringLiteral("Settings…"));
    ASSERT_TRUE(waitUntil([&] { return router->settingsWindow() != nullptr; }));
    closeAndComeBack(*router->settingsWindow());

    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return router->historyWindow() != nullptr; })) << "Ctrl+Y";
    if (router->historyWindow())
        closeAndComeBack(*router->historyWindow());

    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    pick(QStringLiteral("File"), QStringLiteral("Quit Tovi?"));
    EXPECT_TRUE(waitUntil([&] { return quits == 2; }));

    pick(QStringLiteral("Help"), QStringLiteral("Contact Support"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.last().scheme(), QStringLiteral("mailto"));

    pick(QStringLiteral("Help"), QStringLiteral("About Tovi?"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("aboutVersion")); }));
    EXPECT_EQ(text(QStringLiteral("aboutName")), QStringLiteral("Tovi?"));
    EXPECT_TRUE(text(QStringLiteral("aboutVersion")).endsWith(QStringLiteral("(b42)")))
        << text(QStringLiteral("aboutVersion")).toStdString();
    EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("controls-window-about"))));
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shows(QStringLiteral("aboutVersion")); }));

    // Without a feed there is no "Check for Updates…" to pick; with one it checks once.
    openMenu(QStringLiteral("Help"));
    ASSERT_TRUE(shownWithText("QQuickMenuItem", QStringLiteral("About Tovi?")));
    EXPECT_FALSE(shows(QStringLiteral("updatesItem")));
    key(Qt::Key_Escape);
    router.reset();
    const LogCapture log;
    launch(true);
    openMenu(QStringLiteral("Help"));
    QQuickItem *updates = shownWithText("QQuickMenuItem", QStringLiteral("Check for Updates…"));
    QQuickItem *about = shownWithText("QQuickMenuItem", QStringLiteral("About Tovi?"));
    ASSERT_TRUE(updates && about);
    EXPECT_LT(updates->mapToScene(QPointF(0, 0)).y(), about->mapToScene(QPointF(0, 0)).y())
        << "just before About";
    press(updates);
    EXPECT_TRUE(waitUntil([&] { return updateChecks == 1; }));
    EXPECT_FALSE(log.contains(QStringLiteral("not placed in the graphics scene")))
        << log.lines().join(u'\n').toStdString();
}

// "Export as Markdown…" from the toolbar's menu opens the desktop's save dialog while the event
// loop runs on (the session's time still ticks under it) and writes the meeting as rendered.
TEST_F(TranscriptControlsWindow, ExportWritesTheRenderedMeetingThroughTheSaveDialog)
{
    DALORO_REQUIRE_X11();
    launch();
    startListening();
    sayLine(QStringLiteral("The budget review moves to Friday."));
    ASSERT_TRUE(waitUntil([&] { return !model->store().segments().isEmpty(); }));

    QFileDialog *dialog = exportAsMarkdown();
    ASSERT_TRUE(dialog);
    // Under the dialog the window's own work goes on: the time of the running meeting ticks.
    const QString before = text(QStringLiteral("elapsedText"));
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("elapsedText")) != before; }));

    // The suggested name, in a folder of this test's home.
    dialog->setDirectory(home.path());
    const QString path = dialog->selectedFiles().value(0);
    EXPECT_TRUE(path.startsWith(home.path()) && path.endsWith(QStringLiteral(".md"))) << path.toStdString();
    QMetaObject::invokeMethod(dialog, "accept");
    QString written;
    ASSERT_TRUE(waitUntil([&] {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            written = QString::fromUtf8(file.readAll());
        return !written.isEmpty();
    }));
    EXPECT_TRUE(written.startsWith(QStringLiteral("# "))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("The budget review moves to Friday.")))
        << written.toStdString();
    stopListening();
}

// Where the desktop offers no dialog of its own, Qt's save dialog and its failure message box are
// drawn in the program's look, dark over the dark program, and turn with it while they are up: the
// file list too, not a white list over the dark window. A Japanese file name too long for the disk
// gives the message box its long line. Pictures of both, light and dark.
TEST_F(TranscriptControlsWindow, TheSaveDialogAndItsMessageFollowTheProgramsLook)
{
    DALORO_REQUIRE_X11();
    using Look = ThemeColor::Appearance;
    appearance.force(Look::dark);
    launch();
    startListening();
    sayLine(QStringLiteral("The budget review moves to Friday."));
    ASSERT_TRUE(waitUntil([&] { return !model->store().segments().isEmpty(); }));
    stopListening();

    // A widget in the look: its background and text those of the look's window or list.
    const auto inLook = [](const QWidget &widget, Look look, QPalette::ColorRole background) {
        const QPalette palette = widget.palette();
        const QColor expected = background == QPalette::Window
                                    ? Appearance::color(Appearance::Semantic::windowBackground, look)
                                    : Appearance::color(Appearance::Semantic::textBackground, look);
        const bool darkText = palette.color(QPalette::Text).lightness() < 128;
        return palette.color(background) == expected && darkText == (look == Look::light);
    };

    QFileDialog *dialog = exportAsMarkdown();
    ASSERT_TRUE(dialog);
    auto *files = dialog->findChild<QAbstractItemView *>();
    ASSERT_TRUE(files) << "Qt's own dialog, with its file list";
    QDir folder(home.filePath(QStringLiteral("会議の記録")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    dialog->setDirectory(folder.path());
    for (const Look look : {Look::dark, Look::light}) {
        appearance.force(look);
        const QString name = look == Look::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(inLook(*dialog, look, QPalette::Window)) << name.toStdString();
        EXPECT_TRUE(inLook(*files, look, QPalette::Base)) << name.toStdString();
        shootDialog(*dialog, QStringLiteral("save-dialog-") + name);
    }

    // A name of 88 characters, 264 bytes, more than a file name may have: the message box says that
    // it could not be written, in the look.
    appearance.force(Look::dark);
    const QString tooLong =
        QStringLiteral("週次定例ミーティングの議事録と決定事項の一覧").repeated(4) + QStringLiteral(".md");
    // Typed into the name field, as a person would (the dialog leaves a field being typed in alone).
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    nameField->setText(tooLong);
    ASSERT_EQ(dialog->selectedFiles(), QStringList{folder.filePath(tooLong)});
    QMetaObject::invokeMethod(dialog, "accept");
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible())
                box = shown;
        }
        return box != nullptr;
    }));
    for (const Look look : {Look::dark, Look::light}) {
        appearance.force(look);
        const QString name = look == Look::dark ? QStringLiteral("dark") : QStringLiteral("light");
        EXPECT_TRUE(inLook(*box, look, QPalette::Window)) << name.toStdString();
        shootDialog(*box, QStringLiteral("save-failure-") + name);
    }
    QMetaObject::invokeMethod(box, "accept");
}

// Qt's save dialog lists a folder's files with each one's size, type and date whole, not cut short
// ("468…tes"): those columns are as wide as their text, the name taking the rest. A picture of it.
TEST_F(TranscriptControlsWindow, TheSaveDialogsFileListShowsItsColumnsWhole)
{
    DALORO_REQUIRE_X11();
    launch();
    startListening();
    sayLine(QStringLiteral("The budget review moves to Friday."));
    ASSERT_TRUE(waitUntil([&] { return !model->store().segments().isEmpty(); }));
    stopListening();
    QDir folder(home.filePath(QStringLiteral("Meetings")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const struct
    {
        const char *name;
        qsizetype bytes;
    } files[] = {
        {"Meeting 2026-03-02.md", 468}, {"Meeting 2026-03-09.txt", 12480}, {"Budget review.md", 2100000}};
    for (const auto &f : files) {
        QFile file(folder.filePath(QString::fromLatin1(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(QByteArray(f.bytes, 'a')) == f.bytes);
    }

    QFileDialog *dialog = exportAsMarkdown();
    ASSERT_TRUE(dialog);
    dialog->setNameFilter(QStringLiteral("All files (*)"));
    dialog->setDirectory(folder.path());
    auto *list = dialog->findChild<QTreeView *>();
    ASSERT_TRUE(list) << "Qt's own dialog, with its file list";
    ASSERT_TRUE(list->isVisible()) << "the list with its columns";
    QAbstractItemModel *model = list->model();
    const QModelIndex root = list->rootIndex();
    // Every file listed, with its size and type known.
    ASSERT_TRUE(waitUntil([&] {
        if (model->rowCount(root) != int(std::size(files)))
            return false;
        for (int row = 0; row < model->rowCount(root); ++row)
            for (int column = 1; column <= 3; ++column)
                if (model->index(row, column, root).data().toString().isEmpty())
                    return false;
        return true;
    }));
    // A cell shows its text whole when the text and the style's margins fit its width.
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        for (int row = 0; row < model->rowCount(root); ++row)
            for (int column = 1; column <= 3; ++column) {
                const QModelIndex index = model->index(row, column, root);
                const int wanted = list->fontMetrics().horizontalAdvance(index.data().toString()) + margins;
                if (list->header()->sectionSize(column) < wanted)
                    return false;
            }
        return true;
    })) << "size "
        << list->header()->sectionSize(1) << ", type " << list->header()->sectionSize(2) << ", date "
        << list->header()->sectionSize(3);
    EXPECT_GE(list->header()->sectionSize(0), 150) << "the names keep room";
    EXPECT_LE(list->header()->length(), list->viewport()->width() + 1) << "no column off the list";

    shootDialog(*dialog, QStringLiteral("save-dialog-columns"));
    QMetaObject::invokeMethod(dialog, "reject");
}

// The window manager's close (the title bar's button) hides the history window and lets its view
// state go; Ctrl+Y brings the same window back in front, from no selection.
TEST_F(TranscriptControlsWindow, TheHistoryWindowClosedByTheWindowManagerComesBackAfresh)
{
    DALORO_REQUIRE_X11();
    launch();
    QList<QUuid> ids;
    for (const int hoursAgo : {1, 30})
        ids.append(saveMeeting(QStringLiteral("Budget review %1").arg(hoursAgo), hoursAgo));
    const QString older = ids.constLast().toString(QUuid::WithoutBraces);
    const auto historyOf = [](QQuickWindow *window) {
        return window->property("history").value<HistoryModel *>();
    };

    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return router->historyWindow() && router->historyWindow()->isExposed(); }));
    QPointer<QQuickWindow> history = router->historyWindow();
    QPointer<HistoryModel> first = historyOf(history);
    ASSERT_TRUE(first);
    first->setSelection(older);

    X11 x;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(waitUntil([&] { return history->isActive(); })) << "in front before it closes";
    x.askToClose(*history);
    ASSERT_TRUE(waitUntil([&] { return !router->historyWindow(); })) << "closed";
    ASSERT_TRUE(history) << "and kept";
    EXPECT_FALSE(history->isVisible());
    EXPECT_TRUE(waitUntil([&] { return !first; })) << "its model let go";

    window().requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &window(); }));
    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return router->historyWindow() && router->historyWindow()->isExposed(); }));
    EXPECT_EQ(router->historyWindow(), history.data()) << "the same window";
    HistoryModel *second = historyOf(history);
    ASSERT_TRUE(second);
    EXPECT_NE(second->selection(), older);
    EXPECT_TRUE(waitUntil([&] { return history->isActive(); })) << "in front";
    EXPECT_TRUE(drawn(shoot(*history, QStringLiteral("history-window-reopened"))));
    history->close();
}

// With the first-run sheet over the content the menu bar still answers: Quit asks the quit path
// and Sign Out signs out.
TEST_F(TranscriptControlsWindow, TheMenuBarWorksOverTheSetupSheet)
{
    DALORO_REQUIRE_X11();
    launch();
    model->settings().setCompletedSetup(0);
    ASSERT_TRUE(view().setupSheet()->shown());
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    pick(QStringLiteral("File"), QStringLiteral("Sign Out"));
    EXPECT_TRUE(waitUntil([&] { return !model->auth().state().isSignedIn(); }));
}

// The reply box under the list: a reply sent with Return comes back in the meeting's language in
// three tones, copied and added as the user's line; a line's "Draft a reply" focuses the field; on
// the device only there is no reply box.
TEST_F(TranscriptControlsWindow, TheReplyBoxSendsShowsTheCardAndAddsTheReply)
{
    DALORO_REQUIRE_X11();
    launch();
    model->settings().setSourceLanguage(MeetingLanguage::spanish);
    model->settings().setTargetLanguage(MeetingLanguage::english);
    QQuickItem *field = find(QStringLiteral("composerField"));
    ASSERT_TRUE(field);
    press(field);
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    for (const char c : std::string_view("See you tomorrow"))
        QTest::keyClick(&window(), c);
    key(Qt::Key_Return);
    ReplyBoxModel &box = *view().replyBox();
    ASSERT_TRUE(waitUntil([&] { return box.card() == ReplyBoxModel::Card::Ready; }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("See you tomorrow")) << "the draft stays";
    EXPECT_EQ(box.toneLabels().size(), 3);
    ASSERT_TRUE(waitUntil([&] { return !text(QStringLiteral("replyText")).isEmpty(); }));
    EXPECT_TRUE(text(QStringLiteral("replyText")).contains(QStringLiteral("See you tomorrow")));
    // Pressed where the buttons come to rest: once the box, the frame and the actions have moved in.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *slot = find(QStringLiteral("cardScroller"));
        QQuickItem *card = find(QStringLiteral("replyCard"));
        QQuickItem *actions = find(QStringLiteral("revealActions"));
        return slot && card && actions && slot->property("cardIn").toDouble() == 1 &&
               card->property("frameHeight").toDouble() == card->property("contentHeight").toDouble() &&
               actions->opacity() == 1 && actions->property("risen").toDouble() == 0;
    }));

    press(QStringLiteral("copyButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text(QStringLiteral("replyText")));
    const qsizetype before = model->store().segments().size();
    press(QStringLiteral("addButton"));
    ASSERT_TRUE(waitUntil([&] { return model->store().segments().size() == before + 1; }));
    EXPECT_TRUE(box.added());

    // Elsewhere in the window, then a line's "Draft a reply": back to the field.
    press(QStringLiteral("searchField"));
    ASSERT_FALSE(field->hasActiveFocus());
    view().draftReply(-1);
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));

    model->settings().setOnDeviceOnly(true);
    EXPECT_TRUE(waitUntil([&] { return !shows(QStringLiteral("composerField")); })) << "no reply box";
}

// The whole window with its controls, for a person to look at: resting, listening with long and
// CJK lines, the menus and the language menu open, the reply card loading and ready with CJK text,
// in light and dark, at the smallest size and a large one.
TEST_F(TranscriptControlsWindow, ScreenshotsOfTheWindowWithItsControls)
{
    DALORO_REQUIRE_X11();
    launch();
    model->settings().setSourceLanguage(MeetingLanguage::japanese);
    model->settings().setTargetLanguage(MeetingLanguage::english);
    model->settings().setMeetingNotes(
        QStringLiteral("四半期の予算レビューと移行計画についての長い打ち合わせのメモ\nsecond line"));
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        window().resize(1320, 720);
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("controls-window-idle") + suffix)));

        model->toggleListening();
        ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
        sayLine(QStringLiteral("今日の議題は三つあります。まず予算、次に移行計画、最後に採用についてです。"));
        sayLine(QStringLiteral("Could you walk us through the migration plan, including the rollback steps "
                               "and the timeline for each region, before we get to hiring?"));
        clock->advance(std::chrono::seconds(75));
        // While listening the live meeting's dot pulses for as long as it listens: these pictures
        // are taken while it moves.
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("controls-window-listening") + suffix)));
        window().resize(640, 400);
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("controls-window-listening-small") + suffix)));
        window().resize(1320, 720);
        // Paused, the pill says so and the buttons after it stay where they were.
        model->toggleListening();
        ASSERT_TRUE(waitUntil([&] { return session().state().is(SessionState::Kind::paused); }));
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("controls-window-paused") + suffix)));
        window().resize(640, 400);
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("controls-window-paused-small") + suffix)));
        window().resize(1320, 720);
        model->toggleListening();
        ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));

        QObject *sessionMenu = window().findChild<QObject *>(QStringLiteral("sessionMenu"));
        ASSERT_TRUE(sessionMenu);
        openMenu(QStringLiteral("Session"));
        EXPECT_TRUE(waitUntil([&] { return sessionMenu->property("opened").toBool(); }));
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("controls-window-session-menu") + suffix)));
        // Closed by Escape with the pointer resting on its title: the next round's click on the
        // same title must open it again.
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !sessionMenu->property("visible").toBool(); }));

        stopListening();
        // The face's first press makes the menu.
        press(QStringLiteral("languageFace"));
        QObject *languageMenu = window().findChild<QObject *>(QStringLiteral("languageMenu"));
        ASSERT_TRUE(languageMenu);
        EXPECT_TRUE(waitUntil([&] { return languageMenu->property("opened").toBool(); }));
        window().resize(640, 400);
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("controls-window-languages-small") + suffix)));
        key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !languageMenu->property("visible").toBool(); }));
        window().resize(1320, 720);

        // The reply card while it is made (the backend holds the reply), then ready.
        backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
        model->composer().composeReply(
            QStringLiteral("明日の会議の前に資料を共有します。よろしくお願いします。"));
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        ASSERT_EQ(view().replyBox()->card(), ReplyBoxModel::Card::Loading);
        // The loading card animates for as long as it shows: the picture is taken while it moves.
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("controls-window-reply-loading") + suffix)));
        backend.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return view().replyBox()->card() == ReplyBoxModel::Card::Ready; }));
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("controls-window-reply-ready") + suffix)));
        window().resize(640, 400);
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("controls-window-reply-small") + suffix)));
        model->composer().close();
    }
}

// A Chinese reply card being read aloud and added, over the program's own wiring (where the reading
// stops first), in both looks: closed, taken out at three moments of its leave; replaced by a new
// send, taken half-way through its ready content's fading out. At each moment it shows what it
// showed before, its reply, reading and meaning, "Stop" and "Added" included.
TEST_F(TranscriptControlsWindow, ScreenshotsOfAReplyCardReadAloudAsItLeaves)
{
    DALORO_REQUIRE_X11();
    speechPlayers = [] { return std::make_unique<EndlessSpeech>(); };
    launch();
    model->settings().setSourceLanguage(MeetingLanguage::chinese);
    model->settings().setTargetLanguage(MeetingLanguage::english);
    await(session().refreshTranslationPack());
    ReplyBoxModel &box = *view().replyBox();
    QQuickItem *slot = nullptr;
    // A ready reply at rest, every part in, read aloud and added.
    const auto readAloud = [&] {
        backend.script(QStringLiteral("/v1/compose"), emu::BackendEmulator::data(chineseComposedReply()));
        model->composer().composeReply(QStringLiteral("Friday works for me"));
        ASSERT_TRUE(waitUntil([&] { return box.card() == ReplyBoxModel::Card::Ready; }));
        slot = find(QStringLiteral("cardScroller"));
        ASSERT_TRUE(slot);
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *actions = find(QStringLiteral("revealActions"));
            QQuickItem *card = find(QStringLiteral("replyCard"));
            return actions && card && actions->opacity() == 1 && actions->property("risen").toDouble() == 0 &&
                   slot->property("cardIn").toDouble() == 1 && !card->property("morphing").toBool();
        }));
        box.toggleReadAloud();
        box.add();
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        appearance.force(look);
        const QString name = look == ThemeColor::Appearance::dark
                                 ? QStringLiteral("controls-window-reply-leaving-dark")
                                 : QStringLiteral("controls-window-reply-leaving-light");
        readAloud();
        EXPECT_TRUE(drawn(shoot(window(), name + QStringLiteral("-before"))));
        const std::string before = replyCardFace(window());
        EXPECT_NE(before.find("read aloud: Stop"), std::string::npos) << before;
        {
            SteppedAnimations clock;
            box.close();
            for (const double shown : {0.9, 0.6, 0.3}) {
                ASSERT_TRUE(clock.stepUntil([&] { return slot->property("cardShown").toDouble() <= shown; }));
                EXPECT_GT(slot->property("cardShown").toDouble(), shown - 0.25);
                EXPECT_EQ(replyCardFace(window()), before) << "at " << shown;
                EXPECT_TRUE(drawn(shootNow(window(), name + QStringLiteral("-%1").arg(int(shown * 100)))));
            }
        }
        ASSERT_TRUE(waitUntil([&] { return !slot->isVisible(); }));

        readAloud();
        const std::string ready = replyCardFace(window(), false);
        {
            SteppedAnimations clock;
            backend.script(QStringLiteral("/v1/compose"), emu::Behaviour::hold());
            model->composer().composeReply(QStringLiteral("Saturday too"));
            QQuickItem *outgoing = find(QStringLiteral("readySlot"));
            ASSERT_TRUE(outgoing);
            ASSERT_TRUE(clock.stepUntil([&] { return outgoing->opacity() <= 0.5; }));
            EXPECT_GT(outgoing->opacity(), 0.2);
            EXPECT_EQ(replyCardFace(window(), false), ready);
            EXPECT_TRUE(drawn(shootNow(window(), name + QStringLiteral("-new-send"))));
        }
        ASSERT_TRUE(waitUntil([&] { return backend.heldCount() == 1; }));
        box.close();
        backend.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return !slot->isVisible(); }));
    }
}

// The resting window from the keyboard: Tab goes through every control in reading order (the
// sidebar, the toolbar, the meeting's title and filter bar, the checklist, the reply box, the status
// bar) and Shift+Tab back, each showing where the keyboard is; Space does what a click does while
// Return stays the checklist's "Start Listening", and a menu closed with Escape gives the keyboard
// back to its button.
TEST_F(TranscriptControlsWindow, TheRestingWindowIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    launch();
    ASSERT_TRUE(shows(QStringLiteral("readinessStart")));
    ASSERT_TRUE(tabTo(window(), QStringLiteral("searchToggle")));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    expectWalk(window(),
               "searchToggle, sidebarList, startButton, meetingAudioToggle, micToggle, subtitlesButton, "
               "meetingMenuButton, titleButton, languageFace, searchField, readinessSettings, "
               "readinessStart, composerField, settingsButton");
    // Shift+Tab goes the same way back.
    expectWalk(window(),
               "settingsButton, composerField, readinessStart, readinessSettings, searchField, languageFace, "
               "titleButton, meetingMenuButton, subtitlesButton, micToggle, meetingAudioToggle, startButton, "
               "sidebarList, searchToggle",
               false);

    // While the checklist offers to start, Return is its "Start Listening" (the window's default
    // action): the controls answer Space.
    AppSettings &settings = model->settings();
    ASSERT_FALSE(model->subtitles().isVisible());
    pressEach({
        {QStringLiteral("searchToggle"), Qt::Key_Space,
         [&] {
             // The sidebar's own search field.
             EXPECT_TRUE(typingIn(QStringLiteral("searchField")));
             bool inSidebar = false;
             for (QQuickItem *at = window().activeFocusItem(); at; at = at->parentItem())
                 inSidebar = inSidebar || at->objectName() == QLatin1String("sidebarSlot");
             EXPECT_TRUE(inSidebar);
             key(Qt::Key_Escape);
         }},
        {QStringLiteral("sidebarList"), Qt::Key_Space,
         [&] { EXPECT_EQ(model->selectedMeeting(), std::nullopt) << "the live meeting stays chosen"; }},
        {QStringLiteral("meetingAudioToggle"), Qt::Key_Space,
         [&] {
             EXPECT_FALSE(settings.captureMeeting());
             key(Qt::Key_Space);
             EXPECT_TRUE(settings.captureMeeting());
         }},
        {QStringLiteral("micToggle"), Qt::Key_Space,
         [&] {
             EXPECT_TRUE(settings.captureMic());
             key(Qt::Key_Space);
             EXPECT_FALSE(settings.captureMic());
         }},
        {QStringLiteral("subtitlesButton"), Qt::Key_Space,
         [&] {
             EXPECT_TRUE(model->subtitles().isVisible());
             key(Qt::Key_Space);
             EXPECT_FALSE(model->subtitles().isVisible());
         }},
        {QStringLiteral("meetingMenuButton"), Qt::Key_Space,
         [&] { closesBackTo(QStringLiteral("meetingMenu"), QStringLiteral("meetingMenuButton")); }},
        {QStringLiteral("titleButton"), Qt::Key_Space,
         [&] {
             EXPECT_TRUE(typingIn(QStringLiteral("titleField")));
             key(Qt::Key_Escape);
         }},
        {QStringLiteral("languageFace"), Qt::Key_Space,
         [&] { closesBackTo(QStringLiteral("languageMenu"), QStringLiteral("languageFace")); }},
        {QStringLiteral("readinessSettings"), Qt::Key_Space,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return router->settingsWindow() != nullptr; }));
             closeAndComeBack(*router->settingsWindow());
         }},
        {QStringLiteral("settingsButton"), Qt::Key_Space,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return router->settingsWindow() != nullptr; }));
             closeAndComeBack(*router->settingsWindow());
         }},
        {QStringLiteral("startButton"), Qt::Key_Space,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
             stopListening();
         }},
        {QStringLiteral("readinessStart"), Qt::Key_Space,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
             stopListening();
         }},
        // Return on another button is the checklist's, not the button's.
        {QStringLiteral("readinessSettings"), Qt::Key_Return,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
             EXPECT_EQ(router->settingsWindow(), nullptr);
             stopListening();
         }},
    });

    // The live card's menu from the menu key; Escape gives the keyboard back to the list.
    ASSERT_TRUE(tabTo(window(), QStringLiteral("sidebarList")));
    key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("renameLiveItem")); }));
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shows(QStringLiteral("renameLiveItem")); }));
    EXPECT_EQ(stopName(window().activeFocusItem()), QStringLiteral("sidebarList"));
    EXPECT_TRUE(focusShows(window().activeFocusItem()));
}

// Listening, with lines: the session's pause and stop, the tab picker (after the title at the start
// of its row) and the lines are on the way; what waits for the stop (the sources, the languages) is
// not. In the list the arrow keys go from
// line to line, Return names the line's speaker and the menu key opens the line's menu.
TEST_F(TranscriptControlsWindow, TheListeningWindowIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    launch();
    startListening();
    for (const QString &text : {QStringLiteral("The budget review moves to Friday."),
                                QStringLiteral("Hiring comes after the migration.")}) {
        FinalUtterance line;
        line.text = text;
        line.speaker = QStringLiteral("1");
        AppModelTest::engine().sendFinal(line);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return model->store().segments().size() == 2 && shows(QStringLiteral("liveTabPicker")); }));
    ASSERT_TRUE(tabTo(window(), QStringLiteral("searchToggle")));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    expectWalk(window(),
               "searchToggle, newMeetingButton, sidebarList, pauseButton, stopButton, subtitlesButton, "
               "meetingMenuButton, titleButton, summaryTab, transcriptTab, searchField, transcriptList, "
               "composerField, settingsButton");

    pressEach({
        {QStringLiteral("pauseButton"), Qt::Key_Return,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return session().state().is(SessionState::Kind::paused); }));
             key(Qt::Key_Space);
             ASSERT_TRUE(waitUntil([&] { return session().state() == SessionState::listening(); }));
         }},
        // Without the checklist, Return presses the button that has the keyboard.
        {QStringLiteral("meetingMenuButton"), Qt::Key_Return,
         [&] { closesBackTo(QStringLiteral("meetingMenu"), QStringLiteral("meetingMenuButton")); }},
        {QStringLiteral("summaryTab"), Qt::Key_Space,
         [&] {
             EXPECT_EQ(view().tab(), TranscriptViewModel::MeetingTab::Summary);
             ASSERT_TRUE(tabTo(window(), QStringLiteral("transcriptTab")));
             key(Qt::Key_Return);
             EXPECT_EQ(view().tab(), TranscriptViewModel::MeetingTab::Transcript);
         }},
        {QStringLiteral("transcriptList"), Qt::Key_Return,
         [&] {
             // The keyboard starts on the newest line: its speaker's naming opens.
             QObject *naming = window().findChild<QObject *>(QStringLiteral("namingPopover"));
             ASSERT_TRUE(naming);
             ASSERT_TRUE(waitUntil([&] { return naming->property("opened").toBool(); }));
             key(Qt::Key_Escape);
             ASSERT_TRUE(waitUntil([&] { return !naming->property("visible").toBool(); }));
             EXPECT_EQ(stopName(window().activeFocusItem()), QStringLiteral("transcriptList"));
             EXPECT_TRUE(focusShows(window().activeFocusItem()));
             // Again: a name typed there names the speaker.
             key(Qt::Key_Return);
             ASSERT_TRUE(waitUntil([&] { return naming->property("opened").toBool(); }));
             EXPECT_TRUE(typingIn(QStringLiteral("nameField")));
             for (const char c : std::string_view("Ana"))
                 QTest::keyClick(&window(), c);
             key(Qt::Key_Return);
             ASSERT_TRUE(waitUntil([&] { return !naming->property("visible").toBool(); }));
             EXPECT_EQ(model->store().speakerName(AudioSource::meeting, QStringLiteral("1")),
                       std::optional<QString>(QStringLiteral("Ana")));
             EXPECT_EQ(stopName(window().activeFocusItem()), QStringLiteral("transcriptList"));
             // Up to the first line; its menu bookmarks it.
             key(Qt::Key_Up);
             key(Qt::Key_F10, Qt::ShiftModifier);
             QObject *menu = window().findChild<QObject *>(QStringLiteral("lineMenu"));
             ASSERT_TRUE(menu);
             ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
             key(Qt::Key_Down);
             key(Qt::Key_Return);
             ASSERT_TRUE(waitUntil([&] { return model->store().segments().constFirst().bookmarked; }));
             EXPECT_FALSE(model->store().segments().constLast().bookmarked);
             EXPECT_TRUE(waitUntil([&] { return focusShows(window().activeFocusItem()); }));
         }},
        // With a line bookmarked the bookmarks toggle is on the way (the search field's neighbour).
        {QStringLiteral("bookmarksToggle"), Qt::Key_Space,
         [&] {
             EXPECT_TRUE(view().bookmarksOnly());
             EXPECT_TRUE(focusShows(window().activeFocusItem()));
             key(Qt::Key_Return);
             EXPECT_FALSE(view().bookmarksOnly());
         }},
        {QStringLiteral("stopButton"), Qt::Key_Return,
         [&] {
             ASSERT_TRUE(
                 waitUntil([&] { return session().state() == SessionState::idle() && !session().isBusy(); }));
         }},
    });
}

// A saved meeting shown: the sidebar's arrow keys choose it, its page's stops follow the toolbar in
// reading order (the title, then the tab picker at the end of its row), Return presses the button
// that has the keyboard (no checklist here), its lines' menu opens from the keyboard, and "Back to
// the live meeting" leaves it.
TEST_F(TranscriptControlsWindow, ASavedMeetingIsChosenAndWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    launch();
    const QUuid recent = saveMeeting(QStringLiteral("Budget review"), 1);
    saveMeeting(QStringLiteral("Hiring plan"), 30);
    ASSERT_TRUE(tabTo(window(), QStringLiteral("sidebarList")));
    // From the live card down to the newest saved meeting, which the window then shows.
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("savedLineList")); }));
    EXPECT_EQ(model->selectedMeeting(), std::optional<QUuid>(recent));
    EXPECT_EQ(stopName(window().activeFocusItem()), QStringLiteral("sidebarList")) << "the keyboard stays";
    EXPECT_TRUE(focusShows(window().activeFocusItem()));

    expectWalk(window(),
               "startButton, meetingAudioToggle, micToggle, subtitlesButton, meetingMenuButton, "
               "titleButton, summaryTab, transcriptTab, searchField, savedLineList, backToLiveButton, "
               "searchToggle, newMeetingButton, sidebarList");

    pressEach({
        {QStringLiteral("micToggle"), Qt::Key_Return,
         [&] {
             EXPECT_TRUE(model->settings().captureMic());
             key(Qt::Key_Space);
             EXPECT_FALSE(model->settings().captureMic());
         }},
        {QStringLiteral("savedLineList"), Qt::Key_Return,
         [&] { closesBackTo(QStringLiteral("savedLineMenu"), QStringLiteral("savedLineList")); }},
        {QStringLiteral("backToLiveButton"), Qt::Key_Return,
         [&] {
             ASSERT_TRUE(waitUntil([&] { return !shows(QStringLiteral("savedLineList")); }));
             EXPECT_EQ(model->selectedMeeting(), std::nullopt);
         }},
    });
}

// A saved meeting's summary from the keyboard, in reading order: the state pill's button, the tab
// picker at the end of its row, then the summary's controls (the title, the action items' copy and
// share, each item's tick and its time), each showing its ring and, in a short window, scrolled
// into sight; Space ticks
// an item and its time shows the line in the transcript.
TEST_F(TranscriptControlsWindow, ASavedSummaryIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    launch();
    SavedMeeting meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = QStringLiteral("Budget review");
    meeting.start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    meeting.end = meeting.start.addSecs(1800);
    for (const auto &[original, translation] :
         {std::pair{QStringLiteral("予算は金曜日に"), QStringLiteral("The budget on Friday")},
          std::pair{QStringLiteral("採用は後で"), QStringLiteral("Hiring later")}})
        meeting.lines.append({meeting.start, AudioSource::meeting, QStringLiteral("Ana"), original,
                              translation, std::nullopt, false, false, std::nullopt});
    MeetingSummary summary;
    summary.summary = QStringLiteral("The budget moves to Friday.");
    summary.decisionItems =
        QList<MeetingSummary::Item>{{QStringLiteral("Budget on Friday"), std::nullopt, 0}};
    summary.openQuestions = QList<MeetingSummary::Item>{};
    summary.forYouItems = QList<MeetingSummary::Item>{};
    summary.actionItems = QList<MeetingSummary::ActionItem>{
        {QStringLiteral("Ana"), QStringLiteral("Send the budget"), 0, std::nullopt},
        {QStringLiteral("Me"), QStringLiteral("Plan the hiring"), 1, std::nullopt}};
    meeting.summary = summary;
    model->archive().save(meeting);

    ASSERT_TRUE(tabTo(window(), QStringLiteral("sidebarList")));
    key(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return model->selectedMeeting() == std::optional<QUuid>(meeting.id); }));
    ASSERT_TRUE(tabTo(window(), QStringLiteral("summaryTab")));
    key(Qt::Key_Space);
    const char *order =
        "transcriptTab, titleButton, summaryPoint, copyChecklistButton, shareButton, actionItemCheck, "
        "actionItemTime, actionItemCheck, actionItemTime, backToLiveButton, searchToggle, newMeetingButton, "
        "sidebarList, startButton, meetingAudioToggle, micToggle, subtitlesButton, meetingMenuButton, "
        "summariseAgainButton, summaryTab";
    expectWalk(window(), order);
    // In a short window the summary scrolls to each of its controls.
    window().resize(1320, 440);
    ASSERT_TRUE(waitUntil([&] { return window().contentItem()->height() == 440; }));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    expectWalk(window(), order);
    window().resize(1320, 720);
    // The ring on a decision's point, in both looks.
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        appearance.force(look);
        ASSERT_TRUE(tabTo(window(), QStringLiteral("summaryPoint")));
        EXPECT_TRUE(drawn(shoot(window(), look == ThemeColor::Appearance::dark
                                              ? QStringLiteral("focus-summary-point-dark")
                                              : QStringLiteral("focus-summary-point-light"))));
    }

    ASSERT_TRUE(tabTo(window(), QStringLiteral("actionItemCheck")));
    key(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] {
        const auto saved = model->archive().loadMeeting(meeting.id);
        return saved && saved->summary && saved->summary->actionItems->constFirst().done == true;
    })) << "the first item ticked";
    ASSERT_TRUE(tabTo(window(), QStringLiteral("actionItemTime")));
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return view().tab() == TranscriptViewModel::MeetingTab::Transcript; }));
}

// Tab leaves the reply box, whatever it holds, for the send button; Shift+Tab goes back into it and
// out before it. The draft gets no tab character.
TEST_F(TranscriptControlsWindow, TabLeavesTheReplyBox)
{
    DALORO_REQUIRE_X11();
    launch();
    ASSERT_TRUE(tabTo(window(), QStringLiteral("composerField")));
    QQuickItem *field = window().activeFocusItem();
    for (const char c : std::string_view("See you"))
        QTest::keyClick(&window(), c);
    key(Qt::Key_Tab);
    EXPECT_EQ(stopName(window().activeFocusItem()), QStringLiteral("sendButton"));
    EXPECT_TRUE(focusShows(window().activeFocusItem()));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("See you"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window().activeFocusItem(), field);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(stopName(window().activeFocusItem()), QStringLiteral("readinessStart"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("See you"));
    // Shift+Return still breaks the line.
    ASSERT_TRUE(tabTo(window(), QStringLiteral("composerField")));
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("See you\n"));
}

// The history window from the keyboard: the list of meetings, whose arrow keys choose one; then,
// in reading order, the top row (Delete All…, the chosen meeting's Export and Delete) before the
// list, each showing its ring; the menu and the question take Escape and give the keyboard back to
// their buttons, Return deletes from Delete, and an Escape nothing takes closes the window. The
// program's keys work from it: Ctrl+Q quits.
TEST_F(TranscriptControlsWindow, TheHistoryWindowIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    launch();
    saveMeeting(QStringLiteral("Budget review"), 1);
    saveMeeting(QStringLiteral("Hiring plan"), 30);
    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return router->historyWindow() && router->historyWindow()->isActive(); }));
    QQuickWindow &history = *router->historyWindow();
    auto *model = history.property("history").value<HistoryModel *>();
    ASSERT_TRUE(model);
    const auto press = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&history, k, modifiers);
    };

    ASSERT_TRUE(tabTo(history, QStringLiteral("meetingList")));
    EXPECT_TRUE(focusShows(history.activeFocusItem()));
    EXPECT_TRUE(drawn(shoot(history, QStringLiteral("focus-history-list-unchosen"))));
    // Down to the last meeting, then up to the one before.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return model->page() == HistoryModel::Page::Meeting; }));
    const QString chosen = model->selection();
    press(Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return model->selection() != chosen && !model->selection().isEmpty(); }))
        << "the arrow keys choose";

    expectWalk(history, "deleteAllButton, exportButton, deleteButton, meetingList");

    const auto closesBack = [&](const QString &popupName, const QString &stop) {
        QObject *popup = history.findChild<QObject *>(popupName);
        ASSERT_TRUE(popup) << popupName.toStdString();
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
        press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));
        EXPECT_TRUE(history.isVisible()) << "Escape closed the popup, not the window";
        EXPECT_EQ(stopName(history.activeFocusItem()), stop);
        EXPECT_TRUE(focusShows(history.activeFocusItem()));
    };
    ASSERT_TRUE(tabTo(history, QStringLiteral("exportButton")));
    press(Qt::Key_Return);
    closesBack(QStringLiteral("exportMenu"), QStringLiteral("exportButton"));
    ASSERT_TRUE(tabTo(history, QStringLiteral("deleteAllButton")));
    press(Qt::Key_Space);
    closesBack(QStringLiteral("deleteAllDialog"), QStringLiteral("deleteAllButton"));
    EXPECT_EQ(model->meetingCount(), 2);
    ASSERT_TRUE(tabTo(history, QStringLiteral("deleteButton")));
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return model->meetingCount() == 1; }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return router->historyWindow() == nullptr; })) << "Escape closes the window";

    ASSERT_TRUE(waitUntil([&] { return window().isActive(); }));
    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return router->historyWindow() && router->historyWindow()->isActive(); }));
    QTest::keyClick(router->historyWindow(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    router->historyWindow()->close();
}

// The pointer resting on "Delete All…" shows its tooltip; Escape still closes the window.
TEST_F(TranscriptControlsWindow, EscapeClosesTheHistoryWindowUnderATooltip)
{
    DALORO_REQUIRE_X11();
    launch();
    saveMeeting(QStringLiteral("Budget review"), 1);
    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return router->historyWindow() && router->historyWindow()->isActive(); }));
    QQuickWindow &history = *router->historyWindow();
    QQuickItem *deleteAll = item(history, QStringLiteral("deleteAllButton"));
    ASSERT_TRUE(deleteAll);
    ASSERT_TRUE(waitUntil([&] { return deleteAll->isEnabled(); }));
    const QPoint centre = history.mapToGlobal(
        deleteAll->mapToScene(QPointF(deleteAll->width() / 2, deleteAll->height() / 2)).toPoint());
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    ASSERT_TRUE(pointer.waitForFinished(10000) && pointer.exitCode() == 0);
    // The tooltip's popup, on the window's overlay.
    const auto tooltipShown = [&] {
        for (QQuickItem *layer : history.contentItem()->childItems())
            for (QQuickItem *shown : layer->childItems())
                if (shown->inherits("QQuickPopupItem") && shown->isVisible() && shown->parent() &&
                    shown->parent()->inherits("QQuickToolTip"))
                    return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(tooltipShown)) << "the pointer rests on Delete All…";

    QTest::keyClick(&history, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return router->historyWindow() == nullptr; })) << "Escape closes the window";
}

// The settings window from the keyboard: its tabs, then the shown page's controls, each showing its
// ring and scrolled into sight; Space on a tab shows its page, and the page's switches, menus and
// steppers answer Space and the arrow keys. Ctrl+Q quits from it.
TEST_F(TranscriptControlsWindow, TheSettingsWindowIsWalkedWithTheKeyboard)
{
    DALORO_REQUIRE_X11();
    launch();
    pick(QStringLiteral("File"), QStringLiteral("Settings…"));
    ASSERT_TRUE(waitUntil([&] { return router->settingsWindow() && router->settingsWindow()->isActive(); }));
    QQuickWindow &settingsWindow = *router->settingsWindow();
    const auto press = [&](Qt::Key k) { QTest::keyClick(&settingsWindow, k); };
    AppSettings &settings = model->settings();

    // Each tab's page shows on Space, and its controls follow the tabs.
    ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("tabGeneral")));
    press(Qt::Key_Space);
    expectWalk(settingsWindow,
               "tabMeeting, tabSubtitles, tabVoices, sourceMenu, swapButton, targetMenu, "
               "settingsSwitch, settingsSwitch, autoStopMenu, settingsSwitch, settingsSwitch, "
               "catchUpMenu, settingsSwitch, keepDaysMenu, tabAccount, tabGeneral");
    ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("tabSubtitles")));
    press(Qt::Key_Return);
    expectWalk(settingsWindow,
               "tabVoices, fontSizeSlider, opacitySlider, linesStepper, earlierStepper, "
               "settingsSwitch, settingsSwitch, tabAccount, tabGeneral, tabMeeting, tabSubtitles");

    // The Subtitles page: the stepper's arrows and the switch's Space.
    const int lines = settings.overlayLineCount();
    ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("linesStepper")));
    press(lines < 4 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_NE(settings.overlayLineCount(), lines);
    const bool original = settings.showOriginal();
    ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("settingsSwitch")));
    press(Qt::Key_Space);
    EXPECT_NE(settings.showOriginal(), original);
    press(Qt::Key_Return);
    EXPECT_EQ(settings.showOriginal(), original);

    // The Meeting page: its text areas take text but not Tab, which goes on to the next control.
    ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("tabMeeting")));
    press(Qt::Key_Space);
    expectWalk(settingsWindow,
               "tabSubtitles, tabVoices, meetingNotes, addTermButton, nameField, namesField, useCaseMenu, "
               "regionMenu, settingsSwitch, settingsSwitch, aboutField, tabAccount, tabGeneral, tabMeeting");
    settings.setMeetingNotes(QString());
    ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("meetingNotes")));
    for (const char c : std::string_view("Q3"))
        QTest::keyClick(&settingsWindow, c);
    press(Qt::Key_Tab);
    EXPECT_NE(stopName(settingsWindow.activeFocusItem()), QStringLiteral("meetingNotes"));
    EXPECT_EQ(settings.meetingNotes(), QStringLiteral("Q3"));

    // The program's keys work from it.
    QTest::keyClick(&settingsWindow, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    closeAndComeBack(settingsWindow);
}

// The focus ring, for a person to look at, in light and dark: on a toolbar button, on the language
// chips, on a row of the sidebar, on a line of the transcript, and in the settings window on a menu
// and a switch; the toolbar's ring also in the smallest window.
TEST_F(TranscriptControlsWindow, ScreenshotsOfTheFocusRing)
{
    DALORO_REQUIRE_X11();
    launch();
    model->settings().setSourceLanguage(MeetingLanguage::japanese);
    model->settings().setTargetLanguage(MeetingLanguage::english);
    saveMeeting(QStringLiteral("四半期の予算レビューと移行計画"), 1);
    saveMeeting(
        QStringLiteral("Hiring plan for the migration team, with the rollback timeline for each region"), 30);
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        appearance.force(look);
        const QString suffix =
            look == ThemeColor::Appearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        window().resize(1320, 720);
        ASSERT_TRUE(tabTo(window(), QStringLiteral("meetingAudioToggle")));
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("focus-toolbar") + suffix)));
        ASSERT_TRUE(tabTo(window(), QStringLiteral("languageFace")));
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("focus-language-chips") + suffix)));
        ASSERT_TRUE(tabTo(window(), QStringLiteral("sidebarList")));
        key(Qt::Key_Down);
        ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("savedLineList")); }));
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("focus-sidebar-row") + suffix)));
        ASSERT_TRUE(tabTo(window(), QStringLiteral("savedLineList")));
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("focus-saved-line") + suffix)));
        ASSERT_TRUE(tabTo(window(), QStringLiteral("backToLiveButton")));
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !shows(QStringLiteral("savedLineList")); }));

        window().resize(640, 400);
        ASSERT_TRUE(tabTo(window(), QStringLiteral("micToggle")));
        EXPECT_TRUE(drawn(shoot(window(), QStringLiteral("focus-toolbar-small") + suffix)));
        window().resize(1320, 720);

        pick(QStringLiteral("File"), QStringLiteral("Settings…"));
        ASSERT_TRUE(
            waitUntil([&] { return router->settingsWindow() && router->settingsWindow()->isActive(); }));
        QQuickWindow &settingsWindow = *router->settingsWindow();
        ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("tabGeneral")));
        QTest::keyClick(&settingsWindow, Qt::Key_Space);
        ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("sourceMenu")));
        EXPECT_TRUE(drawn(shoot(settingsWindow, QStringLiteral("focus-settings-menu") + suffix)));
        ASSERT_TRUE(tabTo(settingsWindow, QStringLiteral("settingsSwitch")));
        EXPECT_TRUE(drawn(shoot(settingsWindow, QStringLiteral("focus-settings-switch") + suffix)));
        closeAndComeBack(settingsWindow);

        // A line of the live meeting; while listening the live dot pulses, so the picture is
        // taken while it moves.
        startListening();
        sayLine(QStringLiteral("今日の議題は三つあります。まず予算、次に移行計画、最後に採用についてです。"));
        sayLine(QStringLiteral("Could you walk us through the migration plan before we get to hiring?"));
        ASSERT_TRUE(waitUntil([&] { return model->store().segments().size() >= 2; }));
        ASSERT_TRUE(tabTo(window(), QStringLiteral("transcriptList")));
        key(Qt::Key_Up);
        EXPECT_TRUE(drawn(shootMoving(window(), QStringLiteral("focus-live-line") + suffix)));
        stopListening();
    }
}

} // namespace
} // namespace daloro::test
