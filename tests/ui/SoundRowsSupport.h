#pragma once

#include "ViewTestSupport.h"

#include <QString>

#include <optional>
#include <utility>

namespace daloro::test {

// The shown item named `name` under `root`, depth first, looking only under shown items.
inline QQuickItem *shownUnder(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = shownUnder(child, name))
            return found;
    }
    return nullptr;
}

// The top and bottom, in the window, of `height` pixels of `item` from its top.
inline std::pair<qreal, qreal> verticalSpan(const QQuickItem *item, qreal height)
{
    const qreal top = item->mapToScene(QPointF(0, 0)).y();
    return {top, top + height};
}

// The setup's sound step as the window last laid it out (draw it first), row by row in a table:
// each row's title and hint are shown whole; the meeting audio's and the microphone's row each show
// one control, the one named; the row's
// symbol and that control have their middles on the middle of the row's two lines of text, within
// a pixel, and all of it lies inside the row; the rows and the note under them keep apart.
inline void expectSoundRowsCentred(QQuickWindow &window, const char *meetingControl,
                                   const char *microphoneControl)
{
    std::optional<qreal> above;
    for (const auto &[rowName, controlName] :
         {std::pair{"meetingAudioRow", meetingControl}, std::pair{"microphoneRow", microphoneControl}}) {
        SCOPED_TRACE(rowName);
        QQuickItem *row = shownUnder(window.contentItem(), QString::fromLatin1(rowName));
        ASSERT_TRUE(row);
        QQuickItem *title = shownUnder(row, QStringLiteral("rowTitle"));
        QQuickItem *detail = shownUnder(row, QStringLiteral("rowDetail"));
        QQuickItem *symbol = shownUnder(row, QStringLiteral("rowSymbol"));
        QQuickItem *trailing = shownUnder(row, QStringLiteral("rowTrailing"));
        ASSERT_TRUE(title && detail && symbol && trailing);
        // Shown whole: nothing cut, and no text that trails off as a cut one does.
        for (const QQuickItem *text : {title, detail}) {
            EXPECT_FALSE(text->property("truncated").toBool())
                << text->property("text").toString().toStdString();
            EXPECT_FALSE(text->property("text").toString().endsWith(QChar(0x2026)))
                << text->property("text").toString().toStdString();
        }
        QQuickItem *control = nullptr;
        for (QQuickItem *child : trailing->childItems()) {
            if (!child->isVisible())
                continue;
            EXPECT_FALSE(control) << "two controls";
            control = child;
        }
        ASSERT_TRUE(control);
        EXPECT_EQ(control->objectName().toStdString(), controlName);
        const auto [rowTop, rowBottom] = verticalSpan(row, row->height());
        // Where the text is drawn: the detail's item may be taller than its lines.
        const qreal textTop = verticalSpan(title, title->height()).first;
        const qreal textBottom = verticalSpan(detail, detail->property("contentHeight").toReal()).second;
        const qreal textMiddle = (textTop + textBottom) / 2;
        for (const auto &[part, item] : {std::pair{"symbol", symbol}, std::pair{"control", control}}) {
            const auto [top, bottom] = verticalSpan(item, item->height());
            EXPECT_NEAR((top + bottom) / 2, textMiddle, 1.0) << part;
            EXPECT_GE(top, rowTop - 0.5) << part;
            EXPECT_LE(bottom, rowBottom + 0.5) << part;
        }
        EXPECT_GE(textTop, rowTop - 0.5);
        EXPECT_LE(textBottom, rowBottom + 0.5);
        if (above) {
            EXPECT_GE(rowTop, *above + 8) << "touches the row above";
        }
        above = rowBottom;
    }
    if (QQuickItem *note = shownUnder(window.contentItem(), QStringLiteral("audioNote")); note && above) {
        EXPECT_GE(verticalSpan(note, note->height()).first, *above + 8) << "touches the note";
    }
}

} // namespace daloro::test
