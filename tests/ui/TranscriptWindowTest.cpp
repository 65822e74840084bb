#include "ControlsTestSupport.h"
#include "TranscriptTestSupport.h"
#include "core/HotKeys.h"
#include "ui/HitHighlighter.h"
#include "ui/MeetingCommands.h"
#include "ui/MeetingSummaryPage.h"
#include "ui/TranscriptHistory.h"
#include "ui/TranscriptLines.h"
#include "ui/TranscriptViewModel.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <tuple>

using namespace daloro;
using namespace daloro::test;

namespace {

// The transcript window loaded offscreen over a session with fake engines.
class TranscriptWindowTest : public TranscriptSessionTest
{
protected:
    // Lines of one, two or three wrapped rows, in turn, from alternating speakers; with
    // `someJapanese`, every fifth a short Japanese one instead.
    // `askedEvery`: every so many lines (from the fourth) one is asked of the user ("Asked you");
    // `refinedEvery`: every so many lines one has its enhanced translation (no "Instant" pill).
    void appendLines(int count, int from = 0, bool someJapanese = false, int askedEvery = 0,
                     int refinedEvery = 0)
    {
        const QStringList japanese = {QStringLiteral("来週の会議までに見積もりを更新してください。"),
                                      QStringLiteral("先方の確認が取れ次第、改めてご連絡します。"),
                                      QStringLiteral("納期が二週間ほど遅れる可能性があります。")};
        for (int i = from; i < from + count; ++i) {
            Segment s;
            s.id = QUuid::createUuid();
            s.speaker = QString::number(i / 3 % 2 + 1);
            s.run = transcript.run();
            s.timestamp = QDateTime(QDate(2026, 3, 2), QTime(10, 0)).addSecs(i * 4);
            s.original =
                QStringLiteral("line %1 ").arg(i) + QStringLiteral("words ").repeated(1 + (i % 3) * 40);
            if (someJapanese && i % 5 == 2)
                s.original = japanese[i / 5 % 3];
            s.draftTranslation = QStringLiteral("translation %1").arg(i);
            s.toUser = askedEvery > 0 && i % askedEvery == 3;
            if (refinedEvery > 0 && i % refinedEvery == 0)
                s.refinedTranslation = QStringLiteral("refined %1").arg(i);
            transcript.append(s);
        }
    }

    QQuickWindow &open(int width = 1320, int height = 720)
    {
        // A window opened over a meeting that already has its lines, as when the user opens it.
        view = std::make_unique<TranscriptViewModel>(windowServices());
        QQuickWindow &w = TranscriptSessionTest::open(width, height);
        EXPECT_TRUE(waitUntil([&] { return w.contentItem()->height() == height; }));
        return w;
    }

