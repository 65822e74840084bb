/*
 * Puts one OverlayController behind the SubtitlesControl interface: calls go down to the
 * controller, and its signals, with one from its view model, come back up as SubtitlesControl's
 * own. No visibility or placement is stored here, so the controller's answers are the only state.
 */
#include "app/OverlaySubtitles.h"

#include "core/Log.h"
#include "core/Permissions.h"
#include "ui/OverlayController.h"
#include "ui/SubtitleViewModel.h"

namespace daloro {

// `overlay` must not be null: it is dereferenced here and in each forwarding method without a
// check.
OverlaySubtitles::OverlaySubtitles(std::unique_ptr<OverlayController> overlay, Permissions *permissions,
                                   QObject *parent)
    : SubtitlesControl(parent)
    , m_overlay(std::move(overlay))
{
    connect(m_overlay.get(), &OverlayController::isVisibleChanged, this, &SubtitlesControl::isVisibleChanged);
    connect(m_overlay.get(), &OverlayController::openTranscriptRequested, this,
            &SubtitlesControl::openTranscriptRequested);
    SubtitleViewModel *view = m_overlay->viewModel();
    connect(view, &SubtitleViewModel::settingsRequested, this, &SubtitlesControl::settingsRequested);
    // Without permissions no opener is set. The lambda keeps the raw pointer, so the permissions
    // must outlive any use of the opener.
    if (permissions)
        view->setSoundSettingsOpener(
            [permissions](AudioSource source) { return permissions->openSettings(source); });
}

// Defined here because the header only forward-declares OverlayController, and unique_ptr needs
// the complete type to delete it.
OverlaySubtitles::~OverlaySubtitles() = default;

AppServices::SubtitlesFactory OverlaySubtitles::factory(QQmlEngine &engine, QSettings &frames,
                                                        WindowSystem windowSystem, Permissions *permissions)
{
    // The engine and frames are captured by reference, so they must outlive the returned factory
    // as well as its panels; each call builds a new controller.
    return [&engine, &frames, windowSystem, permissions](TranscriptStore &store, AppSettings &settings,
                                                         SessionController &session, AccountModel &account) {
        return std::make_unique<OverlaySubtitles>(std::make_unique<OverlayController>(engine, store, settings,
                                                                                      session, &account,
                                                                                      frames, windowSystem),
                                                  permissions);
    };
}

// Emits nothing itself: isVisibleChanged comes only through the relay connected in the
// constructor.
void OverlaySubtitles::show()
{
    m_overlay->show();
}

void OverlaySubtitles::hide()
{
    m_overlay->hide();
}

bool OverlaySubtitles::isVisible() const
{
    return m_overlay->isVisible();
}

std::optional<QRect> OverlaySubtitles::firstPlace() const
{
    return m_overlay->firstPlace();
}

void OverlaySubtitles::setHotKeys(const HeldHotKeys &keys)
{
    m_overlay->setHotKeys(keys);
}

QWindow *OverlaySubtitles::panelWindow() const
{
    return m_overlay->panel();
}

} // namespace daloro
