#include "ViewTestSupport.h"

#include "ui/HitHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QImage>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <utility>
#include <vector>

using namespace daloro;
using namespace daloro::test;

namespace {

// One line text in a bare window, and the layouts its document goes through.
struct LineTextFixture
{
    LineTextFixture()
    {
        window = views.host(R"(
import QtQuick
import Daloro.Transcript
Window {
    width: 400; height: 200
    LineText { objectName: "lineText"; maxWidth: 300 }
})",
                            {});
        if (!window)
            return;
        const QList<QQuickItem *> found = items(*window, QStringLiteral("lineText"), false);
        if (found.size() != 1)
            return;
        text = found.first();
        document = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        // An empty text's layout costs nothing: only those of a text count.
        QObject::connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, text, [this] {
            if (!document->isEmpty())
                ++layouts;
        });
        highlighter = text->findChild<HitHighlighter *>();
    }

    // The painted ranges of each block, as [start, length] in the whole text.
    [[nodiscard]] std::vector<std::pair<int, int>> painted() const
    {
        std::vector<std::pair<int, int>> ranges;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (const QTextLayout::FormatRange &range : block.layout()->formats())
                if (range.format.background().color() == highlighter->color())
                    ranges.emplace_back(block.position() + range.start, range.length);
        return ranges;
    }

    ViewHarness views;
    WindowPtr window;
    QQuickItem *text = nullptr;
    QTextDocument *document = nullptr;
    HitHighlighter *highlighter = nullptr;
    // The layouts of a text since last set to 0.
    int layouts = 0;
};

// Whether the window's picture holds a pixel of `colour`.
bool drawsColour(QQuickWindow &window, const QColor &colour)
{
    const QImage picture = window.grabWindow();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == colour)
                return true;
    return false;
}

QVariantList hitList(std::initializer_list<std::pair<int, int>> hits)
{
    QVariantList list;
    for (const auto &[start, length] : hits)
        list.append(QVariant(QVariantList{start, length}));
    return list;
}

} // namespace

// The hits land on their ranges of the text they came with (across paragraphs too), whichever comes
// first, and a later turn of the event loop paints nothing over them; taking them away leaves none.
TEST(LineTextTest, HitsArePaintedOnTheirRangesWhicheverComesFirst)
{
    const QString first = QStringLiteral("alpha beta\ngamma beta");
    const QString second = QStringLiteral("beta only here");
    const QVariantList firstHits = hitList({{6, 4}, {17, 4}});
    const QVariantList secondHits = hitList({{0, 4}});
    struct Case
    {
        const char *name;
        std::function<void(QQuickItem &, const QString &, const QVariantList &)> give;
    };
    const std::vector<Case> cases = {
        {"text then hits",
         [](QQuickItem &item, const QString &text, const QVariantList &hits) {
             item.setProperty("lineText", text);
             item.setProperty("hits", hits);
         }},
        {"hits then text",
         [](QQuickItem &item, const QString &text, const QVariantList &hits) {
             item.setProperty("hits", hits);
             item.setProperty("lineText", text);
         }},
        {"while pooled",
         [](QQuickItem &item, const QString &text, const QVariantList &hits) {
             item.setProperty("pooled", true);
             item.setProperty("lineText", text);
             item.setProperty("hits", hits);
             item.setProperty("pooled", false);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LineTextFixture line;
        ASSERT_TRUE(line.text && line.highlighter);
        c.give(*line.text, first, firstHits);
        QCoreApplication::processEvents();
        EXPECT_EQ(line.text->property("text").toString(), first);
        EXPECT_EQ(line.painted(), (std::vector<std::pair<int, int>>{{6, 4}, {17, 4}}));
        c.give(*line.text, second, secondHits);
        QCoreApplication::processEvents();
        EXPECT_EQ(line.text->property("text").toString(), second);
        EXPECT_EQ(line.painted(), (std::vector<std::pair<int, int>>{{0, 4}}));
        line.text->setProperty("hits", QVariantList());
        EXPECT_TRUE(line.painted().empty());
    }
}

// A row kept aside shows no text, and takes its next line's text, hits and width in as many layouts
// as that text alone takes on a text item that already has its width: the hits and the width cost
// no layout of their own.
TEST(LineTextTest, APooledTextTakesItsNextLineInOneLayout)
{
    const QString next = QStringLiteral("会议 the next line of the meeting, with a hit or two");
    const QVariantList hits = hitList({{3, 3}, {36, 3}});

    LineTextFixture reference;
    ASSERT_TRUE(reference.text);
    reference.text->setProperty("maxWidth", 250);
    reference.text->setProperty("lineText", QStringLiteral("an earlier line"));
    reference.layouts = 0;
    reference.text->setProperty("lineText", next);
    const int alone = reference.layouts;
    ASSERT_GT(alone, 0);

    LineTextFixture line;
    ASSERT_TRUE(line.text && line.highlighter);
    line.text->setProperty("lineText", QStringLiteral("the line the row had"));
    line.text->setProperty("hits", hitList({{4, 4}}));
    line.text->setProperty("pooled", true);
    EXPECT_EQ(line.text->property("text").toString(), QString());
    line.layouts = 0;
    line.text->setProperty("lineText", next);
    line.text->setProperty("hits", hits);
    line.text->setProperty("maxWidth", 250);
    EXPECT_EQ(line.layouts, 0) << "nothing is laid out while pooled";
    line.text->setProperty("pooled", false);
    QCoreApplication::processEvents();
    EXPECT_EQ(line.layouts, alone);
    EXPECT_EQ(line.text->property("text").toString(), next);
    EXPECT_EQ(line.text->width(), 250);
    EXPECT_EQ(line.painted(), (std::vector<std::pair<int, int>>{{3, 3}, {36, 3}}));
}

// New hits on the same text, or a new colour, repaint the ranges, and the shown text draws them.
TEST(LineTextTest, NewHitsOrColourRepaintTheSameText)
{
    LineTextFixture line;
    ASSERT_TRUE(line.text && line.highlighter);
    const QColor drawn(Qt::green);
    line.highlighter->setColor(drawn);
    line.text->setProperty("lineText", QStringLiteral("one two one"));
    line.window->show();
    ASSERT_TRUE(waitUntil([&] { return line.window->isExposed(); }));
    EXPECT_FALSE(drawsColour(*line.window, drawn));
    line.text->setProperty("hits", hitList({{0, 3}}));
    EXPECT_EQ(line.painted(), (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_TRUE(waitUntil([&] { return drawsColour(*line.window, drawn); })) << "the hit is drawn";
    line.text->setProperty("hits", hitList({{0, 3}, {8, 3}}));
    EXPECT_EQ(line.painted(), (std::vector<std::pair<int, int>>{{0, 3}, {8, 3}}));
    line.highlighter->setColor(Qt::red);
    EXPECT_EQ(line.painted(), (std::vector<std::pair<int, int>>{{0, 3}, {8, 3}}))
        << "painted in the new colour";
}