    QQuickItem *list() { return item(*window, QStringLiteral("transcriptList")); }
    bool following()
    {
        return QQmlProperty::read(list()->parentItem(), QStringLiteral("following")).toBool();
    }
    // Lets the list lay out and settle, then waits for a frame: the rows' own Columns, Rows and
    // Flows place their children when the window polishes its items for a frame.
    void settleView()
    {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        bool polished = false;
        const auto connection = QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, window.get(), [&polished] { polished = true; },
            Qt::DirectConnection);
        window->update();
        EXPECT_TRUE(waitUntil([&] { return polished; })) << "a frame";
        QObject::disconnect(connection);
    }
    // The line a row shows, by its id.
    static QString lineIdOf(QQuickItem *row)
    {
        const auto *line = row->property("line").value<QObject *>();
        return line ? line->property("lineId").toString() : QString();
    }
    // The rows within the list's view. Rows kept aside for reuse are left out: they wait where
    // they were (hidden from the screen, not from isVisible()) with whatever their last line was.
    QList<QQuickItem *> rowsInView()
    {
        QQuickItem *flick = list();
        QList<QQuickItem *> rows;
        for (QQuickItem *row : items(*window, QStringLiteral("segmentRow"))) {
            if (row->property("pooled").toBool())
                continue;
            const QRectF at = row->mapRectToItem(flick, QRectF(0, 0, row->width(), row->height()));
            if (at.bottom() > 0 && at.top() < flick->height())
                rows.append(row);
        }
        return rows;
    }
    // The search hits a text item paints, as [start, length] pairs of whole numbers.
    static QList<QPair<int, int>> hitsOf(const QVariant &hits)
    {
        QList<QPair<int, int>> pairs;
        for (const QVariant &hit : hits.toList()) {
            const QVariantList pair = hit.toList();
            pairs.append(pair.size() == 2 ? qMakePair(pair[0].toInt(), pair[1].toInt()) : qMakePair(-1, -1));
        }
        return pairs;
    }
    // The ranges painted behind a text item's text, as [start, length] in the whole text.
    static QList<QPair<int, int>> paintedOf(QQuickItem *text)
    {
        QList<QPair<int, int>> pairs;
        const QTextDocument *document =
            text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (const QTextLayout::FormatRange &range : block.layout()->formats())
                if (range.format.hasProperty(QTextFormat::BackgroundBrush))
                    pairs.append(qMakePair(block.position() + range.start, range.length));
        return pairs;
    }
    // The shown (visible) items named `name` in `row`.
    static QList<QQuickItem *> shownIn(QQuickItem *row, const QString &name)
    {
        QList<QQuickItem *> all;
        collect(row, name, all);
        QList<QQuickItem *> shown;
        for (QQuickItem *item : std::as_const(all))
            if (item->isVisible())
                shown.append(item);
        return shown;
    }
    // A row shows what the rows' model says of its line, and nothing of the lines it had before:
    // the header (avatar and name) exactly when the line has one, with the line's name; the texts;
    // and the hits painted on their ranges.
    void expectRowShowsItsLine(QQuickItem *row)
    {
        const TranscriptLines &lines = *view->lines();
        const int index = row->property("line").value<QObject *>()->property("index").toInt();
        const QModelIndex at = lines.index(index);
        SCOPED_TRACE(at.data(TranscriptLines::OriginalRole).toString().left(12).toStdString());
        const bool header = at.data(TranscriptLines::ShowsHeaderRole).toBool();
        const QList<QQuickItem *> names = shownIn(row, QStringLiteral("speakerNameText"));
        ASSERT_EQ(names.size(), header ? 1 : 0) << "a header exactly where the line has one";
        EXPECT_EQ(shownIn(row, QStringLiteral("avatarButton")).size(), header ? 1 : 0);
        if (header) {
            EXPECT_EQ(names.first()->property("text"), at.data(TranscriptLines::NameRole));
        }
        for (const auto &[name, text, hits] :
             {std::tuple{"translationText", TranscriptLines::TranslationRole,
                         TranscriptLines::TranslationHitsRole},
              std::tuple{"originalText", TranscriptLines::OriginalRole, TranscriptLines::OriginalHitsRole}}) {
            const QList<QQuickItem *> shown = shownIn(row, QString::fromLatin1(name));
            ASSERT_EQ(shown.size(), 1) << name;
            EXPECT_EQ(shown.first()->property("text"), at.data(text)) << name;
            const auto *painter = shown.first()->findChild<HitHighlighter *>();
            ASSERT_TRUE(painter) << name;
            EXPECT_EQ(hitsOf(painter->hits()), hitsOf(at.data(hits))) << name;
            EXPECT_EQ(paintedOf(shown.first()), hitsOf(at.data(hits)))
                << name << ": painted where the hits are";
        }
        // The texts start where the row's text starts; a badge goes before the translation.
        const bool badge = !at.data(TranscriptLines::AlertLabelRole).toString().isEmpty();
        EXPECT_EQ(shownIn(row, QStringLiteral("lineAlertBadge")).size(), badge ? 1 : 0);
        if (!badge) {
            for (const char *name : {"translationText", "originalText"}) {
                QQuickItem *text = shownIn(row, QString::fromLatin1(name)).first();
                EXPECT_EQ(text->mapToItem(row, QPointF(0, 0)).x(), 50) << name;
            }
        }
        // The texts start under the header, or at the row's top padding without one.
        QQuickItem *translation = shownIn(row, QStringLiteral("translationText")).first();
        const qreal textTop = translation->mapToItem(row, QPointF(0, 0)).y();
        if (header) {
            QQuickItem *name = names.first();
            EXPECT_GT(textTop, name->mapToItem(row, QPointF(0, name->height())).y()) << "under the header";
        } else if (!badge && !at.data(TranscriptLines::ToUserRole).toBool()) {
            EXPECT_EQ(textTop, 10) << "at the top";
        }
        // A line without pill or mark after its translation wraps it at the row's width.
        const bool compact = at.data(TranscriptLines::CompactRole).toBool();
        if (!compact && shownIn(row, QStringLiteral("statusPill")).isEmpty() &&
            shownIn(row, QStringLiteral("inlineBookmark")).isEmpty()) {
            QQuickItem *text = shownIn(row, QStringLiteral("translationText")).first();
            EXPECT_EQ(text->mapToItem(row, QPointF(text->width(), 0)).x(), row->width())
                << "the translation's right end";
        }
    }
    // The shown text starting with `prefix`. A row the list has let go of shows no text once put
    // aside for reuse, but is not always hidden yet (and then holds no line), so only visible texts
    // of rows that hold a line count.
    QQuickItem *rowShowing(const QString &prefix)
    {
        for (QQuickItem *text : items(*window, QStringLiteral("originalText"))) {
            if (!text->isVisible() || !text->property("text").toString().startsWith(prefix))
                continue;
            QQuickItem *row = text;
            while (row && row->objectName() != QLatin1String("segmentRow"))
                row = row->parentItem();
            const auto *line = row ? row->property("line").value<QObject *>() : nullptr;
            const int index = line ? line->property("index").toInt() : -1;
            if (index >= 0 && index < view->lines()->rowCount())
                return text;
        }
        return nullptr;
    }
};

} // namespace

// A long meeting builds only the rows on screen, and stays on its newest line.
TEST_F(TranscriptWindowTest, ThreeThousandLinesMakeAScreenfulOfRows)
{
    appendLines(3000);
    open();
    settleView();
    const qsizetype rows = items(*window, QStringLiteral("segmentRow")).size();
    EXPECT_GT(rows, 2);
    EXPECT_LT(rows, 80);
    EXPECT_TRUE(following());
    EXPECT_TRUE(waitUntil([&] { return rowShowing(QStringLiteral("line 2999 ")) != nullptr; }))
        << "the newest line is on screen";
    EXPECT_TRUE(items(*window, QStringLiteral("readinessHeading")).isEmpty());
}

