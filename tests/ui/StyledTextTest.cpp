#include "ui/StyledText.h"

#include <gtest/gtest.h>

using namespace daloro;

// What an outside text or a translated sentence with "**" marks becomes, grouped by rule.
TEST(StyledText, EscapesTextAndTurnsMarkPairsIntoBold)
{
    struct Case
    {
        const char16_t *in;
        const char16_t *out;
    };
    const Case cases[] = {
        // Markup characters become entities; apostrophes and everything else stay.
        {u"", u""},
        {u"plain", u"plain"},
        {u"<b>not bold</b>", u"&lt;b&gt;not bold&lt;/b&gt;"},
        {u"Tom & \"Jerry\"", u"Tom &amp; &quot;Jerry&quot;"},
        {u"it's", u"it's"},
        {u"&amp;", u"&amp;amp;"},
        {u"a\nb", u"a<br>b"},
        // Pairs of marks, left to right.
        {u"**bold**", u"<b>bold</b>"},
        {u"a **b** c **d**", u"a <b>b</b> c <b>d</b>"},
        {u"**<x>**", u"<b>&lt;x&gt;</b>"},
        {u"**a\nb**", u"<b>a<br>b</b>"},
        {u"****", u"<b></b>"},
        {u"***x***", u"<b>*x</b>*"},
        // A mark without a partner stays as typed.
        {u"a ** b", u"a ** b"},
        {u"**a** b **", u"<b>a</b> b **"},
        {u"5 * 3", u"5 * 3"},
        // Other scripts pass through whole, surrogate pairs included.
        {u"**田中さん**に送りました", u"<b>田中さん</b>に送りました"},
        {u"会議 <終了> 😀", u"会議 &lt;終了&gt; 😀"},
    };
    for (const Case &c : cases) {
        const QString in = QString::fromUtf16(c.in);
        SCOPED_TRACE(in.toStdString());
        EXPECT_EQ(StyledText::bold(in), QString::fromUtf16(c.out));
    }
    EXPECT_EQ(StyledText::escaped(u"**a** <b>"), QStringLiteral("**a** &lt;b&gt;"));
}

// Marks are read in the sentence only: an argument's marks, tags and placeholders show as typed.
TEST(StyledText, ArgumentsAreEscapedAndNeverMarkUp)
{
    EXPECT_EQ(StyledText::marked(u"We sent a code to **%1**.", QStringLiteral("a**b@<x>.com")),
              QStringLiteral("We sent a code to <b>a**b@&lt;x&gt;.com</b>."));
    EXPECT_EQ(StyledText::marked(u"From **%1** to **%2**", QStringLiteral("%2"), QStringLiteral("b&c")),
              QStringLiteral("From <b>%2</b> to <b>b&amp;c</b>"));
    EXPECT_EQ(StyledText::marked(u"**%1**さんに", QStringLiteral("李")), QStringLiteral("<b>李</b>さんに"));
    EXPECT_EQ(StyledText::marked(u"no **args**"), QStringLiteral("no <b>args</b>"));
}
