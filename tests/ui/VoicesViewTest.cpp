// The speaker views loaded offscreen in bare host windows: the naming popover, the toast and the
// Voices page, driven through their models.

#include "ViewTestSupport.h"
#include "session/VoiceSessionSupport.h"
#include "support/LogCapture.h"
#include "ui/CorrectionToastModel.h"
#include "ui/VoicesPage.h"
#include "voice/ClipOutput.h"
#include "voice/VoiceProfileStore.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

namespace daloro::test {
namespace {

using namespace std::chrono_literals;
using Outcome = SpeakerCorrection::Outcome;

// A window of `width` × `height` holding `body` (QML using the objects given as properties).
WindowPtr host(ViewHarness &views, const QString &body, const QVariantMap &properties, int width, int height)
{
    // The component is local, but the object it creates lives on after it; what has to outlive the
    // window is the engine, which the harness holds.
    QQmlComponent component(&views.engine);
    // The body goes in with the last arg, after %1 and %2 are used up, so a percent sign inside it
    // is not taken for a marker. The six var properties are declared for all hosts; those a test
    // does not hand over stay undefined, so a body should refer only to the ones its caller
    // passes.
    component.setData(
        QStringLiteral("import QtQuick\nimport QtQuick.Controls.Basic\nimport Daloro.Ui\n"
                       "import Daloro.Voices\nWindow {\n id: window\n width: %1\n height: %2\n"
                       " property var store\n property var voices\n property var profiles\n"
                       " property var settings\n property var toastModel\n property var page\n%3\n}\n")
            .arg(width)
            .arg(height)
            .arg(body)
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/daloro/test/Host.qml")));
    // ADD_FAILURE records the error and lets the code go on; an ASSERT macro returns without a
    // value and would not compile in a function that returns a window.
    if (!component.isReady()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    // The properties are set before the bindings are first evaluated, so `window.store` and the
    // others already hold their objects when the body's own bindings read them. Setting them after
    // creation would run those bindings once against undefined.
    QObject *made = component.createWithInitialProperties(properties);
    EXPECT_TRUE(made) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(made);
    EXPECT_TRUE(window);
    // A QML Window starts hidden unless it sets `visible`. Waiting for the exposure means the
    // callers can look up items and send input to a window that is really on the screen.
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return WindowPtr(window);
}

// A Popup is a QObject but not a QQuickItem, so it is looked up in the object tree, by the
// objectName that popoverHost gives it.
QObject *popover(QQuickWindow &window)
{
    return window.findChild<QObject *>(QStringLiteral("speakerNamingPopover"));
}

// Fixture for the views below. Tests that name a speaker build a popoverHost and call openOn;
// tests of the saved voices fill the store, build a VoicesPage and host that. Windows and page
// models are locals of the test body, so they are gone before the fixture's models and engine are.
class SpeakerViewsTest : public VoiceSessionTest
{
protected:
    void SetUp() override
    {
        VoiceSessionTest::SetUp();
        startListening();
    }

    // The height is the caller's choice: 500 leaves the popover room, 360 makes it shrink. The
    // properties carry bare pointers to the fixture's objects and pass no ownership to the window.
    WindowPtr popoverHost(int height)
    {
        return host(
            views,
            QStringLiteral("SpeakerNamingPopover { objectName: \"speakerNamingPopover\"; store: window.store;"
                           " voices: window.voices; profiles: window.profiles; settings: window.settings }"),
            {{QStringLiteral("store"), QVariant::fromValue<QObject *>(&transcript)},
             {QStringLiteral("voices"), QVariant::fromValue<QObject *>(voices)},
             {QStringLiteral("profiles"), QVariant::fromValue<QObject *>(voiceProfiles.get())},
             {QStringLiteral("settings"), QVariant::fromValue<QObject *>(appSettings.get())}},
            420, height);
    }

    // The line is set before the popover opens, so it opens with that line's choices. `opened`
    // turns true only when the enter transition has ended, while `visible` is true from its start,
    // so callers find the popover settled. A failed ASSERT here leaves this helper only, not the
    // test that called it.
    void openOn(QQuickWindow &window, const Segment &line)
    {
        QObject *p = popover(window);
        ASSERT_TRUE(p);
        p->setProperty("lineId", line.id.toString());
        QMetaObject::invokeMethod(p, "open");
        ASSERT_TRUE(waitUntil([&] { return p->property("opened").toBool(); }));
    }

    // Presses the More button of the one person shown; the menu it makes as it opens, once open.
    static QPointer<QObject> openMoreMenu(QQuickWindow &window)
    {
        // Exactly one More button must be shown, so that there is no doubt whose menu opens. With
        // two rows listed this waits in vain and returns null; a test with several people first
        // narrows the page with a query.
        if (!waitUntil([&] { return items(window, QStringLiteral("moreButton")).size() == 1; }))
            return nullptr;
        QQuickItem *more = items(window, QStringLiteral("moreButton")).first();
        // Emits the button's signal without a pointer, so no hover and no tooltip come into play.
        QMetaObject::invokeMethod(more, "clicked");
        QPointer<QObject> menu;
        // The menu is searched for below the button, then below each visual parent in turn, and
        // the walk stops at the first match.
        for (QQuickItem *up = more; up && !menu; up = up->parentItem())
            menu = up->findChild<QObject *>(QStringLiteral("moreMenu"));
        // The result is a QPointer, so it turns null when the menu is destroyed; callers use that
        // to see that a closed menu has been let go.
        return menu && waitUntil([&] { return menu->property("opened").toBool(); }) ? menu : nullptr;
    }

    // The engine all windows of a test are created in. As a member it outlives the windows in the
    // test body, and as a member of the derived class it goes before the base fixture's models.
    ViewHarness views;
};

TEST_F(SpeakerViewsTest, EscapeClosesThePopoverWhileItsFieldLacksFocusAndThatFieldGetsFocusOnlyWithoutChoices)
{
    say(QStringLiteral("1"));
    const Segment line = say(QStringLiteral("2"));
    auto window = popoverHost(500);
    openOn(*window, line); // speaker 1 is a choice: the field is not focused
    auto *field = item(*window, QStringLiteral("nameField"));
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->hasActiveFocus());
    // The key goes to the window and not to the field, which has just been shown to lack the
    // focus.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !popover(*window)->property("visible").toBool(); }));
    // Escape only dismisses: no correction may have been made on the way out.
    EXPECT_FALSE(voices->lastCorrection());

    // Alone in the meeting: no choices, the caret waits in the field, Return saves once.
    transcript.reset();
    const Segment alone = say(QStringLiteral("3"));
    openOn(*window, alone);
    field = item(*window, QStringLiteral("nameField"));
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    // Markup in the name shows that it is saved character for character, not interpreted or
    // stripped.
    field->setProperty("text", QStringLiteral("<b>Zoë</b>"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Checked without waiting: the correction is made while the Return key is handled. Only the
    // closing below may take time.
    ASSERT_TRUE(voices->lastCorrection());
    EXPECT_EQ(voices->lastCorrection()->outcome, Outcome::named(QStringLiteral("<b>Zoë</b>")));
    EXPECT_TRUE(waitUntil([&] { return !popover(*window)->property("visible").toBool(); }));
}

// The name field shows its whole placeholder where it fits and its short form where it does not,
// never a placeholder cut short.
TEST_F(SpeakerViewsTest, TheNameFieldsPlaceholderIsNeverCutShort)
{
    say(QStringLiteral("1"));
    const Segment withChoices = say(QStringLiteral("2"));
    auto window = popoverHost(500);
    struct Case
    {
        const char *what;
        bool reset;
        QString whole;
        QString shortForm;
    };
    // The second case has the same text for both forms, so the check below expects "Type a name"
    // whatever the width; what it adds is that this text fits.
    for (const Case &c :
         {Case{"with people to pick", false, QStringLiteral("Search or type a new name"),
               QStringLiteral("Search or type a name")},
          Case{"alone in the meeting", true, QStringLiteral("Type a name"), QStringLiteral("Type a name")}}) {
        SCOPED_TRACE(c.what);
        if (c.reset)
            transcript.reset();
        // The reset drops the earlier lines, so the second case needs a line said after it; the
        // first uses the one said before the loop.
        const Segment line = c.reset ? say(QStringLiteral("3")) : withChoices;
        openOn(*window, line);
        QQuickItem *field = item(*window, QStringLiteral("nameField"));
        ASSERT_TRUE(field);
        // Measured in the field's own font, so the expected form follows from the fonts of the
        // machine the test runs on and not from a fixed width.
        const QFontMetricsF metrics(field->property("font").value<QFont>());
        // The width left for text. A field 200 wide with paddings of 10 on both sides leaves 180:
        // a whole placeholder 185 wide then calls for the short form.
        const qreal room = field->width() - field->property("leftPadding").toReal() -
                           field->property("rightPadding").toReal();
        const QString placeholder = field->property("placeholderText").toString();
        EXPECT_EQ(placeholder, metrics.horizontalAdvance(c.whole) <= room ? c.whole : c.shortForm);
        // The check above accepts the short form whenever the whole one is too wide; this one
        // makes sure that the form chosen does fit.
        EXPECT_LE(metrics.horizontalAdvance(placeholder), room) << "cut: " << placeholder.toStdString();
        QMetaObject::invokeMethod(popover(*window), "close");
        // The popover must be gone before the next case, so that its openOn begins from a closed
        // popover and not from one still on its way out.
        ASSERT_TRUE(waitUntil([&] { return !popover(*window)->property("visible").toBool(); }));
    }
}

TEST_F(SpeakerViewsTest, InAShortWindowTheListGivesUpHeightAndTheNameIsShownAsTyped)
{
    const Segment line = say(QStringLiteral("1"));
    // Twelve speakers in all: the first is the one being named, the other eleven are the choices
    // in the list.
    for (int i = 2; i <= 12; ++i)
        say(QString::number(i));
    // The name mixes HTML tags, an ampersand and Markdown, so either kind of rendering would
    // change how it looks.
    transcript.setSpeakerName(AudioSource::meeting, QStringLiteral("1"), std::nullopt,
                              QStringLiteral("<i>Ann</i> & **Bo**"), false);
    auto window = popoverHost(360);
    openOn(*window, line);
    auto *list = item(*window, QStringLiteral("choiceList"));
    ASSERT_TRUE(list);
    auto *p = qobject_cast<QQuickItem *>(popover(*window)->property("contentItem").value<QObject *>());
    ASSERT_TRUE(p);
    // Eleven rows would be far taller than 340: the list shrinks so the popover fits the window.
    EXPECT_TRUE(waitUntil([&] { return list->height() > 1; })) << list->height();
    EXPECT_LT(list->height(), 340);
    // The popover leaves 16 of the window's 360 free, so it may be 344 high; the extra 0.5 allows
    // for fractional layout.
    EXPECT_LE(popover(*window)->property("height").toReal(), 360 - 16 + 0.5);
    auto *title = item(*window, QStringLiteral("namingTitle"));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("<i>Ann</i> & **Bo**"));
    // The text property holds the typed characters even when they are rendered as markup, so the
    // format has to be checked as well.
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));

    // Its line leaves (a new meeting): it closes and nothing was applied.
    transcript.reset();
    EXPECT_TRUE(waitUntil([&] { return !popover(*window)->property("visible").toBool(); }));
    EXPECT_FALSE(voices->lastCorrection());
}

TEST_F(SpeakerViewsTest, TheToastShowsANameLiterallyAndUndoRemovesIt)
{
    const Segment line = say(QStringLiteral("1"));
    // Declared before the window, so it is destroyed after it: the toast's bindings never see a
    // deleted model.
    CorrectionToastModel toastModel(voices, clock);
    auto window =
        host(views,
             QStringLiteral("CorrectionToast { model: window.toastModel; anchors.bottom: parent.bottom;"
                            " anchors.horizontalCenter: parent.horizontalCenter }"),
             {{QStringLiteral("toastModel"), QVariant::fromValue<QObject *>(&toastModel)}}, 520, 200);
    // The correction is made after the toast is loaded, so the toast has to appear through the
    // model's change and not from its initial state.
    voices->correctSpeaker(line, Outcome::named(QStringLiteral("<a href=\"x\">A</a> *B*")), false);
    auto *message = item(*window, QStringLiteral("toastMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(waitUntil([&] { return message->isVisible(); }));
    // Styled text renders the escaped name as the characters typed.
    EXPECT_EQ(message->property("text").toString(),
              QStringLiteral("Got it — that's <b>&lt;a href=&quot;x&quot;&gt;A&lt;/a&gt; *B*</b>."));
    EXPECT_LE(item(*window, QStringLiteral("correctionToast"))->width(), 460);
    click(item(*window, QStringLiteral("undoButton")));
    // Undo takes effect within the click: the correction and the toast's shown state are both
    // checked without waiting.
    EXPECT_FALSE(voices->lastCorrection());
    EXPECT_FALSE(toastModel.shown());
}

// Lets a VoicesPage be built without an audio device. The tests here play no clip, so the missing
// playback does not matter to them.
class SilentOutput final : public ClipOutput
{
public:
    std::unique_ptr<ClipPlayback> play(VoiceClip) override { return nullptr; }
};

TEST_F(SpeakerViewsTest, TheVoicesPageListsPeopleAndARightClickOpensARowsMenu)
{
    savePeople({{QStringLiteral("<b>Anna</b>"), {print(0)}}, {QStringLiteral("Bob"), {print(1), print(1)}}});
    // The page model stands before the window for the sake of destruction order: the window bound
    // to it goes first.
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 560);
    auto *list = item(*window, QStringLiteral("voiceList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("personName")).size() == 2; }));
    QStringList shown = texts(items(*window, QStringLiteral("personName")));
    // Sorted so that the check holds whatever order the page lists people in.
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("<b>Anna</b>"), QStringLiteral("Bob")}));
    for (QQuickItem *name : items(*window, QStringLiteral("personName")))
        EXPECT_EQ(name->property("textFormat").toInt(), int(Qt::PlainText));

    auto *area = items(*window, QStringLiteral("rowMenuArea")).first();
    // mouseClick takes window coordinates, so the centre of the area is mapped from the item to
    // the scene.
    const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    QTest::mouseClick(window.get(), Qt::RightButton, {}, centre.toPoint());
    // Delegates have no QObject parent in the window: the menu is found from its row.
    const auto menus = area->parentItem()->findChildren<QObject *>(QStringLiteral("rowContextMenu"));
    ASSERT_EQ(menus.size(), 1);
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(menus.begin(), menus.end(),
                           [](QObject *m) { return m->property("visible").toBool(); });
    }));

    // The empty page.
    voiceProfiles->replaceAll({});
    EXPECT_TRUE(waitUntil([&] { return item(*window, QStringLiteral("emptyState"))->isVisible(); }));
    // With nobody saved there is nothing to forget, so the button goes too.
    EXPECT_FALSE(item(*window, QStringLiteral("forgetAllButton"))->isVisible());
}