// Only the row under the pointer takes hover: its name buttons answer it (tooltips) and its line
// actions show, on that row alone; the texts never take it, so that the window's pointer passes
// over the other rows' items find nothing to visit.
TEST_F(TranscriptWindowTest, OnlyTheRowUnderThePointerTakesHover)
{
    appendLines(60);
    open(1000, 600);
    settleView();
    const auto takingHover = [&](const QString &name) {
        QList<QQuickItem *> taking;
        for (QQuickItem *found : items(*window, name))
            if (found->acceptHoverEvents())
                taking.append(found);
        return taking;
    };
    for (const QString &text : {QStringLiteral("translationText"), QStringLiteral("originalText")})
        EXPECT_TRUE(takingHover(text).isEmpty()) << text.toStdString();
    EXPECT_TRUE(takingHover(QStringLiteral("speakerName")).isEmpty());
    EXPECT_TRUE(takingHover(QStringLiteral("avatarButton")).isEmpty());

    // The pointer onto the name of a row in the middle of the view.
    QQuickItem *name = nullptr;
    for (QQuickItem *row : rowsInView()) {
        QList<QQuickItem *> names;
        collect(row, QStringLiteral("speakerName"), names);
        const QPointF at = names.isEmpty() ? QPointF() : names.first()->mapToScene(QPointF(4, 4));
        if (!names.isEmpty() && at.y() > 100 && at.y() < 500) {
            name = names.first();
            break;
        }
    }
    ASSERT_TRUE(name);
    QQuickItem *row = name;
    while (row && row->objectName() != QLatin1String("segmentRow"))
        row = row->parentItem();
    ASSERT_TRUE(row);
    QTest::mouseMove(window.get(), name->mapToScene(QPointF(4, 4)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return row->property("pointerOver").toBool(); }));
    EXPECT_EQ(takingHover(QStringLiteral("speakerName")), QList<QQuickItem *>{name});
    EXPECT_TRUE(waitUntil([&] { return items(*window, QStringLiteral("lineActions")).size() == 1; }));
    QList<QQuickItem *> actions;
    collect(row, QStringLiteral("lineActions"), actions);
    EXPECT_EQ(actions.size(), 1) << "the line actions show on the row under the pointer";
    for (const QString &text : {QStringLiteral("translationText"), QStringLiteral("originalText")})
        EXPECT_TRUE(takingHover(text).isEmpty()) << text.toStdString();

    // Away from the rows: none takes hover again.
    QTest::mouseMove(window.get(), QPoint(995, 595));
    EXPECT_TRUE(waitUntil([&] { return !row->property("pointerOver").toBool(); }));
    EXPECT_TRUE(takingHover(QStringLiteral("speakerName")).isEmpty());
}

// A live text that changes updates its row in place: the same delegate, new text.
TEST_F(TranscriptWindowTest, LiveTextUpdatesItsRowInPlace)
{
    appendLines(3);
    open();
    transcript.setLiveText(QStringLiteral("hel"), QStringLiteral("1"), AudioSource::meeting);
    settleView();
    const auto live = items(*window, QStringLiteral("liveOriginal"));
    ASSERT_EQ(live.size(), 1);
    QSignalSpy changed(view->lines(), &QAbstractItemModel::dataChanged);
    transcript.setLiveText(QStringLiteral("hello there"), QStringLiteral("1"), AudioSource::meeting);
    EXPECT_EQ(changed.size(), 1);
    settleView();
    const auto after = items(*window, QStringLiteral("liveOriginal"));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first(), live.first());
    EXPECT_EQ(after.first()->property("text").toString(), QStringLiteral("hello there"));
}

// Scrolling up through rows of different heights stops following: new lines then leave the view
// where the user put it, and "Latest" brings it back.
TEST_F(TranscriptWindowTest, ScrollingUpStopsFollowing)
{
    appendLines(300);
    open(1000, 600);
    settleView();
    ASSERT_TRUE(following());
    QQuickItem *flick = list();
    for (int step = 0; step < 40; ++step) {
        flick->setProperty("contentY", flick->property("contentY").toDouble() - 60);
        settleView();
    }
    EXPECT_FALSE(following());
    const double at = flick->property("contentY").toDouble();
    appendLines(5, 300);
    settleView();
    EXPECT_NEAR(flick->property("contentY").toDouble(), at, 1.0) << "new lines do not move the view";
    QQuickItem *latest = item(*window, QStringLiteral("latestButton"));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isVisible());
    click(latest);
    EXPECT_TRUE(waitUntil([&] { return following() && rowShowing(QStringLiteral("line 304 ")) != nullptr; }));
}

// "Latest" shows only over lines: a list scrolled up and then emptied by a new meeting, whose
// checklist comes once listening stops, has no newest line to go to.
TEST_F(TranscriptWindowTest, LatestShowsOnlyOverLines)
{
    appSettings->setSaveTranscripts(true);
    // Low enough that the checklist is taller than the list's view.
    open(1000, 400);
    startListening();
    appendLines(300);
    settleView();
    QQuickItem *flick = list();
    for (int step = 0; step < 40; ++step) {
        flick->setProperty("contentY", flick->property("contentY").toDouble() - 60);
        settleView();
    }
    ASSERT_FALSE(following());
    QQuickItem *latest = item(*window, QStringLiteral("latestButton"));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isVisible()) << "over the lines scrolled up";

    view->startNewMeeting();
    ASSERT_TRUE(view->confirmingNewMeeting());
    view->confirmNewMeeting();
    run(controller->stop());
    settleView();
    ASSERT_TRUE(transcript.segments().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !items(*window, QStringLiteral("readinessHeading")).isEmpty(); }));
    EXPECT_FALSE(latest->isVisible()) << "over the empty meeting's checklist";
}

namespace {

// Global keys whose hold a test sets; the grab's outcome is the window system's, and it can change
// after the window's first frame (the keys grabbed again when the keyboard changes).
class HeldKeys final : public HotKeys
{
public:
    void bind(QList<Binding> bindings) override { m_bound = std::move(bindings); }
    [[nodiscard]] QStringList grabbed() const override
    {
        QStringList texts;
        for (const Binding &binding : m_bound)
            if (m_held)
                texts.append(keyText(binding.letter));
        return texts;
    }
    void hold(bool held)
    {
        m_held = held;
        Q_EMIT grabsChanged();
    }

private:
    QList<Binding> m_bound = standardBindings({}, {}, {});
    bool m_held = true;
};

} // namespace

