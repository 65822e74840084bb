/*
 * Checks how a ThemeColor is chosen and how it resolves to a light or dark member. The speaker
 * tests turn a label and an audio source into a colour and map it back to its place in
 * speakerPalette, so their tables hold plain indexes instead of colour values. The appearance
 * tests build a QPalette from two colours, let ThemeColor judge it light or dark, and compare the
 * member it draws. The tests share no state beyond the constants of ThemeColor, so they can run in
 * any order.
 */
#include "ui/ThemeColor.h"

#include <QPalette>
#include <gtest/gtest.h>

using daloro::AudioSource;
using daloro::ThemeColor;

namespace {

// Finds the colour by comparing it with each entry from the front, so equal entries would report
// the lowest index. A colour outside the palette gives -1, which no table below expects, so it
// fails its case.
int paletteIndex(const ThemeColor &color)
{
    for (size_t i = 0; i < ThemeColor::speakerPalette.size(); ++i) {
        if (ThemeColor::speakerPalette[i] == color)
            return static_cast<int>(i);
    }
    return -1;
}

// Sets just the window and its text colour; the other roles keep QPalette's defaults, so a test
// controls the appearance through these two.
QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

// The expected index is the label's number, or its code point sum, plus 4 for the microphone,
// taken modulo 8. "9" gives 9 % 8 = 1, "+7" for me gives (7 + 4) % 8 = 3, and "Ann" for me gives
// (285 + 4) % 8 = 1. A sign is dropped, so "-3" lands where "3" does. Summing UTF-16 units would
// put the emoji at 112189 % 8 = 5 instead of 0.
TEST(ThemeColorSpeaker, PicksByNumberOrCodePointSum)
{
    struct Case
    {
        QString label;
        AudioSource source;
        int index;
    };
    const Case cases[] = {
        {QStringLiteral("1"), AudioSource::meeting, 1},
        {QStringLiteral("1"), AudioSource::me, 5},
        {QStringLiteral("0"), AudioSource::meeting, 0},
        {QStringLiteral("0"), AudioSource::me, 4},
        {QStringLiteral("3"), AudioSource::meeting, 3},
        {QStringLiteral("-3"), AudioSource::meeting, 3},
        {QStringLiteral("+7"), AudioSource::me, 3},
        {QStringLiteral("9"), AudioSource::meeting, 1},
        {QStringLiteral("007"), AudioSource::meeting, 7},
        // Names: the sum of their code points (Ann 285, Tom 304).
        {QStringLiteral("Ann"), AudioSource::meeting, 5},
        {QStringLiteral("Ann"), AudioSource::me, 1},
        {QStringLiteral("Tom"), AudioSource::meeting, 0},
        // Not whole numbers: summed (12a is 196, "+" is 43, the empty label 0).
        {QStringLiteral("12a"), AudioSource::meeting, 4},
        {QStringLiteral("+"), AudioSource::meeting, 3},
        {QString(), AudioSource::meeting, 0},
        {QString(), AudioSource::me, 4},
        // Code points, not UTF-16 units: U+1F600 is 128512 (its two units would sum to 112189).
        {QStringLiteral("\U0001F600"), AudioSource::meeting, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(paletteIndex(ThemeColor::speakerColor(c.label, c.source)), c.index)
            << c.label.toStdString() << (c.source == AudioSource::me ? " (me)" : " (meeting)");
    }
}

TEST(ThemeColorSpeaker, ExtremeNumbersDoNotOverflow)
{
    struct Case
    {
        QString label;
        AudioSource source;
        int index;
    };
    // The same arithmetic at the edges: 2^63 % 8 is 0, and 2^63 - 1 leaves 7, which the shift
    // takes to 11 % 8 = 3. The summed labels give 1001 % 8 = 1 and 1044 % 8 = 4, where a value
    // wrapped to 5 would show as index 5.
    const Case cases[] = {
        // The most negative 64-bit number has the magnitude 2^63.
        {QStringLiteral("-9223372036854775808"), AudioSource::meeting, 0},
        {QStringLiteral("-9223372036854775808"), AudioSource::me, 4},
        // The largest one: adding the microphone's shift must not wrap.
        {QStringLiteral("9223372036854775807"), AudioSource::meeting, 7},
        {QStringLiteral("9223372036854775807"), AudioSource::me, 3},
        {QStringLiteral("+9223372036854775807"), AudioSource::me, 3},
        // One past the range is not a number: its digits are summed (1001).
        {QStringLiteral("9223372036854775808"), AudioSource::meeting, 1},
        {QStringLiteral("9223372036854775808"), AudioSource::me, 5},
        // 2^64 + 5 is summed too (1044), not wrapped to 5.
        {QStringLiteral("18446744073709551621"), AudioSource::meeting, 4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(paletteIndex(ThemeColor::speakerColor(c.label, c.source)), c.index)
            << c.label.toStdString() << (c.source == AudioSource::me ? " (me)" : " (meeting)");
    }
}

TEST(ThemeColorSpeaker, ColoursOfTheFirstSpeakerAndOfLinesWithoutOne)
{
    const ThemeColor meeting1 = ThemeColor::speakerColor(u"1", AudioSource::meeting);
    EXPECT_EQ(meeting1.light().name(), QStringLiteral("#1f77c2"));
    EXPECT_EQ(meeting1.dark().name(), QStringLiteral("#5aaef5"));
    const ThemeColor me1 = ThemeColor::speakerColor(u"1", AudioSource::me);
    EXPECT_EQ(me1.light().name(), QStringLiteral("#d2552a"));
    EXPECT_EQ(me1.dark().name(), QStringLiteral("#ff8a5c"));

    // Lines without a speaker still get palette colours: index 0 for the microphone and index 6
    // for the meeting.
    EXPECT_EQ(ThemeColor::sourceColor(AudioSource::me), ThemeColor::speakerColor(u"0", AudioSource::meeting));
    EXPECT_EQ(ThemeColor::sourceColor(AudioSource::meeting), ThemeColor::speakerPalette[6]);
}

TEST(ThemeColorAppearance, ResolvesToTheMemberOfTheAppearance)
{
    const QPalette light = paletteWith(QColor(0xF5, 0xF6, 0xFA), QColor(0x17, 0x18, 0x1D));
    const QPalette dark = paletteWith(QColor(0x18, 0x19, 0x1E), QColor(0xF1, 0xF1, 0xF4));
    EXPECT_EQ(ThemeColor::appearanceOf(light), ThemeColor::Appearance::light);
    EXPECT_EQ(ThemeColor::appearanceOf(dark), ThemeColor::Appearance::dark);

    // Switching the appearance turns the drawn colour to the other member.
    EXPECT_EQ(ThemeColor::accent.color(light).name(), QStringLiteral("#5b5bd6"));
    EXPECT_EQ(ThemeColor::accent.color(dark).name(), QStringLiteral("#8a8aff"));
    // The panel keeps one colour in both appearances, unlike the accent.
    EXPECT_EQ(ThemeColor::panel.color(light), ThemeColor::panel.color(dark));
}

TEST(ThemeColorAppearance, EveryColourIsOpaque)
{
    // This list is kept by hand, so a new named colour is checked once it is added here; the
    // palette loop below picks up new entries by itself.
    const ThemeColor named[] = {
        ThemeColor::accent,
        ThemeColor::warning,
        ThemeColor::ink,
        ThemeColor::paper,
        ThemeColor::danger,
        ThemeColor::spokenLanguage,
        ThemeColor::translationLanguage,
        ThemeColor::canvas,
        ThemeColor::originalText,
        ThemeColor::bookmark,
        ThemeColor::searchHighlight,
        ThemeColor::composerBackground,
        ThemeColor::toneSelection,
        ThemeColor::link,
        ThemeColor::success,
        ThemeColor::panel,
        ThemeColor::forYou,
        ThemeColor::subtitleOriginalText,
    };
    for (const ThemeColor &c : named) {
        EXPECT_EQ(c.light().alpha(), 255) << c.light().name().toStdString();
        EXPECT_EQ(c.dark().alpha(), 255) << c.dark().name().toStdString();
    }
    for (const ThemeColor &c : ThemeColor::speakerPalette) {
        EXPECT_EQ(c.light().alpha(), 255) << c.light().name().toStdString();
        EXPECT_EQ(c.dark().alpha(), 255) << c.dark().name().toStdString();
    }
    // fromRgba keeps the alpha of the value, so this comparison also fails if onForYou is not
    // fully opaque.
    EXPECT_EQ(QColor::fromRgba(ThemeColor::onForYou), QColor(0x1B, 0x1D, 0x2A));
}
