#pragma once

#include "core/ColorSchemeSource.h"
#include "ui/ThemeColor.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace daloro {

// The look every window but the (always dark) subtitle panel draws in, and the semantic colours of
// that look: window, control and text backgrounds, primary, secondary and tertiary text,
// separators, the accent and the alert colours. Light or dark comes from the desktop's colour
// scheme where it says one, else from the lightness of the application's palette (Qt 6.4 has no
// colour-scheme API). Every colour notifies with darkChanged(). The floating subtitles are dark in
// both looks: their colours (`panel…`) and the mascot's amber are the dark members of the
// application's colours, constant.
//
// Main thread. The program makes one and hands it to each QML engine (prepareEngine), where the
// views reach it as the singleton Theme.
class Appearance : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor textBackground READ textBackground NOTIFY darkChanged)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor tertiaryText READ tertiaryText NOTIFY darkChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY darkChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY darkChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY darkChanged)
    Q_PROPERTY(QColor onInk READ onInk NOTIFY darkChanged)
    Q_PROPERTY(QColor green READ green NOTIFY darkChanged)
    Q_PROPERTY(QColor warning READ warning NOTIFY darkChanged)
    Q_PROPERTY(QColor red READ red NOTIFY darkChanged)
    // The transcript window's controls (the bar buttons are ink buttons, above): the live dot, the
    // language chips, the reply card's fill, line and blue, and the back translation's green.
    Q_PROPERTY(QColor live READ live NOTIFY darkChanged)
    Q_PROPERTY(QColor sourceChip READ sourceChip NOTIFY darkChanged)
    Q_PROPERTY(QColor targetChip READ targetChip NOTIFY darkChanged)
    Q_PROPERTY(QColor cardFill READ cardFill NOTIFY darkChanged)
    Q_PROPERTY(QColor cardLine READ cardLine NOTIFY darkChanged)
    Q_PROPERTY(QColor replyBlue READ replyBlue NOTIFY darkChanged)
    Q_PROPERTY(QColor page READ page NOTIFY darkChanged)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY darkChanged)
    Q_PROPERTY(QColor bookmark READ bookmark NOTIFY darkChanged)
    Q_PROPERTY(QColor sourceText READ sourceText NOTIFY darkChanged)
    Q_PROPERTY(QColor onAccent READ onAccent CONSTANT)
    // The meeting history's: the user's gold and text on it, links, the summary's open section.
    Q_PROPERTY(QColor gold READ gold NOTIFY darkChanged)
    Q_PROPERTY(QColor goldText READ goldText NOTIFY darkChanged)
    Q_PROPERTY(QColor link READ link NOTIFY darkChanged)
    Q_PROPERTY(QColor openSectionTitle READ openSectionTitle NOTIFY darkChanged)
    Q_PROPERTY(QColor openSectionFill READ openSectionFill NOTIFY darkChanged)
    Q_PROPERTY(QColor openSectionBorder READ openSectionBorder NOTIFY darkChanged)
    Q_PROPERTY(QColor mascot READ mascot CONSTANT)
    Q_PROPERTY(QColor panelBackground READ panelBackground CONSTANT)
    Q_PROPERTY(QColor panelOriginalText READ panelOriginalText CONSTANT)
    Q_PROPERTY(QColor panelAccent READ panelAccent CONSTANT)
    Q_PROPERTY(QColor panelWarning READ panelWarning CONSTANT)
    Q_PROPERTY(QColor panelRed READ panelRed CONSTANT)
    Q_PROPERTY(QColor panelForYou READ panelForYou CONSTANT)
    Q_PROPERTY(QColor panelForYouInk READ panelForYouInk CONSTANT)