// The checklist's hint names the listening key while the program holds it, and nothing otherwise;
// either way the window is laid out as in its first frame: the checklist's rows, its Start button
// and whatever stands below keep their places when the hold changes.
TEST_F(TranscriptWindowTest, TheChecklistKeepsItsLayoutWhenTheKeysHoldChanges)
{
    HeldKeys keys;
    TranscriptWindowServices services = windowServices();
    services.hotKeys = &keys;
    view = std::make_unique<TranscriptViewModel>(std::move(services));
    TranscriptSessionTest::open();
    QQuickItem *hint = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto found = items(*window, QStringLiteral("readinessHint"), false);
        hint = found.isEmpty() ? nullptr : found.first();
        return hint && hint->isVisible();
    }));
    EXPECT_EQ(hint->property("text").toString(),
              QStringLiteral("Ctrl+Alt+T starts and pauses from any app."));
    QQuickItem *checklist = item(*window, QStringLiteral("readinessView"));
    ASSERT_TRUE(checklist);
    const auto laidOut = [&] {
        checklist->ensurePolished();
        return std::tuple(checklist->implicitHeight(), hint->mapToScene(QPointF(0, 0)).y(), hint->height());
    };
    // As first laid out, once the list has placed the checklist.
    std::tuple<qreal, qreal, qreal> held;
    ASSERT_TRUE(waitUntil([&] { return std::exchange(held, laidOut()) == held; }));
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held again" : "not held");
        keys.hold(hold);
        EXPECT_EQ(hint->property("text").toString().isEmpty(), !hold);
        EXPECT_TRUE(waitUntil([&] { return laidOut() == held; }))
            << "the checklist's height and its hint's line: " << std::get<0>(laidOut()) << ", "
            << std::get<1>(laidOut()) << " from " << std::get<0>(held) << ", " << std::get<1>(held);
    }
}

// The bookmarks toggle's tooltip says what the next click does, also right after a click: when the
// tooltip shows, and when it was on its way (the pointer had just come back onto the toggle).
TEST_F(TranscriptWindowTest, TheBookmarksTooltipChangesWithTheClick)
{
    appendLines(3);
    open(1000, 600);
    view->lines()->toggleBookmark(1);
    settleView();
    QQuickItem *toggle = item(*window, QStringLiteral("bookmarksToggle"));
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(waitUntil([&] { return toggle->isEnabled(); }));
    // The tooltip the window shows: the text of the popup open over the scene.
    const auto shownTip = [&] {
        QList<QQuickItem *> stack{window->contentItem()};
        while (!stack.isEmpty()) {
            QQuickItem *next = stack.takeLast();
            if (next->isVisible() && qstrcmp(next->metaObject()->className(), "QQuickPopupItem") == 0)
                for (QQuickItem *inside : next->childItems())
                    if (inside->isVisible() && inside->inherits("QQuickText"))
                        return inside->property("text").toString();
            stack.append(next->childItems());
        }
        return QString();
    };
    const QString onlyBookmarks = QStringLiteral("Show only bookmarked lines");
    const QString everyLine = QStringLiteral("Show every line");
    const QPoint centre = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint();
    QTest::mouseMove(window.get(), centre);
    ASSERT_TRUE(waitUntil([&] { return shownTip() == onlyBookmarks; })) << shownTip().toStdString();

    // Clicked while it shows.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownTip(), everyLine);

    // Clicked while it is on its way: the pointer leaves the toggle and comes back.
    QTest::mouseMove(window.get(), QPoint(centre.x(), centre.y() + 200));
    ASSERT_TRUE(waitUntil([&] { return shownTip().isEmpty(); }));
    QTest::mouseMove(window.get(), centre);
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_FALSE(view->bookmarksOnly());
    EXPECT_TRUE(waitUntil([&] { return !shownTip().isEmpty(); }));
    EXPECT_EQ(shownTip(), onlyBookmarks);
}

// The "Connection lost. Reconnecting…" spinner is drawn in the banner's text colour, which shows
// on the band in both looks.
TEST_F(TranscriptWindowTest, TheReconnectingSpinnerTakesTheBannersTextColour)
{
    open(1000, 600);
    startListening();
    engine(AudioSource::meeting).sendReconnecting(true);
    settleView();
    ASSERT_TRUE(waitUntil([&] { return !items(*window, QStringLiteral("bannerSpinner")).isEmpty(); }));
    QQuickItem *spinner = item(*window, QStringLiteral("bannerSpinner"));
    QQuickItem *text = item(*window, QStringLiteral("bannerText"));
    ASSERT_TRUE(spinner && text);
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        views.appearance.force(look);
        auto *drawn = spinner->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->property("pen").value<QColor>(), text->property("color").value<QColor>())
            << (look == ThemeColor::Appearance::dark ? "dark" : "light");
    }
    views.appearance.force(ThemeColor::Appearance::light);
}

