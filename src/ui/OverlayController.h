#pragma once

#include "core/HotKeys.h"
#include "ui/WindowSystem.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <memory>
#include <optional>

class QQmlEngine;
class QSettings;

namespace daloro {

class AccountModel;
class AppSettings;
class SessionController;
class SubtitleCards;
class SubtitleViewModel;
class TranscriptStore;

// Owns the floating subtitle panel: builds it on the first show, shows and hides it, keeps its
// stacking in line with the keep-on-top setting and publishes whether it is showing. The panel is a
// frameless tool window that never takes the keyboard focus, on every desktop, above other windows
// while the setting is on; it is moved by dragging its background and resized by its edges, and
// its frame is saved under "SubtitleOverlay" and restored at the next start, fitted to the screens
// attached then. It is translucent only where a compositing manager runs (else an opaque card).
//
// Main thread. The models, the engine and the settings outlive the controller; hiding never
// releases the panel, so its view and scroll state survive.
class OverlayController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)

public:
    static constexpr auto kFrameKey = "SubtitleOverlay";

    OverlayController(QQmlEngine &engine, TranscriptStore &store, AppSettings &settings,
                      SessionController &session, AccountModel *account, QSettings &frames,
                      WindowSystem windowSystem, QObject *parent = nullptr);
    ~OverlayController() override;

    [[nodiscard]] bool isVisible() const { return m_visible; }
    // The panel's window; none before the first show.
    [[nodiscard]] QQuickWindow *panel() const { return m_panel; }
    [[nodiscard]] SubtitleViewModel *viewModel() const { return m_model.get(); }
    // The catch-up and asked-you cards, over the session's assistant.
    [[nodiscard]] SubtitleCards *cards() const { return m_cards.get(); }

    void show();
    void hide();
    // Puts the panel above other windows or among them, as the setting says.
    void applyLevel();
    // The panel's frame while it stands (or, not shown yet, will stand) at its first place on the
    // primary screen, as at a first start; none once it was put anywhere else.
    [[nodiscard]] std::optional<QRect> firstPlace() const;
    // The hot keys the panel names in its tooltips and its placeholder ("Ctrl+Alt+S"), each empty
    // while the program does not hold it.
    void setHotKeys(const HeldHotKeys &keys);

Q_SIGNALS:
    void isVisibleChanged();
    // "Open the transcript" in the panel's controls.
    void openTranscriptRequested();

private:
    bool buildPanel();
    void setVisible(bool visible);
    void saveFrame();
    [[nodiscard]] std::optional<QRect> savedFrame() const;

    QQmlEngine &m_engine;
    AppSettings &m_settings;
    QSettings &m_frames;
    WindowSystem m_windowSystem;
    std::unique_ptr<SubtitleViewModel> m_model;
    std::unique_ptr<SubtitleCards> m_cards;
    QPointer<QQuickWindow> m_panel;
    bool m_visible = false;
};

} // namespace daloro