// The list hands the rows scrolled out to the people scrolled in: a menu left open on a row closes
// as its row is taken back, without a script error.
TEST_F(SpeakerViewsTest, AMenuLeftOpenOnARowClosesWhenTheRowIsTakenBackForAnotherPerson)
{
    QList<std::pair<QString, std::vector<VoicePrint::Print>>> people;
    // The number is padded to two digits, so that sorting by name is also sorting by number:
    // "Person 07" comes before "Person 10", where a bare "Person 7" would come after it. The
    // prints repeat after six people; the test needs many rows, not distinct voices.
    for (int i = 0; i < 30; ++i)
        people.append({QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0')), {print(i % 6)}});
    savePeople(people);
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 640);
    auto *list = item(*window, QStringLiteral("voiceList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("rowMenuArea")).size() > 2; }));
    // Capturing starts once the page is loaded, so the log holds only what the menu and the
    // scrolling cause.
    test::LogCapture log;

    // The second row (the list keeps its current row, the first, whatever it shows).
    QQuickItem *area = nullptr;
    // The row's index is a property of the item two levels above the menu area. The row is picked
    // by that index because the order in which items are found need not be the order on the page.
    for (QQuickItem *candidate : items(*window, QStringLiteral("rowMenuArea")))
        if (candidate->parentItem()->parentItem()->property("index").toInt() == 1)
            area = candidate;
    ASSERT_TRUE(area);
    const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    QTest::mouseClick(window.get(), Qt::RightButton, {}, centre.toPoint());
    const auto menus = area->parentItem()->findChildren<QObject *>(QStringLiteral("rowContextMenu"));
    ASSERT_EQ(menus.size(), 1);
    // The menu may be destroyed along with its row, so it is held by a QPointer and checked for
    // null before each use.
    QPointer<QObject> menu = menus.first();
    ASSERT_TRUE(waitUntil([&] { return menu && menu->property("opened").toBool(); }));

    // Jumps straight to the end: with 1800 of content in a view of 500, contentY becomes 1300. The
    // second row is then far out of sight and the list can take it back.
    list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
    // Destroyed and merely hidden both count as closed.
    EXPECT_TRUE(waitUntil([&] { return !menu || !menu->property("visible").toBool(); }))
        << "the menu stays open over another person's row";
    // QML reports script errors as messages such as "TypeError: …", which this one word catches.
    EXPECT_FALSE(log.contains(QStringLiteral("Error"))) << log.lines().join(u'\n').toStdString();
}

// A row's More menu comes without its merge targets; "Merge into" makes one item per other saved
// person (store order, whatever the page shows) as it opens, and choosing one merges at once.
TEST_F(SpeakerViewsTest, MergeIntoMakesItsTargetsWhenItOpensAndMergesAtOnce)
{
    savePeople({{QStringLiteral("Anna"), {print(0)}},
                {QStringLiteral("Bob"), {print(1), print(1)}},
                {QStringLiteral("<i>Cleo</i>"), {print(2)}}});
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    // Leaves Bob's row alone on the page, as openMoreMenu needs, and hides both merge targets,
    // which must be offered all the same.
    page.setQuery(QStringLiteral("Bob"));
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 560);
    // Made as it opens, and let go once it closes.
    QPointer<QObject> menu = openMoreMenu(*window);
    ASSERT_TRUE(menu);
    auto *merge = menu->findChild<QObject *>(QStringLiteral("mergeMenu"));
    ASSERT_TRUE(merge);
    auto *list = merge->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), 0) << "targets made with the menu";

    QMetaObject::invokeMethod(merge, "open");
    // Three people are saved and Bob cannot be merged into himself, which leaves two.
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 2; }));
    // itemAtIndex gives null for a row whose item is not made yet, so a count of 2 does not mean
    // that both items can be read.
    const auto target = [&](int i) {
        QQuickItem *made = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, made), Q_ARG(int, i));
        return made;
    };
    // The list lays its rows out on its next turn.
    ASSERT_TRUE(waitUntil([&] { return target(1) != nullptr; }));
    QStringList names;
    QList<QQuickItem *> targets;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(target(i));
        targets.append(target(i));
        names.append(target(i)->property("text").toString());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Anna"), QStringLiteral("<i>Cleo</i>")}));

    // The last target is Cleo, so Bob is merged into her.
    QMetaObject::invokeMethod(targets.last(), "triggered");
    // The QPointer turns null only when the menu is destroyed, which is more than being hidden.
    EXPECT_TRUE(waitUntil([&] { return !menu; })) << "the menus stay open";
    ASSERT_EQ(voiceProfiles->profiles().size(), 2);
    EXPECT_FALSE(voiceProfiles->profile(QStringLiteral("Bob")));
    // Cleo's one print and Bob's two make three.
    EXPECT_EQ(voiceProfiles->profile(QStringLiteral("<i>Cleo</i>"))->embeddings.size(), 3u);
}