// Rows scrolled out are given the lines scrolled in: each shows and answers for its own line, and
// starts without the line actions or the selection it had.
TEST_F(TranscriptWindowTest, ReusedRowsStartFreshOnTheirOwnLine)
{
    appendLines(300);
    open(1000, 600);
    settleView();
    QSet<QString> first;
    for (QQuickItem *row : rowsInView()) {
        first.insert(lineIdOf(row));
        row->setProperty("actionsWanted", true);
        QList<QQuickItem *> texts;
        collect(row, QStringLiteral("originalText"), texts);
        ASSERT_EQ(texts.size(), 1);
        QMetaObject::invokeMethod(texts.first(), "selectAll");
        ASSERT_FALSE(texts.first()->property("selectedText").toString().isEmpty());
    }
    ASSERT_FALSE(first.isEmpty());

    const TranscriptLines &lines = *view->lines();
    QSet<QQuickItem *> rowsSeen;
    QSet<QString> linesSeen;
    QQuickItem *flick = list();
    for (int step = 0; step < 60; ++step) {
        flick->setProperty("contentY", flick->property("contentY").toDouble() - 150);
        settleView();
        for (QQuickItem *row : rowsInView()) {
            const QString id = lineIdOf(row);
            SCOPED_TRACE(id.toStdString());
            rowsSeen.insert(row);
            linesSeen.insert(id);
            const int index = row->property("line").value<QObject *>()->property("index").toInt();
            EXPECT_EQ(lines.data(lines.index(index), TranscriptLines::LineIdRole).toString(), id);
            QList<QQuickItem *> texts;
            collect(row, QStringLiteral("originalText"), texts);
            ASSERT_EQ(texts.size(), 1);
            EXPECT_EQ(texts.first()->property("text"),
                      lines.data(lines.index(index), TranscriptLines::OriginalRole));
            if (!first.contains(id)) {
                EXPECT_FALSE(row->property("actionsWanted").toBool());
                EXPECT_TRUE(texts.first()->property("selectedText").toString().isEmpty());
            }
            expectRowShowsItsLine(row);
        }
    }
    EXPECT_LT(rowsSeen.size(), linesSeen.size()) << "rows were given other lines";
}

// A search gives the rows on screen other lines, with and without a header or a badge, and takes
// them back, in a list at its end and in one scrolled up: each row shows its own line's header,
// texts, badge and hits, never those of the line it had.
TEST_F(TranscriptWindowTest, RowsGivenOtherLinesBySearchShowTheirOwn)
{
    appendLines(300, 0, true, 7, 2);
    open(1000, 600);
    settleView();
    // Narrowed to scattered lines (other speakers above them), to one line, widened, taken back;
    // then again from the middle of the meeting, and while the list is hidden (the summary shows).
    const QString scrollUp = QStringLiteral("(scrolled up)");
    const QString hidden = QStringLiteral("hidden:");
    for (QString query :
         {QStringLiteral("line 2"), QStringLiteral("line 29"), QStringLiteral("line 299"),
          QStringLiteral("9 wor"), QString(), QStringLiteral("WORDS"), QString(), scrollUp,
          QStringLiteral("line 1"), QStringLiteral("line 15"), QStringLiteral("9 wor"), QString(),
          QStringLiteral("の"), QString(), QStringLiteral("hidden:の"), QStringLiteral("hidden:"),
          QStringLiteral("hidden:の"), QStringLiteral("hidden:line 2"), QStringLiteral("hidden:")}) {
        SCOPED_TRACE(query.toStdString());
        if (query == scrollUp) {
            QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, 150), Q_ARG(int, 0));
            settleView();
            ASSERT_FALSE(following());
            continue;
        }
        QQuickItem *page = list()->parentItem();
        if (query.startsWith(hidden)) {
            query.remove(0, hidden.size());
            page->setVisible(false);
            settleView();
        }
        view->setQuery(query);
        settleView();
        page->setVisible(true);
        settleView();
        int shown = 0;
        for (QQuickItem *row : rowsInView()) {
            // A row the list has just let go of (no line any more) waits to be given another.
            const int index = row->property("line").value<QObject *>()->property("index").toInt();
            if (index < 0 || index >= view->lines()->rowCount())
                continue;
            ++shown;
            expectRowShowsItsLine(row);
        }
        EXPECT_GT(shown, 0);
    }
}

// A search narrows, widens and takes back the rows of a long meeting whose rows the list has only
// estimated: the list the user never scrolled stays on the newest line. (A narrowing search moves
// the view up with the content's end; taken for the user's scroll, it left the list off the end,
// and at the top of the meeting once the search was cleared.)
TEST_F(TranscriptWindowTest, SearchingKeepsFollowing)
{
    appendLines(3000, 0, true);
    open(1320, 720);
    settleView();
    ASSERT_TRUE(following());
    for (const QString &query :
         {QStringLiteral("l"), QStringLiteral("li"), QStringLiteral("line 2"), QStringLiteral("line 29"),
          QStringLiteral("line 2"), QStringLiteral("9 wor"), QString(), QStringLiteral("会"), QString(),
          QStringLiteral("会"), QString(), QStringLiteral("line 1999"), QString()}) {
        SCOPED_TRACE(query.toStdString());
        view->setQuery(query);
        settleView();
        EXPECT_TRUE(following());
    }
}

// A search for a rare word taken back while the list follows the newest line: the list gives
// lines only to about the rows it shows at the end. It filled its place with rows from the meeting's
// top first, then moved to the end and gave rows lines again: twice the rows on the key where a
// search shows the most.
TEST_F(TranscriptWindowTest, TakingASearchBackGivesLinesOnlyToTheRowsAtTheEnd)
{
    appendLines(3000, 0, true);
    open(1320, 720);
    settleView();
    view->setQuery(QStringLiteral("会"));
    settleView();
    ASSERT_TRUE(following());
    // Each row's turns between kept aside (`pooled`) and given a line, from here on.
    struct Watched
    {
        QQuickItem *row;
        bool pooled;
        std::unique_ptr<QSignalSpy> turns;
    };
    std::vector<Watched> rows;
    for (QQuickItem *row : items(*window, QStringLiteral("segmentRow"), false))
        rows.push_back({row, row->property("pooled").toBool(),
                        std::make_unique<QSignalSpy>(row, SIGNAL(pooledChanged()))});

    view->setQuery(QString());
    settleView();
    EXPECT_TRUE(following());
    EXPECT_TRUE(rowShowing(QStringLiteral("line 2999 ")) != nullptr) << "the newest line is on screen";
    // Rows made, and rows given their next line (each turn from kept aside to shown).
    qsizetype given = items(*window, QStringLiteral("segmentRow"), false).size() - qsizetype(rows.size());
    for (const Watched &watched : rows)
        given += watched.pooled ? (watched.turns->size() + 1) / 2 : watched.turns->size() / 2;
    const qsizetype shown = rowsInView().size();
    EXPECT_GT(shown, 0);
    // The rows in view, and those the list keeps built just above them (its cache).
    EXPECT_LE(given, shown + 4) << shown << " rows in view";
}