public:
    enum class Semantic {
        windowBackground,
        controlBackground,
        textBackground,
        primaryText,
        secondaryText,
        tertiaryText,
        separator,
        red,
    };

    // Without a scheme source (or while it has no preference) the palette decides.
    // Not default-constructible, so that QML takes the singleton from create().
    explicit Appearance(ColorSchemeSource *scheme, QObject *parent = nullptr);

    // The engine's dynamic property that holds its appearance.
    static constexpr const char *kEngineProperty = "daloroAppearance";

    // The Theme of `engine`: the appearance prepareEngine gave it (a light one without).
    static Appearance *create(QQmlEngine *engine, QJSEngine *);

    [[nodiscard]] bool dark() const { return m_appearance == ThemeColor::Appearance::dark; }
    [[nodiscard]] ThemeColor::Appearance look() const { return m_appearance; }
    // Forces a look (screenshots, tests); the desktop's changes are then ignored.
    void force(ThemeColor::Appearance appearance);

    // The semantic colour in a look.
    [[nodiscard]] static QColor color(Semantic semantic, ThemeColor::Appearance appearance);

    [[nodiscard]] QColor windowBackground() const { return color(Semantic::windowBackground, m_appearance); }
    [[nodiscard]] QColor controlBackground() const
    {
        return color(Semantic::controlBackground, m_appearance);
    }
    [[nodiscard]] QColor textBackground() const { return color(Semantic::textBackground, m_appearance); }
    [[nodiscard]] QColor primaryText() const { return color(Semantic::primaryText, m_appearance); }
    [[nodiscard]] QColor secondaryText() const { return color(Semantic::secondaryText, m_appearance); }
    [[nodiscard]] QColor tertiaryText() const { return color(Semantic::tertiaryText, m_appearance); }
    [[nodiscard]] QColor separator() const { return color(Semantic::separator, m_appearance); }
    [[nodiscard]] QColor red() const { return color(Semantic::red, m_appearance); }
    [[nodiscard]] QColor accent() const { return ThemeColor::accent.color(m_appearance); }
    [[nodiscard]] QColor warning() const { return ThemeColor::warning.color(m_appearance); }
    // The fill of the ink buttons and the label on it (near-black and white, turned over in the
    // dark look).
    [[nodiscard]] QColor ink() const { return ThemeColor::ink.color(m_appearance); }
    [[nodiscard]] QColor onInk() const { return ThemeColor::paper.color(m_appearance); }
    // What is ready (an installed translation pack).
    [[nodiscard]] QColor green() const { return ThemeColor::success.color(m_appearance); }

    [[nodiscard]] QColor live() const { return ThemeColor::danger.color(m_appearance); }
    [[nodiscard]] QColor sourceChip() const { return ThemeColor::spokenLanguage.color(m_appearance); }
    [[nodiscard]] QColor targetChip() const { return ThemeColor::translationLanguage.color(m_appearance); }
    [[nodiscard]] QColor cardFill() const { return ThemeColor::composerBackground.color(m_appearance); }
    [[nodiscard]] QColor cardLine() const { return ThemeColor::toneSelection.color(m_appearance); }
    [[nodiscard]] QColor replyBlue() const { return ThemeColor::link.color(m_appearance); }
    // The transcript window's page behind the lines, a search hit or a revealed line's background,
    // the bookmark marks, a line's recognised text, and a ready item's check mark.
    [[nodiscard]] QColor page() const { return ThemeColor::canvas.color(m_appearance); }
    [[nodiscard]] QColor highlight() const { return ThemeColor::searchHighlight.color(m_appearance); }
    [[nodiscard]] QColor bookmark() const { return ThemeColor::bookmark.color(m_appearance); }
    [[nodiscard]] QColor sourceText() const { return ThemeColor::originalText.color(m_appearance); }
    // Text and marks on an accent (or red) fill: white in both looks.
    [[nodiscard]] static QColor onAccent() { return Qt::white; }
    [[nodiscard]] QColor gold() const { return ThemeColor::forYou.color(m_appearance); }
    [[nodiscard]] QColor goldText() const { return ThemeColor::bookmark.color(m_appearance); }
    [[nodiscard]] QColor link() const { return ThemeColor::link.color(m_appearance); }
    [[nodiscard]] QColor openSectionTitle() const { return ThemeColor::openSectionTitle.color(m_appearance); }
    [[nodiscard]] QColor openSectionFill() const { return ThemeColor::openSectionFill.color(m_appearance); }
    [[nodiscard]] QColor openSectionBorder() const
    {
        return ThemeColor::openSectionBorder.color(m_appearance);
    }

    [[nodiscard]] static QColor mascot() { return ThemeColor::forYou.dark(); }
    [[nodiscard]] static QColor panelBackground() { return ThemeColor::panel.dark(); }
    [[nodiscard]] static QColor panelOriginalText() { return ThemeColor::subtitleOriginalText.dark(); }
    [[nodiscard]] static QColor panelAccent() { return ThemeColor::accent.dark(); }
    [[nodiscard]] static QColor panelWarning() { return ThemeColor::warning.dark(); }
    [[nodiscard]] static QColor panelRed() { return color(Semantic::red, ThemeColor::Appearance::dark); }
    // What concerns the user (a line that asked or named them) and the ink on it.
    [[nodiscard]] static QColor panelForYou() { return ThemeColor::forYou.dark(); }
    [[nodiscard]] static QColor panelForYouInk() { return QColor::fromRgb(ThemeColor::onForYou); }

Q_SIGNALS:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    QPointer<ColorSchemeSource> m_scheme;
    ThemeColor::Appearance m_appearance = ThemeColor::Appearance::light;
    bool m_forced = false;
};

} // namespace daloro
