#include "ui/WidgetPalette.h"

#include "ui/Appearance.h"

namespace daloro {

namespace {

// `over` drawn on `under`: the views' texts are black or white at an opacity, which a widget
// style may not blend as the views do.
QColor onto(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    const auto mix = [a](double top, double bottom) { return top * a + bottom * (1 - a); };
    return QColor::fromRgbF(float(mix(over.redF(), under.redF())), float(mix(over.greenF(), under.greenF())),
                            float(mix(over.blueF(), under.blueF())));
}

} // namespace

QPalette widgetPalette(ThemeColor::Appearance look)
{
    using Semantic = Appearance::Semantic;
    const bool dark = look == ThemeColor::Appearance::dark;
    const QColor window = Appearance::color(Semantic::windowBackground, look);
    const QColor base = Appearance::color(Semantic::textBackground, look);
    const QColor button = Appearance::color(Semantic::controlBackground, look);
    const QColor text = onto(Appearance::color(Semantic::primaryText, look), base);
    const QColor windowText = onto(Appearance::color(Semantic::primaryText, look), window);
    const QColor buttonText = onto(Appearance::color(Semantic::primaryText, look), button);
    const QColor dimmed = onto(Appearance::color(Semantic::tertiaryText, look), window);
    const QColor separator = onto(Appearance::color(Semantic::separator, look), window);
    const QColor accent = ThemeColor::accent.color(look);

    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, disabled ? dimmed : windowText);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, dark ? base.lighter(112) : window);
        palette.setColor(group, QPalette::Text, disabled ? dimmed : text);
        palette.setColor(group, QPalette::PlaceholderText, dimmed);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, disabled ? dimmed : buttonText);
        palette.setColor(group, QPalette::BrightText, Appearance::color(Semantic::red, look));
        palette.setColor(group, QPalette::ToolTipBase, button);
        palette.setColor(group, QPalette::ToolTipText, buttonText);
        palette.setColor(group, QPalette::Highlight, disabled ? separator : accent);
        palette.setColor(group, QPalette::HighlightedText, Appearance::onAccent());
        palette.setColor(group, QPalette::Link, ThemeColor::link.color(look));
        palette.setColor(group, QPalette::LinkVisited, ThemeColor::link.color(look));
        // The bevels and frames a style draws around controls, from the control's own colour. A
        // style that etches disabled text draws it again in the light colour one pixel off: none
        // there, so that a disabled item reads as dimmed text, not as a blurred double.
        palette.setColor(group, QPalette::Light,
                         disabled ? QColor(Qt::transparent)
                                  : (dark ? button.lighter(150) : QColor(Qt::white)));
        palette.setColor(group, QPalette::Midlight, dark ? button.lighter(125) : button.darker(105));
        palette.setColor(group, QPalette::Mid, dark ? button.lighter(110) : button.darker(130));
        palette.setColor(group, QPalette::Dark, dark ? window.darker(150) : button.darker(160));
        palette.setColor(group, QPalette::Shadow, dark ? QColor(Qt::black) : button.darker(300));
    }
    return palette;
}

} // namespace daloro
