#pragma once

#include "app/AppServices.h"
#include "app/SubtitlesControl.h"
#include "ui/WindowSystem.h"

#include <memory>

class QQmlEngine;
class QSettings;

namespace daloro {

class OverlayController;
class Permissions;

// The floating subtitle panel as the application model drives it: show, hide and the visibility
// go to the panel's controller, and its "open the transcript" comes back as the model's request.
// The banner's sound-settings button opens the desktop's settings for that capture (through the
// permissions' seam, when there is one); its "Upgrade" comes back as settingsRequested.
//
// Main thread. The engine and the frames' settings outlive it.
class OverlaySubtitles final : public SubtitlesControl
{
    Q_OBJECT

public:
    explicit OverlaySubtitles(std::unique_ptr<OverlayController> overlay, Permissions *permissions = nullptr,
                              QObject *parent = nullptr);
    ~OverlaySubtitles() override;

    // What the program hands the model: panels built with `engine`, their frame kept in `frames`.
    [[nodiscard]] static AppServices::SubtitlesFactory factory(QQmlEngine &engine, QSettings &frames,
                                                               WindowSystem windowSystem,
                                                               Permissions *permissions = nullptr);

    void show() override;
    void hide() override;
    [[nodiscard]] bool isVisible() const override;
    [[nodiscard]] std::optional<QRect> firstPlace() const override;
    void setHotKeys(const HeldHotKeys &keys) override;
    [[nodiscard]] QWindow *panelWindow() const override;

    [[nodiscard]] OverlayController &overlay() const { return *m_overlay; }

private:
    std::unique_ptr<OverlayController> m_overlay;
};

} // namespace daloro