// A reader who scrolled the list keeps their line when a search narrows, widens or is taken back:
// the line at the top of the list stays where it was, with the lines around it now. The list kept
// its first row, often one the change took away; rows coming right above it pushed it down; and a
// rare word's search taken back took every row it showed at once, after which it showed the
// meeting's first lines in their place.
TEST_F(TranscriptWindowTest, ANewFilterKeepsTheLineAtTheTop)
{
    appendLines(3000, 0, true);
    open(1320, 720);
    settleView();
    QQuickItem *flick = list();
    const auto scrollTo = [&](int row) {
        QMetaObject::invokeMethod(flick, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
        flick->setProperty("contentY", flick->property("contentY").toReal() + 15);
        settleView();
    };
    const auto topRow = [&]() -> QQuickItem * {
        QQuickItem *top = nullptr;
        qreal topY = 0;
        for (QQuickItem *row : rowsInView()) {
            const qreal y = row->mapToItem(flick, QPointF(0, 0)).y();
            if (!top || y < topY) {
                top = row;
                topY = y;
            }
        }
        return top;
    };
    const auto keepsTheTopLine = [&](const QString &query) {
        SCOPED_TRACE(query.toStdString());
        QQuickItem *before = topRow();
        ASSERT_TRUE(before);
        const QString line = lineIdOf(before);
        const qreal y = before->mapToItem(flick, QPointF(0, 0)).y();
        view->setQuery(query);
        settleView();
        EXPECT_FALSE(following());
        QQuickItem *after = topRow();
        ASSERT_TRUE(after);
        EXPECT_EQ(lineIdOf(after).toStdString(), line.toStdString());
        EXPECT_NEAR(after->mapToItem(flick, QPointF(0, 0)).y(), y, 1.0);
    };
    // Line 1500 at the top: narrowed to it and the lines around it, widened, taken back.
    scrollTo(1500);
    ASSERT_FALSE(following());
    for (const QString &query : {QStringLiteral("line 15"), QStringLiteral("line 1"), QString()})
        keepsTheTopLine(query);
    // A rare word's results, scrolled, then taken back.
    view->setQuery(QStringLiteral("会"));
    settleView();
    scrollTo(100);
    keepsTheTopLine(QString());
}

// A line shown from elsewhere is scrolled to the middle of the list and highlighted, also when the
// rows between are built only on the way (their heights estimated until then).
TEST_F(TranscriptWindowTest, ARevealCentresItsLine)
{
    appendLines(400);
    open(1000, 600);
    settleView();
    view->showLine(20);
    EXPECT_TRUE(waitUntil([&] { return view->lineToShowText().isEmpty(); }));
    QQuickItem *flick = list();
    const auto rowOf = [&](int line) {
        QQuickItem *row = rowShowing(QStringLiteral("line %1 ").arg(line));
        while (row && row->objectName() != QLatin1String("segmentRow"))
            row = row->parentItem();
        return row;
    };
    const auto centred = [&] {
        QQuickItem *row = rowOf(20);
        if (!row)
            return false;
        const QPointF centre = row->mapToItem(flick, QPointF(0, row->height() / 2));
        return std::abs(centre.y() - flick->height() / 2) < 30;
    };
    EXPECT_TRUE(waitUntil(centred)) << "line 20 in the middle";
    EXPECT_FALSE(following());
    const auto highlights = items(*window, QStringLiteral("lineHighlight"));
    EXPECT_EQ(highlights.size(), 1);

    // The rows around it are finished over the next turns, and texts grow as translations come:
    // a row above that grows does not push the line out of the middle...
    const auto grow = [&](int line) {
        QQuickItem *row = rowOf(line);
        const qreal before = row ? row->height() : 0;
        transcript.setDraftTranslation(transcript.segments().at(line).id,
                                       QStringLiteral("longer ").repeated(120 + line));
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem *grown = rowOf(line);
            return grown && grown->height() > before + 40;
        })) << "line "
            << line << " grew";
    };
    grow(19);
    EXPECT_TRUE(waitUntil(centred)) << "line 20 held in the middle";

    // ...until the user scrolls: then the view stays where the user left it.
    const qreal scrolled = flick->property("contentY").toReal() - 40;
    flick->setProperty("contentY", scrolled);
    grow(18);
    settleView();
    EXPECT_EQ(flick->property("contentY").toReal(), scrolled);
}

