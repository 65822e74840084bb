#include "ui/Appearance.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace daloro;

namespace {

class FakeScheme final : public ColorSchemeSource
{
public:
    [[nodiscard]] Scheme scheme() const override { return value; }
    void set(Scheme next)
    {
        value = next;
        Q_EMIT schemeChanged();
    }
    Scheme value = Scheme::noPreference;
};

// Puts a light or dark palette on the application for the life of the guard.
class PaletteGuard
{
public:
    explicit PaletteGuard(bool dark)
        : m_old(QGuiApplication::palette())
    {
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        QGuiApplication::setPalette(palette);
    }
    ~PaletteGuard() { QGuiApplication::setPalette(m_old); }

private:
    QPalette m_old;
};

} // namespace

// The desktop's colour scheme decides where it has one; otherwise the palette's lightness, also
// when the palette changes while the program runs.
TEST(Appearance, FollowsTheColourSchemeElseThePalette)
{
    PaletteGuard light(false);
    FakeScheme scheme;
    Appearance appearance(&scheme);
    QSignalSpy changes(&appearance, &Appearance::darkChanged);
    EXPECT_FALSE(appearance.dark());

    scheme.set(ColorSchemeSource::Scheme::dark);
    EXPECT_TRUE(appearance.dark());
    {
        // A light scheme wins over a dark palette.
        PaletteGuard dark(true);
        scheme.set(ColorSchemeSource::Scheme::light);
        EXPECT_FALSE(appearance.dark());
        scheme.set(ColorSchemeSource::Scheme::noPreference);
        EXPECT_TRUE(appearance.dark());
    }
    // Back to the light palette with no preference.
    EXPECT_FALSE(appearance.dark());
    EXPECT_EQ(changes.count(), 4);
}

TEST(Appearance, EverySemanticColourDiffersBetweenTheLooks)
{
    using S = Appearance::Semantic;
    for (S s : {S::windowBackground, S::controlBackground, S::textBackground, S::primaryText,
                S::secondaryText, S::tertiaryText, S::separator, S::red}) {
        SCOPED_TRACE(int(s));
        EXPECT_NE(Appearance::color(s, ThemeColor::Appearance::light),
                  Appearance::color(s, ThemeColor::Appearance::dark));
    }
    // Text stays readable on its window in both looks.
    for (auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        const QColor window = Appearance::color(S::windowBackground, look);
        const QColor text = Appearance::color(S::primaryText, look);
        EXPECT_GT(std::abs(window.lightness() - text.lightness()), 150);
    }
}

namespace {

// What `front` looks like drawn over the opaque `back`.
QColor composed(const QColor &front, const QColor &back)
{
    const auto over = [&](double f, double b) {
        return float(f * front.alphaF() + b * (1 - front.alphaF()));
    };
    return QColor::fromRgbF(over(front.redF(), back.redF()), over(front.greenF(), back.greenF()),
                            over(front.blueF(), back.blueF()));
}

// WCAG 2 contrast of `front` (composed over `back` when translucent) against `back`.
double contrast(const QColor &front, const QColor &back)
{
    const QColor seen = composed(front, back);
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double a = luminance(seen);
    const double b = luminance(back);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// Text meets WCAG AA (4.5:1) on the backgrounds it is drawn on, and the edge that marks a chosen
// segment stands 3:1 apart from the segment's track and fill, in both looks.
TEST(Appearance, TextAndMarksKeepTheirContrastInBothLooks)
{
    using S = Appearance::Semantic;
    struct Case
    {
        const char *name;
        std::function<QColor(ThemeColor::Appearance)> front;
        S back;
        double least;
    };
    const auto semantic = [](S s) {
        return [s](ThemeColor::Appearance look) { return Appearance::color(s, look); };
    };
    const auto accent = [](ThemeColor::Appearance look) { return ThemeColor::accent.color(look); };
    const Case cases[] = {
        {"primary text on the window", semantic(S::primaryText), S::windowBackground, 4.5},
        {"primary text on a control", semantic(S::primaryText), S::controlBackground, 4.5},
        {"secondary text on the window", semantic(S::secondaryText), S::windowBackground, 4.5},
        {"secondary text on a control", semantic(S::secondaryText), S::controlBackground, 4.5},
        {"an error on the window", semantic(S::red), S::windowBackground, 4.5},
        {"a link on the window", accent, S::windowBackground, 4.5},
        {"the chosen segment's edge on its fill", accent, S::controlBackground, 3},
    };
    for (const auto look : {ThemeColor::Appearance::light, ThemeColor::Appearance::dark}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (look == ThemeColor::Appearance::dark ? ", dark" : ", light"));
            EXPECT_GE(contrast(c.front(look), Appearance::color(c.back, look)), c.least);
        }
        // The segments' track is the separator over the window.
        const QColor track =
            composed(Appearance::color(S::separator, look), Appearance::color(S::windowBackground, look));
        EXPECT_GE(contrast(accent(look), track), 3.0);
    }
}
