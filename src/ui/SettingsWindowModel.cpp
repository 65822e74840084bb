#include "ui/SettingsWindowModel.h"

#include "core/AppSettings.h"
#include "core/HotKeys.h"
#include "core/MeetingLanguage.h"
#include "core/OutsideText.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/MeetingSettingsModel.h"
#include "ui/VoicesPage.h"

namespace daloro {

SettingsWindowModel::SettingsWindowModel(Models models, QObject *parent)
    : QObject(parent)
    , m_models(std::move(models))
    , m_hotKeys(m_models.hotKeys)
    , m_general(new GeneralSettingsModel(m_models.settings, m_models.session, m_models.hotKeys, this))
    , m_meeting(new MeetingSettingsModel(m_models.settings, m_models.profileSync, m_models.regions, this))
    , m_voices(m_models.voiceProfiles && m_models.clock
                   ? std::make_unique<VoicesPage>(&m_models.settings, m_models.voiceProfiles,
                                                  m_models.clipOutput, m_models.clock)
                   : nullptr)
    , m_accountPage(new AccountPageModel(m_models.account, m_models.accountActions, this))
{
    connect(m_general, &GeneralSettingsModel::windowRequested, this, &SettingsWindowModel::windowRequested);
    connect(&m_models.settings, &AppSettings::sourceLanguageChanged, this,
            &SettingsWindowModel::languagesChanged);
    connect(&m_models.settings, &AppSettings::targetLanguageChanged, this,
            &SettingsWindowModel::languagesChanged);
    if (m_hotKeys)
        connect(m_hotKeys, &HotKeys::grabsChanged, this, &SettingsWindowModel::hotKeysChanged);
    connect(&m_models.settings, &AppSettings::unsavedChanged, this, &SettingsWindowModel::unsavedChanged);
}

SettingsWindowModel::~SettingsWindowModel() = default;

QObject *SettingsWindowModel::settingsObject() const
{
    return &m_models.settings;
}

void SettingsWindowModel::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

QString SettingsWindowModel::showOriginalTitle() const
{
    //: A switch of the Subtitles page: "Show Japanese under the English" (the meeting language's
    //: name, then the translation's)
    return tr("Show %1 under the %2")
        .arg(displayName(m_models.settings.sourceLanguage()),
             displayName(m_models.settings.targetLanguage()));
}

QString SettingsWindowModel::subtitlesTip() const
{
    const QString key = m_hotKeys ? m_hotKeys->subtitlesKey() : QString();
    if (key.isEmpty())
        //: The tip under the Subtitles page's card
        return tr("Drag the subtitles by their background to move them and drag the edges to resize. A− "
                  "and A+ on the subtitles change the text size, and the pin keeps them on top of other "
                  "windows. They show on every workspace.");
    //: The tip under the Subtitles page's card; the argument is the hot key that shows or hides the
    //: subtitles (Ctrl+Alt+S)
    return tr("Drag the subtitles by their background to move them and drag the edges to resize. A− and "
              "A+ on the subtitles change the text size, and the pin keeps them on top of other windows. "
              "They show on every workspace; %1 shows or hides them.")
        .arg(key);
}

QString SettingsWindowModel::unsavedNote() const
{
    const QString &reason = m_models.settings.unsavedReason();
    if (reason.isEmpty())
        return {};
    //: Line over the settings window's tabs while the settings could not be written to disk; the
    //: argument is the system's reason, such as “No space left on device”
    return tr("Couldn't save your settings: %1.").arg(plainOutsideText(reason));
}

} // namespace daloro