// The naming popover lives in the list, not in a row: it stays open while its row scrolls away.
TEST_F(TranscriptWindowTest, ThePopoverHostSurvivesItsRowScrollingOut)
{
    appendLines(400);
    open(1000, 600);
    settleView();
    EXPECT_FALSE(window->findChild<QObject *>(QStringLiteral("namingPopover")))
        << "made only when a name is first clicked";

    QQuickItem *name = items(*window, QStringLiteral("speakerName")).last();
    QQuickItem *row = name;
    while (row && row->objectName() != QLatin1String("segmentRow"))
        row = row->parentItem();
    ASSERT_TRUE(row);
    QMetaObject::invokeMethod(row, "namingRequested", Q_ARG(QQuickItem *, name));
    QObject *popover = window->findChild<QObject *>(QStringLiteral("namingPopover"));
    ASSERT_TRUE(popover);
    ASSERT_TRUE(waitUntil([&] { return popover->property("opened").toBool(); }));
    const QString lineId = popover->property("lineId").toString();
    EXPECT_FALSE(lineId.isEmpty());

    QPointer<QQuickItem> gone = row;
    list()->setProperty("contentY", 0);
    settleView();
    // The list gives rows scrolled out to the lines scrolled in: the row may be back, with another
    // line.
    EXPECT_FALSE(gone && gone->isVisible() && lineIdOf(gone) == lineId) << "the row scrolled away";
    EXPECT_TRUE(popover->property("opened").toBool());
    EXPECT_EQ(popover->property("lineId").toString(), lineId);
    QQuickItem *title = item(*window, QStringLiteral("namingTitle"));
    ASSERT_TRUE(title) << "the naming view is still in the popover";
    EXPECT_TRUE(title->isVisible());
    EXPECT_FALSE(title->property("text").toString().isEmpty());
}

// Return starts listening from the checklist, never from the search field.
TEST_F(TranscriptWindowTest, ReturnStartsOnlyOutsideTheSearch)
{
    run(controller->refreshTranslationPack());
    QQuickWindow &w = open();
    window->requestActivate();
    settleView();
    ASSERT_FALSE(items(w, QStringLiteral("readinessStart")).isEmpty());
    QQuickItem *search = item(w, QStringLiteral("searchField"));
    search->forceActiveFocus();
    typeText(w, "budget");
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(toggles, 0) << "Return in the search field";
    EXPECT_EQ(view->query(), QStringLiteral("budget"));

    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(view->query(), QString()) << "Escape clears the search";
    EXPECT_FALSE(search->hasActiveFocus());
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_EQ(toggles, 1);

    // Ctrl+F takes the focus back to the search.
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasActiveFocus());
}

// The new-meeting question is made only once it is asked: each time it comes it shows the question
// of that moment, its buttons answer it, and once closed it is let go.
TEST_F(TranscriptWindowTest, TheNewMeetingQuestionIsMadeWhenAskedAndLetGoOnceAnswered)
{
    appSettings->setSaveTranscripts(true);
    QQuickWindow &w = open();
    settleView();
    const auto made = [&] { return !items(w, QStringLiteral("newMeetingMessage"), false).isEmpty(); };
    EXPECT_FALSE(made()) << "nothing asked yet";

    startListening();
    appendLines(1);
    view->startNewMeeting();
    ASSERT_TRUE(view->confirmingNewMeeting());
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("newMeetingMessage")).isEmpty(); }));
    EXPECT_EQ(texts(items(w, QStringLiteral("newMeetingMessage"))), QStringList{view->newMeetingMessage()});
    EXPECT_TRUE(view->newMeetingMessage().contains(QStringLiteral("saved in Meeting History")));
    click(item(w, QStringLiteral("newMeetingCancel")));
    EXPECT_FALSE(view->confirmingNewMeeting());
    EXPECT_EQ(transcript.segments().size(), 1) << "cancelling keeps the meeting";
    EXPECT_TRUE(waitUntil([&] { return !made(); })) << "let go once closed";

    // Asked again in another situation: a dialog made afresh with that question; confirming starts
    // the new meeting.
    appSettings->setSaveTranscripts(false);
    view->startNewMeeting();
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("newMeetingMessage")).isEmpty(); }));
    EXPECT_EQ(texts(items(w, QStringLiteral("newMeetingMessage"))), QStringList{view->newMeetingMessage()});
    EXPECT_TRUE(view->newMeetingMessage().startsWith(QStringLiteral("This clears all 1 ")))
        << view->newMeetingMessage().toStdString();
    click(item(w, QStringLiteral("newMeetingConfirm")));
    EXPECT_FALSE(view->confirmingNewMeeting());
    EXPECT_TRUE(transcript.segments().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !made(); }));
}

// "About Tovi?" is made the first time it is asked for and shows the program's version then; OK
// closes it, by a click or by Return (which then starts nothing behind it), and it opens again.
TEST_F(TranscriptWindowTest, AboutIsMadeWhenFirstAskedForWithTheVersion)
{
    run(controller->refreshTranslationPack());
    FakeCommands commands;
    TranscriptWindowServices services = windowServices();
    services.commands = &commands;
    services.version = QStringLiteral("4.5.6");
    services.build = QStringLiteral("789");
    view = std::make_unique<TranscriptViewModel>(std::move(services));
    QQuickWindow &w = TranscriptSessionTest::open();
    window->requestActivate();
    settleView();
    ASSERT_FALSE(items(w, QStringLiteral("readinessStart")).isEmpty()) << "Return would start here";
    EXPECT_TRUE(items(w, QStringLiteral("aboutVersion"), false).isEmpty())
        << "not made before it is asked for";
    auto *actions = QQmlProperty::read(&w, QStringLiteral("actions")).value<QObject *>();
    ASSERT_TRUE(actions);
    auto *about = QQmlProperty::read(actions, QStringLiteral("about")).value<QObject *>();
    ASSERT_TRUE(about);
    for (int opening = 0; opening < 2; ++opening) {
        QMetaObject::invokeMethod(about, "trigger");
        ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("aboutVersion")).isEmpty(); }))
            << opening;
        const QString version = texts(items(w, QStringLiteral("aboutVersion"))).value(0);
        EXPECT_TRUE(version.contains(QStringLiteral("4.5.6")) && version.contains(QStringLiteral("789")))
            << version.toStdString();
        if (opening == 0)
            click(item(w, QStringLiteral("aboutOk")));
        else
            QTest::keyClick(&w, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("aboutVersion")).isEmpty(); })) << opening;
    }
    EXPECT_EQ(toggles, 0) << "Return closed About and started nothing";
}

