#pragma once

#include "app/AppServices.h"
#include "app/SubtitlesControl.h"
#include "ui/WindowSystem.h"

#include <memory>

class QQmlEngine;
class QSettings;

namespace daloro {

class OverlayController;

// The floating subtitle panel as the application model drives it: show, hide and the visibility
// go to the panel's controller, and its "open the transcript" comes back as the model's request.
// The panel's other ways out (the settings window's account page, the desktop's sound settings)
// lead to windows this program does not have; each is logged once.
//
// Main thread. The engine and the frames' settings outlive it.
class OverlaySubtitles final : public SubtitlesControl
{
    Q_OBJECT

public:
    explicit OverlaySubtitles(std::unique_ptr<OverlayController> overlay, QObject *parent = nullptr);
    ~OverlaySubtitles() override;

    // What the program hands the model: panels built with `engine`, their frame kept in `frames`.
    [[nodiscard]] static AppServices::SubtitlesFactory factory(QQmlEngine &engine, QSettings &frames,
                                                               WindowSystem windowSystem);

    void show() override;
    void hide() override;
    [[nodiscard]] bool isVisible() const override;
    void setHotKeys(const QString &subtitles, const QString &catchUp) override;

    [[nodiscard]] OverlayController &overlay() const { return *m_overlay; }

private:
    std::unique_ptr<OverlayController> m_overlay;
    bool m_settingsLogged = false;
    bool m_soundSettingsLogged = false;
};

} // namespace daloro
