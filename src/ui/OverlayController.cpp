/*
 * Runs the subtitle panel from its creation to its deletion. The first show builds the QML window
 * around the view model and the cards, places it from the saved frame and sets its flags before it
 * appears; later shows reuse that window. While it is showing, geometry changes flow into the
 * settings as text, which the next build reads back and fits to the attached screens. The public
 * methods also work with no panel built, and the published visibility follows show and hide, not
 * the window itself.
 */
#include "ui/OverlayController.h"

#include "core/AppSettings.h"
#include "core/Log.h"
#include "session/SessionController.h"
#include "ui/OverlayPlacement.h"
#include "ui/SubtitleCards.h"
#include "ui/SubtitleViewModel.h"
#include "ui/UiEngine.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QSurfaceFormat>

namespace daloro {

OverlayController::OverlayController(QQmlEngine &engine, TranscriptStore &store, AppSettings &settings,
                                     SessionController &session, AccountModel *account, QSettings &frames,
                                     WindowSystem windowSystem, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_settings(settings)
    , m_frames(frames)
    , m_windowSystem(std::move(windowSystem))
    , m_model(std::make_unique<SubtitleViewModel>(store, settings, session, account))
    , m_cards(std::make_unique<SubtitleCards>(store, settings, session.catchUp(), session.askedYou()))
{
    connect(m_model.get(), &SubtitleViewModel::closeRequested, this, &OverlayController::hide);
    connect(m_model.get(), &SubtitleViewModel::openTranscriptRequested, this,
            &OverlayController::openTranscriptRequested);
    // The pin, from the panel or the settings window, moves the panel at once.
    connect(&settings, &AppSettings::keepSubtitlesOnTopChanged, this, &OverlayController::applyLevel);
}

namespace {

// The available areas of the screens attached now, the primary screen's first.
QList<QRect> screenAreas()
{
    // The order matters: the first entry is where a panel without a usable saved frame is placed.
    // With no primary screen the others still follow, and with no screen at all the list is empty.
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    return screens;
}

} // namespace

std::optional<QRect> OverlayController::firstPlace() const
{
    const QList<QRect> screens = screenAreas();
    const QRect first = overlay::initialFrame(screens.isEmpty() ? overlay::kFallbackScreen : screens.first());
    // Before the panel is built, this computes the frame buildPanel would give it, so with nothing
    // saved the result equals the first place. A panel dragged back to exactly that frame counts
    // as being there again.
    const QRect frame = m_panel ? m_panel->geometry() : overlay::restoredFrame(savedFrame(), screens);
    return frame == first ? std::optional<QRect>(first) : std::nullopt;
}

void OverlayController::setHotKeys(const HeldHotKeys &keys)
{
    m_model->setListeningHotKey(keys.listening);
    m_model->setSubtitlesHotKey(keys.subtitles);
    m_cards->setCatchUpHotKey(keys.catchUp);
}

OverlayController::~OverlayController()
{
    // Saving needs the window alive and visible, so it comes first. The panel is deleted here,
    // ahead of the members, because its QML holds the model and the cards.
    saveFrame();
    delete m_panel;
}

bool OverlayController::buildPanel()
{
    const bool translucent = m_windowSystem.hasCompositor && m_windowSystem.hasCompositor();
    const auto component =
        moduleComponent(m_engine, QStringLiteral("Daloro.Subtitles"), QStringLiteral("SubtitlePanel"));
    QObject *made =
        component->createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())},
                                                {QStringLiteral("cards"), QVariant::fromValue(m_cards.get())},
                                                {QStringLiteral("translucent"), translucent}});
    auto *window = qobject_cast<QQuickWindow *>(made);
    // An object that is not a window counts as a failure too and is deleted. m_panel then stays
    // null, so the next show tries again.
    if (!window) {
        qCCritical(Log::session).noquote()
            << "the subtitle panel could not be built:" << component->errorString();
        delete made;
        return false;
    }
    if (translucent) {
        // The alpha channel has to be requested before the native window is created; an existing
        // one keeps its format.
        QSurfaceFormat format = window->format();
        format.setAlphaBufferSize(8);
        window->setFormat(format);
        window->setColor(Qt::transparent);
    }
    window->setMinimumSize(overlay::kMinimumSize);
    window->setGeometry(overlay::restoredFrame(savedFrame(), screenAreas()));
    // Shown without taking the focus from the window the user is in.
    window->setProperty("_q_showWithoutActivating", true);
    for (auto signal :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, &OverlayController::saveFrame);
    m_panel = window;
    return true;
}

void OverlayController::show()
{
    if (!m_panel && !buildPanel())
        return;
    // Set before showing, so the window first appears with the right flags.
    applyLevel();
    m_panel->show();
    m_panel->raise();
    if (m_windowSystem.showOnAllDesktops)
        m_windowSystem.showOnAllDesktops(*m_panel);
    setVisible(true);
}

void OverlayController::hide()
{
    // Must come before hiding, since saveFrame ignores a hidden panel.
    saveFrame();
    if (m_panel)
        m_panel->hide();
    setVisible(false);
}

void OverlayController::applyLevel()
{
    if (!m_panel)
        return;
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (m_settings.keepSubtitlesOnTop())
        flags |= Qt::WindowStaysOnTopHint;
    if (m_panel->flags() != flags)
        m_panel->setFlags(flags);
    if (m_panel->isVisible() && m_settings.keepSubtitlesOnTop())
        m_panel->raise();
}

void OverlayController::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // Updated before the signal, so that a slot reading isVisible gets the new value. Repeated
    // calls to show emit once.
    m_visible = visible;
    Q_EMIT isVisibleChanged();
}

void OverlayController::saveFrame()
{
    // Geometry set while building or hidden is not recorded, so a default placement isn't saved
    // before the panel has been shown.
    if (!m_panel || !m_panel->isVisible())
        return;
    const QRect frame = m_panel->geometry();
    m_frames.setValue(
        QLatin1String(kFrameKey),
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

std::optional<QRect> OverlayController::savedFrame() const
{
    const QStringList parts =
        m_frames.value(QLatin1String(kFrameKey)).toString().split(u' ', Qt::SkipEmptyParts);
    // Expects "x y width height", such as "480 720 960 260". A missing entry, another count of
    // parts or a part that is no integer reads as nothing saved, as does a width or height below
    // 1.
    if (parts.size() != 4)
        return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    return frame.isValid() ? std::optional<QRect>(frame) : std::nullopt;
}

} // namespace daloro