// A row's More button shows its tooltip under the pointer, none over the menu it opened (the
// tooltip would stand over the menu's first items), and again once the menu is closed.
TEST_F(SpeakerViewsTest, NoTooltipOverTheMoreButtonsOpenMenu)
{
    savePeople({{QStringLiteral("Anna"), {print(0)}}});
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 560);
    ASSERT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("moreButton")).size() == 1; }));
    QQuickItem *more = items(*window, QStringLiteral("moreButton")).first();
    // The tooltip is looked up at each call, since it need not exist before the first hover; no
    // tooltip counts as not shown.
    const auto tipShown = [&] {
        const QObject *tip = more->findChild<QObject *>(QStringLiteral("helpTip"));
        return tip && tip->property("visible").toBool();
    };
    const QPoint middle = more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint();
    QTest::mouseMove(window.get(), middle);
    // Shown after the tooltip's delay, on Qt's own timer.
    ASSERT_TRUE(waitUntil(tipShown)) << "the tooltip over the button";

    // A real click at the point where the pointer already rests, unlike openMoreMenu. The pointer
    // stays over the button, so the tooltip can only go because the menu is open.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, middle);
    QPointer<QObject> menu;
    // The menu is made by the click, so the search for it is repeated inside the wait until it is
    // found and open.
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *up = more; up && !menu; up = up->parentItem())
            menu = up->findChild<QObject *>(QStringLiteral("moreMenu"));
        return menu && menu->property("opened").toBool();
    }));
    EXPECT_TRUE(waitUntil([&] { return !tipShown(); })) << "a tooltip over the open menu";

    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return !menu; }));
    // The pointer has not moved since the click, so the tooltip has to return without a new hover.
    EXPECT_TRUE(waitUntil(tipShown)) << "the tooltip back once the menu is closed";
}

