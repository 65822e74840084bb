#pragma once

#include "core/AudioSource.h"

#include <QColor>
#include <QRgb>
#include <QStringView>

#include <array>

class QPalette;

namespace daloro {

// One of the application's own colours: an sRGB colour for the light appearance and one for the
// dark appearance. Views draw with color(), resolved for the appearance they draw in each time
// they paint, so a switch between light and dark turns every colour to its other member. Surfaces
// that are dark in both appearances (the floating subtitles) draw with dark() directly.
class ThemeColor
{
public:
    enum class Appearance { light, dark };

    // From two RGB values written as hexadecimal numbers (0x5B5BD6); the colours are opaque
    // whatever the top byte says.
    constexpr ThemeColor(QRgb light, QRgb dark)
        : m_light(kOpaque | light)
        , m_dark(kOpaque | dark)
    {}

    [[nodiscard]] QColor light() const { return QColor::fromRgb(m_light); }
    [[nodiscard]] QColor dark() const { return QColor::fromRgb(m_dark); }

    // The member for `appearance`.
    [[nodiscard]] QColor color(Appearance appearance) const
    {
        return appearance == Appearance::dark ? dark() : light();
    }

    // The member for the appearance that `palette` draws in (see appearanceOf).
    [[nodiscard]] QColor color(const QPalette &palette) const;

    // Dark when the palette's window text is lighter than its window background; light otherwise.
    [[nodiscard]] static Appearance appearanceOf(const QPalette &palette);

    // A speaker's colour from the palette, stable for the same label (or display name) and source
    // in every view and every meeting. A label that is a whole decimal number picks by that number,
    // any other by the sum of its code points; the microphone's speakers are shifted by four.
    [[nodiscard]] static ThemeColor speakerColor(QStringView label, AudioSource source);

    // The colour of a line with no speaker.
    [[nodiscard]] static ThemeColor sourceColor(AudioSource source);

    friend constexpr bool operator==(const ThemeColor &, const ThemeColor &) = default;

    // Named interface colours.
    static const ThemeColor accent;
    static const ThemeColor warning;
    static const ThemeColor ink;
    static const ThemeColor paper;
    static const ThemeColor danger;
    static const ThemeColor spokenLanguage;
    static const ThemeColor translationLanguage;
    static const ThemeColor canvas;
    static const ThemeColor originalText;
    static const ThemeColor bookmark;
    static const ThemeColor searchHighlight;
    static const ThemeColor composerBackground;
    static const ThemeColor toneSelection;
    static const ThemeColor link;
    static const ThemeColor success;
    static const ThemeColor panel;
    static const ThemeColor forYou;
    static const ThemeColor subtitleOriginalText;
    // A summary's "Still open" section: its title, fill and border.
    static const ThemeColor openSectionTitle;
    static const ThemeColor openSectionFill;
    static const ThemeColor openSectionBorder;
    // Text and marks on a forYou fill: one colour for both appearances.
    static constexpr QRgb onForYou = qRgb(0x1B, 0x1D, 0x2A);

    // The speaker palette, in the order the speaker colour rule indexes it.
    static const std::array<ThemeColor, 8> speakerPalette;

private:
    static constexpr QRgb kOpaque = 0xFF000000u;

    QRgb m_light;
    QRgb m_dark;
};

inline constexpr ThemeColor ThemeColor::accent = ThemeColor(0x5B5BD6, 0x8A8AFF);
inline constexpr ThemeColor ThemeColor::warning = ThemeColor(0xB7791F, 0xE0A83A);
inline constexpr ThemeColor ThemeColor::ink = ThemeColor(0x17181D, 0xF1F1F4);
inline constexpr ThemeColor ThemeColor::paper = ThemeColor(0xFFFFFF, 0x17181D);
inline constexpr ThemeColor ThemeColor::danger = ThemeColor(0xD63B3B, 0xFF6B6B);
inline constexpr ThemeColor ThemeColor::spokenLanguage = ThemeColor(0x2F6BEA, 0x3F7CF0);
inline constexpr ThemeColor ThemeColor::translationLanguage = ThemeColor(0x3C7A3F, 0x4A9050);
inline constexpr ThemeColor ThemeColor::canvas = ThemeColor(0xF5F6FA, 0x18191E);
inline constexpr ThemeColor ThemeColor::originalText = ThemeColor(0x5563A8, 0x9FAAE0);
inline constexpr ThemeColor ThemeColor::bookmark = ThemeColor(0x93680A, 0xE2B547);
inline constexpr ThemeColor ThemeColor::searchHighlight = ThemeColor(0xFFE27A, 0x6E5A10);
inline constexpr ThemeColor ThemeColor::composerBackground = ThemeColor(0xF0F4FF, 0x1C2335);
inline constexpr ThemeColor ThemeColor::toneSelection = ThemeColor(0xCFDCFA, 0x2D3B5E);
inline constexpr ThemeColor ThemeColor::link = ThemeColor(0x2F62E6, 0x4C7CF2);
inline constexpr ThemeColor ThemeColor::success = ThemeColor(0x2E7D3A, 0x5DBB6A);
inline constexpr ThemeColor ThemeColor::panel = ThemeColor(0x1E2132, 0x1E2132);
inline constexpr ThemeColor ThemeColor::forYou = ThemeColor(0xE5A500, 0xF8BE2E);
inline constexpr ThemeColor ThemeColor::subtitleOriginalText = ThemeColor(0x5563B8, 0xA9B6F2);
inline constexpr ThemeColor ThemeColor::openSectionTitle = ThemeColor(0x7A5A08, 0xE8C468);
inline constexpr ThemeColor ThemeColor::openSectionFill = ThemeColor(0xFFF6DB, 0x3A3220);
inline constexpr ThemeColor ThemeColor::openSectionBorder = ThemeColor(0xEED48A, 0x6B5A28);

inline constexpr std::array<ThemeColor, 8> ThemeColor::speakerPalette = {
    ThemeColor(0x0F8B8D, 0x3FC1C4), ThemeColor(0x1F77C2, 0x5AAEF5), ThemeColor(0x7A4FD6, 0xB08CFF),
    ThemeColor(0xC8407A, 0xF27AB0), ThemeColor(0x5C8F12, 0x9BD13E), ThemeColor(0xD2552A, 0xFF8A5C),
    ThemeColor(0x4A6FA5, 0x8FB3E6), ThemeColor(0xA67C00, 0xE6B422),
};

} // namespace daloro
