#include "ui/Appearance.h"

#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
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