// "Merge into" is offered only while someone else is saved to merge into: alone, a person's More
// menu holds Rename and Forget; a second person saved while it is open brings it in, in its place.
TEST_F(SpeakerViewsTest, MergeIntoIsOfferedOnlyWhileAnotherPersonIsSaved)
{
    savePeople({{QStringLiteral("Anna"), {print(0)}}});
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 560);
    QPointer<QObject> menu = openMoreMenu(*window);
    ASSERT_TRUE(menu);
    // Reads the entries afresh at each call, so it can be polled while the menu changes. A "?"
    // stands for an index without an item, which keeps it apart from the separator's empty text.
    const auto shown = [&] {
        QStringList texts;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem *entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
            texts.append(entry ? entry->property("text").toString() : QStringLiteral("?"));
        }
        return texts;
    };
    // The separator has no text.
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Rename…"), QString(), QStringLiteral("Forget Anna…")}));

    // Saved straight into the store while the menu is open, so the open menu itself has to take up
    // the new entry.
    ASSERT_TRUE(voiceProfiles->addPerson(QStringLiteral("Bob")));
    EXPECT_TRUE(waitUntil([&] {
        return shown() == QStringList{QStringLiteral("Rename…"), QStringLiteral("Merge into"), QString(),
                                      QStringLiteral("Forget Anna…")};
    })) << shown().join(u'|').toStdString();
    QMetaObject::invokeMethod(menu, "close");
    EXPECT_TRUE(waitUntil([&] { return !menu; })) << "the menu stays";
}

