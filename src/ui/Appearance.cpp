#include "ui/Appearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

namespace daloro {

namespace {

struct SemanticPair
{
    QColor light;
    QColor dark;
};

// The desktop-neutral semantic colours of both looks. Text colours are black or white at an
// opacity, so they sit well on any of the backgrounds; the primary and secondary text and the red
// of error texts keep a contrast of at least 4.5:1 (WCAG AA) on the window and control backgrounds
// of their look. Tertiary text is for placeholders only.
SemanticPair pair(Appearance::Semantic semantic)
{
    switch (semantic) {
    case Appearance::Semantic::windowBackground:
        return {ThemeColor::canvas.light(), ThemeColor::canvas.dark()};
    case Appearance::Semantic::controlBackground:
        return {QColor(0xFF, 0xFF, 0xFF), QColor(0x26, 0x27, 0x2D)};
    case Appearance::Semantic::textBackground:
        return {QColor(0xFF, 0xFF, 0xFF), QColor(0x1E, 0x1F, 0x24)};
    case Appearance::Semantic::primaryText:
        return {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
    case Appearance::Semantic::secondaryText:
        return {QColor(0, 0, 0, 145), QColor(255, 255, 255, 140)};
    case Appearance::Semantic::tertiaryText:
        return {QColor(0, 0, 0, 66), QColor(255, 255, 255, 64)};
    case Appearance::Semantic::separator:
        return {QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
    case Appearance::Semantic::red:
        return {QColor(0xD7, 0x00, 0x15), QColor(0xFF, 0x45, 0x3A)};
    }
    return {};
}

} // namespace

Appearance::Appearance(ColorSchemeSource *scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
{
    if (scheme)
        connect(scheme, &ColorSchemeSource::schemeChanged, this, &Appearance::refresh);
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    refresh();
}

Appearance *Appearance::create(QQmlEngine *engine, QJSEngine *)
{
    auto *appearance = qobject_cast<Appearance *>(engine->property(kEngineProperty).value<QObject *>());
    if (!appearance)
        appearance = new Appearance(nullptr, engine);
    QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
    return appearance;
}

QColor Appearance::color(Semantic semantic, ThemeColor::Appearance appearance)
{
    const SemanticPair colours = pair(semantic);
    return appearance == ThemeColor::Appearance::dark ? colours.dark : colours.light;
}

void Appearance::force(ThemeColor::Appearance appearance)
{
    m_forced = true;
    if (appearance == m_appearance)
        return;
    m_appearance = appearance;
    Q_EMIT darkChanged();
}

bool Appearance::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

void Appearance::refresh()
{
    if (m_forced)
        return;
    ThemeColor::Appearance next = ThemeColor::Appearance::light;
    const auto scheme = m_scheme ? m_scheme->scheme() : ColorSchemeSource::Scheme::noPreference;
    if (scheme == ColorSchemeSource::Scheme::dark)
        next = ThemeColor::Appearance::dark;
    else if (scheme == ColorSchemeSource::Scheme::noPreference && qGuiApp)
        next = ThemeColor::appearanceOf(QGuiApplication::palette());
    if (next == m_appearance)
        return;
    m_appearance = next;
    Q_EMIT darkChanged();
}

} // namespace daloro