// A line's context menu, made when a line first asks for it, acts on the line it was opened for
// each time, with that line's bookmark text.
TEST_F(TranscriptWindowTest, TheLineMenuActsOnTheLineItWasOpenedFor)
{
    appendLines(3);
    open();
    settleView();
    EXPECT_FALSE(window->findChild<QObject *>(QStringLiteral("lineMenu"))) << "no line asked for it yet";
    const auto rowOf = [&](const QString &prefix) {
        QQuickItem *row = rowShowing(prefix);
        while (row && row->objectName() != QLatin1String("segmentRow"))
            row = row->parentItem();
        return row;
    };
    for (const char *prefix : {"line 1 ", "line 2 ", "line 1 "}) {
        QQuickItem *row = rowOf(QString::fromLatin1(prefix));
        ASSERT_TRUE(row) << prefix;
        const QString lineId = lineIdOf(row);
        const auto marked = [&] {
            for (const Segment &s : transcript.segments())
                if (s.id == QUuid(lineId))
                    return s.bookmarked;
            ADD_FAILURE() << "no line " << lineId.toStdString();
            return false;
        };
        const int index = view->lines()->rowOfLine(lineId);
        const bool wasMarked = marked();
        QMetaObject::invokeMethod(row, "menuRequested", Q_ARG(QPointF, row->mapToScene({10, 10})));
        auto *menu = window->findChild<QObject *>(QStringLiteral("lineMenu"));
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); })) << prefix;
        QQuickItem *bookmark = item(*window, QStringLiteral("menuBookmark"));
        ASSERT_TRUE(bookmark);
        EXPECT_EQ(bookmark->property("text").toString(), view->lines()->bookmarkMenuText(index)) << prefix;
        QMetaObject::invokeMethod(bookmark, "triggered");
        EXPECT_NE(marked(), wasMarked) << prefix;
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
    EXPECT_FALSE(transcript.segments().at(1).bookmarked) << "marked, then unmarked";
    EXPECT_TRUE(transcript.segments().at(2).bookmarked);
    EXPECT_FALSE(transcript.segments().at(0).bookmarked) << "never asked for";
}

// The live meeting's tab picker comes with its first line and its summary with the first turn to
// the Summary tab: both made then, each follows the view's tab and the picker sets it.
TEST_F(TranscriptWindowTest, TheLiveTabsComeWithTheFirstLineAndFollowTheViewsTab)
{
    view = std::make_unique<TranscriptViewModel>(windowServices());
    view->setHistory(std::make_unique<TranscriptHistory>(*view, MeetingCommands{}));
    QQuickWindow &w = TranscriptSessionTest::open();
    settleView();
    ASSERT_TRUE(view->history());
    EXPECT_FALSE(w.findChild<QObject *>(QStringLiteral("liveTabPicker"))) << "no lines yet";
    EXPECT_FALSE(w.findChild<QObject *>(QStringLiteral("liveSummary")));

    appendLines(1);
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("liveTabPicker")).isEmpty(); }));
    QQuickItem *picker = item(w, QStringLiteral("liveTabPicker"));
    const auto pickerTab = [&] { return picker->property("tab").toInt(); };
    EXPECT_EQ(pickerTab(), int(TranscriptViewModel::MeetingTab::Transcript));
    EXPECT_FALSE(w.findChild<QObject *>(QStringLiteral("liveSummary"))) << "the Summary tab never shown";

    // A search being typed when the Summary tab comes: the rest of the typing does not reach the
    // hidden field, and Ctrl+F does not take it back there.
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    // The transcript's own search field, beside the history sidebar's.
    QQuickItem *page = item(w, QStringLiteral("titleHeaderSlot"))->parentItem();
    QQuickItem *search = nullptr;
    for (QQuickItem *candidate : items(w, QStringLiteral("searchField"), false))
        if (page->isAncestorOf(candidate))
            search = candidate;
    ASSERT_TRUE(search);
    search->forceActiveFocus();
    typeText(w, "bud");
    ASSERT_EQ(view->query(), QStringLiteral("bud"));

    view->setTab(TranscriptViewModel::MeetingTab::Summary);
    ASSERT_TRUE(waitUntil([&] { return !items(w, QStringLiteral("liveSummary")).isEmpty(); }));
    EXPECT_EQ(item(w, QStringLiteral("liveSummary"))->property("page").value<QObject *>(),
              static_cast<QObject *>(view->history()->liveSummary()));
    EXPECT_EQ(pickerTab(), int(TranscriptViewModel::MeetingTab::Summary));
    EXPECT_FALSE(search->hasActiveFocus());
    typeText(w, "get");
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    typeText(w, "x");
    EXPECT_FALSE(search->hasActiveFocus());
    EXPECT_EQ(view->query(), QStringLiteral("bud")) << "nothing typed under the Summary tab";

    QMetaObject::invokeMethod(picker, "picked", Q_ARG(int, int(TranscriptViewModel::MeetingTab::Transcript)));
    EXPECT_EQ(view->tab(), TranscriptViewModel::MeetingTab::Transcript);
    EXPECT_TRUE(waitUntil([&] { return items(w, QStringLiteral("liveSummary")).isEmpty(); }));
    EXPECT_TRUE(w.findChild<QObject *>(QStringLiteral("liveSummary"))) << "kept once made";
    EXPECT_EQ(pickerTab(), int(TranscriptViewModel::MeetingTab::Transcript));
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasActiveFocus()) << "Ctrl+F on the Transcript tab";
}