// The page's dialogs from its buttons: Forget all asks first; a forget that cannot be written
// leaves everyone listed and says so in an alert, which OK closes.
TEST_F(SpeakerViewsTest, AForgetAllThatCannotBeWrittenAsksFirstThenShowsItsAlert)
{
    const QString blocked = home.filePath(QStringLiteral("blocked/voices.json"));
    voiceProfiles->use(blocked);
    savePeople({{QStringLiteral("Anna"), {print(0)}}, {QStringLiteral("Bob"), {print(1)}}});
    // The file exists because the people were just saved to it. It must go before a folder can
    // take its name.
    ASSERT_TRUE(QFile::remove(blocked));
    // Creates a folder called voices.json with another folder in it. The store cannot write a file
    // at that path, and as the folder is not empty it cannot simply be removed either. Unlike
    // taking away permissions, this also blocks a user with full rights.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 560);
    ASSERT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("personName")).size() == 2; }));
    // A dialog that is not there counts as not open, so this can be polled before the dialog is
    // made.
    const auto opened = [&](const char *name) {
        auto *dialog = window->findChild<QObject *>(QString::fromLatin1(name));
        return dialog && dialog->property("opened").toBool();
    };

    click(item(*window, QStringLiteral("forgetAllButton")));
    ASSERT_TRUE(waitUntil([&] { return opened("forgetAllDialog"); }));
    EXPECT_EQ(voiceProfiles->profiles().size(), 2) << "forgotten before the confirmation";
    // value(0) gives null for an empty list, where first() must not be called on one.
    click(items(*window, QStringLiteral("confirmButton")).value(0));
    ASSERT_TRUE(waitUntil([&] { return opened("forgetErrorDialog"); }));
    EXPECT_FALSE(opened("forgetAllDialog"));
    EXPECT_EQ(
        window->findChild<QObject *>(QStringLiteral("forgetErrorDialog"))->property("message").toString(),
        QStringLiteral("Couldn't remove the saved voice prints: voices.json is not a regular file or folder. "
                       "The voice clips are deleted."));
    // The removal failed, so both people must still be on the page behind the alert.
    EXPECT_EQ(items(*window, QStringLiteral("personName")).size(), 2);

    // The alert has only OK.
    const auto buttons = items(*window, QStringLiteral("cancelButton"));
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->property("text").toString(), QStringLiteral("OK"));
    EXPECT_TRUE(items(*window, QStringLiteral("confirmButton")).isEmpty());
    click(buttons.first());
    // OK has to clear the error in the page model as well as close the dialog.
    EXPECT_TRUE(waitUntil([&] { return page.forgetError().isEmpty() && !opened("forgetErrorDialog"); }));
    EXPECT_EQ(items(*window, QStringLiteral("personName")).size(), 2);
}

