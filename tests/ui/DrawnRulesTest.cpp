#include "ControlsTestSupport.h"
#include "ViewTestSupport.h"
#include "core/Clock.h"
#include "ui/MeetingSummaryPage.h"
#include "ui/ViewClock.h"

#include <QQuickTextDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimeZone>

#include <functional>

using namespace daloro;
using namespace daloro::test;

namespace {

// Every item under `root`, named or not, depth first.
void everyItem(QQuickItem *root, QList<QQuickItem *> &all)
{
    for (QQuickItem *child : root->childItems()) {
        all.append(child);
        everyItem(child, all);
    }
}

// The symbols drawn under `item`, each as its name, opacity and scale ("copy 1 1"): those that
// show, in the order they are stacked.
QStringList drawnSymbols(QQuickItem *item)
{
    QList<QQuickItem *> all;
    everyItem(item, all);
    QStringList drawn;
    for (QQuickItem *part : std::as_const(all)) {
        if (!part->inherits("daloro::SymbolItem") || !part->isVisible() || part->opacity() == 0 ||
            part->property("name").toString().isEmpty())
            continue;
        drawn.append(QStringLiteral("%1 %2 %3")
                         .arg(part->property("name").toString())
                         .arg(part->opacity())
                         .arg(part->scale()));
    }
    return drawn;
}

std::string shownAs(const QVariant &look)
{
    if (look.metaType() == QMetaType::fromType<QStringList>())
        return look.toStringList().join(QStringLiteral(", ")).toStdString();
    return look.toString().toStdString();
}

QQuickItem *child(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> found;
    collect(item, name, found);
    return found.value(0);
}

// Each of these changes its look by moving from the old look to the new one, and comes to rest at
// the new one: right after the change it still shows the old look. A button's symbol cross-fades to
// the next one (the card's buttons and the line's copy button); the tone labels' colour follows the
// pill; the field's border eases in its width and its colour as the focus comes and goes. Where the
// new look is a theme's colour, it is read from a reference made in the new state.
TEST(DrawnRules, ChangesOfLookMoveFromTheOldToTheNew)
{
    ViewHarness views;
    // The line's copy mark lasts until this clock moves: it never does here.
    setViewClock(views.engine, std::make_shared<FakeClock>());
    struct Case
    {
        const char *what;
        // The view ("view") and, without `after`, a "reference" already as the view is after the
        // change.
        QByteArray views;
        std::function<void(QQuickItem *)> change;
        std::function<QVariant(QQuickItem *)> look;
        QVariant after = QVariant();
    };
    const auto symbols = [](const char *button) {
        return [name = QString::fromLatin1(button)](QQuickItem *view) {
            return QVariant(drawnSymbols(child(view, name)));
        };
    };
    const auto borderWidth = [](QQuickItem *view) {
        return view->property("border").value<QObject *>()->property("width");
    };
    // A colour as drawn, in eight bits a channel.
    const auto colour = [](const QVariant &value) {
        return QVariant(value.value<QColor>().name(QColor::HexArgb));
    };
    const auto borderColour = [colour](QQuickItem *view) {
        return colour(view->property("border").value<QObject *>()->property("color"));
    };
    const QList<Case> cases = {
        {"a card button's symbol: Copy to Copied",
         "CardButton { objectName: \"view\"; symbol: \"copy\"; text: \"Copy\" }",
         [](QQuickItem *view) { view->setProperty("symbol", QStringLiteral("check")); },
         [](QQuickItem *view) { return QVariant(drawnSymbols(view)); },
         QStringList{QStringLiteral("check 1 1")}},
        {"a card button's symbol: Stop to Read Aloud",
         "CardButton { objectName: \"view\"; prominent: true; symbol: \"stop\"; text: \"Stop\" }",
         [](QQuickItem *view) { view->setProperty("symbol", QStringLiteral("audio-speakers")); },
         [](QQuickItem *view) { return QVariant(drawnSymbols(view)); },
         QStringList{QStringLiteral("audio-speakers 1 1")}},
        {"the line's copy button, copied", "LineActions { objectName: \"view\" }",
         [](QQuickItem *view) { click(child(view, QStringLiteral("copyButton"))); }, symbols("copyButton"),
         QStringList{QStringLiteral("check 1 1")}},
        {"a tone label's colour as it is chosen",
         "TonePicker { objectName: \"view\"; labels: [\"Casual\", \"Polite\", \"Formal\"]; current: 1 }\n"
         "TonePicker { objectName: \"reference\"; labels: [\"Casual\", \"Polite\", \"Formal\"]; current: 0 }",
         [](QQuickItem *view) { view->setProperty("current", 0); },
         [colour](QQuickItem *view) {
             return colour(child(view, QStringLiteral("tone0"))->property("color"));
         }},
        {"a tone label's colour as another is chosen",
         "TonePicker { objectName: \"view\"; labels: [\"Casual\", \"Polite\", \"Formal\"]; current: 1 }\n"
         "TonePicker { objectName: \"reference\"; labels: [\"Casual\", \"Polite\", \"Formal\"]; current: 0 }",
         [](QQuickItem *view) { view->setProperty("current", 0); },
         [colour](QQuickItem *view) {
             return colour(child(view, QStringLiteral("tone1"))->property("color"));
         }},
        {"the field's border colour as it takes the focus",
         "InputFrame { objectName: \"view\"; width: 200; height: 40 }\n"
         "InputFrame { objectName: \"reference\"; width: 200; height: 40; focused: true }",
         [](QQuickItem *view) { view->setProperty("focused", true); }, borderColour},
        {"the field's border width as it takes the focus",
         "InputFrame { objectName: \"view\"; width: 200; height: 40 }\n"
         "InputFrame { objectName: \"reference\"; width: 200; height: 40; focused: true }",
         [](QQuickItem *view) { view->setProperty("focused", true); }, borderWidth},
        {"the field's border colour as it loses the focus",
         "InputFrame { objectName: \"view\"; width: 200; height: 40; focused: true }\n"
         "InputFrame { objectName: \"reference\"; width: 200; height: 40 }",
         [](QQuickItem *view) { view->setProperty("focused", false); }, borderColour},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto window = views.host("import QtQuick\nimport Daloro.Kit\nimport Daloro.Transcript\n"
                                 "Window { width: 600; height: 300; visible: true\nColumn {\n" +
                                     c.views + "\n}\n}",
                                 {});
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *view = item(*window, QStringLiteral("view"));
        ASSERT_TRUE(view);
        const QVariant after =
            c.after.isValid() ? c.after : c.look(item(*window, QStringLiteral("reference")));
        const QVariant before = c.look(view);
        ASSERT_NE(before, after);

        c.change(view);
        EXPECT_EQ(shownAs(c.look(view)), shownAs(before)) << "changed at once";
        EXPECT_TRUE(waitUntil([&] { return c.look(view) == after; })) << shownAs(c.look(view));
    }
}

// The colour `text` is drawn in by a rich text edit: the colour its markup gives it, else the
// edit's own ("text colour").
QString drawnColour(QQuickItem *edit, const QString &text)
{
    const auto *document = edit->property("textDocument").value<QQuickTextDocument *>();
    if (!document)
        return QStringLiteral("no document");
    for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.text().contains(text))
                continue;
            return fragment.charFormat().hasProperty(QTextFormat::ForegroundBrush)
                       ? fragment.charFormat().foreground().color().name()
                       : QStringLiteral("text colour");
        }
    }
    return QStringLiteral("not found");
}

