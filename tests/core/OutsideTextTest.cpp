#include "core/OutsideText.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace daloro;
using namespace std::string_view_literals;

// Outside text of several lines keeps its line breaks and nothing else that could reshape what it
// is shown in: every other control and format character becomes a blank, as in the one-line form.
TEST(OutsideLines, OnlyLineBreaksSurviveAndEmptyLinesAreFolded)
{
    // Views, not C strings: the texts hold NUL.
    const struct
    {
        std::u16string_view text;
        std::u16string_view lines;
    } cases[] = {
        {u"First\nsecond"sv, u"First\nsecond"sv},
        {u"Windows\r\nand\rold Mac\u2028separator\u2029paragraph"sv,
         u"Windows\nand\nold Mac\nseparator\nparagraph"sv},
        // Blanks around a break go; so do breaks before the first line and after the last.
        {u"\n\n  Indented \t \n\t next  \n\n"sv, u"Indented\nnext"sv},
        // At most one empty line in a row.
        {u"One\n\n\n\n\nTwo"sv, u"One\n\nTwo"sv},
        // Controls and direction overrides are blanks, as on one line.
        {u"Pay\u202Emoc.evil\u202C now\u0000\u001b[31m red"sv, u"Pay moc.evil now [31m red"sv},
        {u"\u0007\u200F"sv, u""sv},
    };
    for (const auto &c : cases) {
        const QString text = QStringView(c.text).toString();
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(plainOutsideLines(text, 100), QStringView(c.lines).toString());
    }

    // The bound counts the line feeds and holds whatever the text: a million breaks, a long line.
    EXPECT_EQ(plainOutsideLines(QString(1000000, u'\n') + QStringLiteral("end"), 100), QStringLiteral("end"));
    const QString cut = plainOutsideLines(QStringLiteral("ab\n") + QString(500, u'x'), 10);
    EXPECT_EQ(cut, QStringLiteral("ab\nxxxxxx\u2026"));
}