// The sound-alike banner comes when the search of the pairs ends; Merge asks which name stays and
// merges the other person into that one; the banner goes with the pair.
TEST_F(SpeakerViewsTest, TheBannersMergeAsksWhichNameStaysAndTheBannerGoesWithThePair)
{
    // Anna's three prints and Annie's one all derive from this print, which makes those two the
    // pair; Bob's comes from another and must stay out of the banner.
    const auto p = print(0);
    savePeople({{QStringLiteral("Anna"), {p, p, p}},
                {QStringLiteral("Bob"), {print(4)}},
                {QStringLiteral("<b>Annie</b>"), {near(p, 0.1, 2)}}});
    VoicesPage page(appSettings.get(), voiceProfiles.get(), std::make_shared<SilentOutput>(), clock);
    auto window = host(views, QStringLiteral("VoiceSettings { anchors.fill: parent; page: window.page }"),
                       {{QStringLiteral("page"), QVariant::fromValue<QObject *>(&page)}}, 640, 560);
    ASSERT_TRUE(waitUntil([&] { return !items(*window, QStringLiteral("soundAlikeBanner")).isEmpty(); }));
    // Comparing the whole list also shows that there is just one banner.
    EXPECT_EQ(texts(items(*window, QStringLiteral("bannerTitle"))),
              QStringList{QStringLiteral("Anna and <b>Annie</b> sound alike")});

    click(item(*window, QStringLiteral("mergeButton")));
    // The chooser offers both names, as typed; the partner's name stays here.
    ASSERT_TRUE(waitUntil([&] { return !items(*window, QStringLiteral("keepPartnerName")).isEmpty(); }));
    EXPECT_EQ(texts(items(*window, QStringLiteral("keepLeadName"))), QStringList{QStringLiteral("Anna")});
    QQuickItem *partner = items(*window, QStringLiteral("keepPartnerName")).first();
    EXPECT_EQ(partner->property("text").toString(), QStringLiteral("<b>Annie</b>"));
    click(partner);
    EXPECT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("soundAlikeBanner")).isEmpty(); }));
    // The name chosen decides who stays, not the number of prints: Anna had three and Annie one,
    // yet Anna is the one removed.
    EXPECT_FALSE(voiceProfiles->profile(QStringLiteral("Anna")));
    ASSERT_TRUE(voiceProfiles->profile(QStringLiteral("<b>Annie</b>")));
    // Annie's own print and Anna's three make four, so none is lost in the merge.
    EXPECT_EQ(voiceProfiles->profile(QStringLiteral("<b>Annie</b>"))->embeddings.size(), 4u);
    EXPECT_TRUE(items(*window, QStringLiteral("keepPartnerName")).isEmpty()) << "the chooser stays open";
}

} // namespace
} // namespace daloro::test