// A filled button as drawn: its fill, its label's colour and its height.
QString filledButton(QQuickItem *button)
{
    if (!button)
        return QStringLiteral("no button");
    return QStringLiteral("fill %1, label %2, %3 px high")
        .arg(button->property("background").value<QQuickItem *>()->property("color").value<QColor>().name(),
             button->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>().name())
        .arg(button->height());
}

QString faded(QQuickItem *item)
{
    return QStringLiteral("opacity %1, scale %2").arg(item->opacity()).arg(item->scale());
}

// The reply box with speech output, so that the card offers Read Aloud.
class DrawnRulesTest : public ControlsWindowTest
{
protected:
    void SetUp() override
    {
        readsAloud = true;
        ControlsWindowTest::SetUp();
    }
};

// Rules a person sees, read from what the views draw, in both looks: the reply card's way back to
// the user's language ("Back to English:" in the green, the meaning after it in the text's own
// colour), the summary page's two actions in ink, and how the card's and the send button's faces
// answer a press (and the card's when disabled).
TEST_F(DrawnRulesTest, WhatTheViewsDrawInBothLooks)
{
    appSettings->setSourceLanguage(MeetingLanguage::spanish);
    appSettings->setTargetLanguage(MeetingLanguage::english);
    run(controller->refreshTranslationPack());
    controller->composer()->composeReply(QStringLiteral("Friday works for me"));
    ASSERT_TRUE(waitUntil([&] { return box->card() == ReplyBoxModel::Card::Ready; }));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *actions = items(*window, QStringLiteral("revealActions")).value(0);
        return actions && actions->opacity() == 1 && actions->property("risen").toDouble() == 0;
    }));
    box->add();
    field()->setProperty("text", QStringLiteral("Friday works for me"));

    // The summary page offering a summary, and one whose summary failed.
    SavedMeeting meeting;
    meeting.start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    meeting.end = meeting.start.addSecs(600);
    SavedMeeting::Line line;
    line.timestamp = meeting.start;
    line.speaker = QStringLiteral("Ana");
    line.original = QStringLiteral("Shall we start?");
    meeting.lines.append(line);
    MeetingSummaryPage::Actions actions;
    actions.summarize = [] {};
    MeetingSummaryPage offer;
    MeetingSummaryPage failed;
    for (MeetingSummaryPage *page : {&offer, &failed}) {
        page->setTimeTexts(QStringLiteral("en-US"), QTimeZone::utc());
        page->setActions(actions);
    }
    offer.show(meeting, std::nullopt, {});
    failed.show(meeting, SummaryState::failed(QStringLiteral("The service is down.")), {});
    auto summaries = views.host("import QtQuick\nimport QtQuick.Layouts\nimport Daloro.History\n"
                                "Window { id: w; width: 900; height: 800; visible: true\n"
                                "required property var offer; required property var failed\n"
                                "ColumnLayout { anchors.fill: parent\n"
                                "MeetingSummaryView { page: w.offer; Layout.fillWidth: true; "
                                "Layout.preferredHeight: 400 }\n"
                                "MeetingSummaryView { page: w.failed; Layout.fillWidth: true; "
                                "Layout.preferredHeight: 400 } } }",
                                {{QStringLiteral("offer"), QVariant::fromValue<QObject *>(&offer)},
                                 {QStringLiteral("failed"), QVariant::fromValue<QObject *>(&failed)}});
    ASSERT_TRUE(summaries);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(summaries.get()));

    // A button held down by the mouse while it is read, then let go away from it (not a click).
    QQuickItem *held = nullptr;
    const auto press = [&](const char *name) {
        return [this, &held, name] {
            held = item(*window, QString::fromLatin1(name));
            QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier,
                              held->mapToScene(QPointF(held->width() / 2, held->height() / 2)).toPoint());
        };
    };
    const auto release = [&] {
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        EXPECT_TRUE(waitUntil([&] { return !held->property("down").toBool(); }));
        held = nullptr;
    };
    struct Rule
    {
        const char *what;
        std::function<QString()> read;
        QString light;
        QString dark;
        std::function<void()> before = [] {};
        std::function<void()> after = [] {};
    };
    const QList<Rule> rules = {
        {"the way back to the user's language",
         [&] {
             QQuickItem *meaning = item(*window, QStringLiteral("meaningText"));
             return drawnColour(meaning, QStringLiteral("Back to English:")) + QStringLiteral(", then ") +
                    drawnColour(meaning, QStringLiteral("Friday works for me"));
         },
         QStringLiteral("#2e7d3a, then text colour"), QStringLiteral("#5dbb6a, then text colour")},
        {"Summarise Now",
         [&] { return filledButton(items(*summaries, QStringLiteral("summariseNow")).value(0)); },
         QStringLiteral("fill #17181d, label #ffffff, 34 px high"),
         QStringLiteral("fill #f1f1f4, label #17181d, 34 px high")},
        {"Try Again on a failed summary",
         [&] { return filledButton(items(*summaries, QStringLiteral("summaryTryAgain")).value(0)); },
         QStringLiteral("fill #17181d, label #ffffff, 32 px high"),
         QStringLiteral("fill #f1f1f4, label #17181d, 32 px high")},
        {"a card button held down", [&] { return faded(held); }, QStringLiteral("opacity 0.75, scale 0.97"),
         QStringLiteral("opacity 0.75, scale 0.97"), press("copyButton"), release},
        {"a prominent card button held down", [&] { return faded(held); },
         QStringLiteral("opacity 0.75, scale 0.97"), QStringLiteral("opacity 0.75, scale 0.97"),
         press("readAloudButton"), release},
        {"a disabled card button (Added)", [&] { return faded(item(*window, QStringLiteral("addButton"))); },
         QStringLiteral("opacity 0.6, scale 1"), QStringLiteral("opacity 0.6, scale 1")},
        {"the send button held down", [&] { return faded(held); }, QStringLiteral("opacity 0.8, scale 0.97"),
         QStringLiteral("opacity 0.8, scale 0.97"), press("sendButton"), release},
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        const bool dark = look == ThemeColor::Appearance::dark;
        for (const Rule &rule : rules) {
            SCOPED_TRACE(std::string(rule.what) + (dark ? " (dark)" : " (light)"));
            rule.before();
            const QString expected = dark ? rule.dark : rule.light;
            // Where the face eases, its end.
            EXPECT_TRUE(waitUntil([&] { return rule.read() == expected; })) << rule.read().toStdString();
            rule.after();
        }
    }
}

} // namespace
