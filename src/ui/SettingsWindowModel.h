#pragma once

#include "backend/UserProfile.h"
#include "ui/AccountPageModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace daloro {

class AccountModel;
class AppSettings;
class ClipOutput;
class Clock;
class GeneralSettingsModel;
class HotKeys;
class MeetingSettingsModel;
class ProfileSync;
class SessionController;
class VoiceProfileStore;
class VoicesPage;

// What the settings window is built from: the shared settings (which the pages' switches, sliders
// and fields bind to straight), the view models of its pages, the tab shown, and the texts of the
// Subtitles page. Made when the window opens and let go with it, so that nothing half-typed
// outlives the window; everything lasting lives in the shared models.
//
// Main thread. The models it is made over outlive it.
class SettingsWindowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the window router")
    // The AppSettings, for bindings to its properties.
    Q_PROPERTY(QObject *settings READ settingsObject CONSTANT)
    Q_PROPERTY(daloro::GeneralSettingsModel *general READ general CONSTANT)
    Q_PROPERTY(daloro::MeetingSettingsModel *meeting READ meeting CONSTANT)
    Q_PROPERTY(daloro::SettingsWindowModel::Tab tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(QString showOriginalTitle READ showOriginalTitle NOTIFY languagesChanged)
    Q_PROPERTY(QString subtitlesTip READ subtitlesTip NOTIFY hotKeysChanged)
    // The line over the tabs while the settings file does not hold the settings (a full disk):
    // "Couldn't save your settings: No space left on device."; empty while it does.
    Q_PROPERTY(QString unsavedNote READ unsavedNote NOTIFY unsavedChanged)
    // ---- the Voices tab ----
    // Its page over the saved voices; null without saved voices or a clock (the tab shows only its
    // title).
    Q_PROPERTY(daloro::VoicesPage *voices READ voices CONSTANT)
    Q_MOC_INCLUDE("ui/VoicesPage.h")
    // The Account tab's page, made with the window.
    Q_PROPERTY(daloro::AccountPageModel *accountPage READ accountPage CONSTANT)

public:
    // The tabs, in their order.
    enum class Tab { Account, General, Meeting, Subtitles, Voices };
    Q_ENUM(Tab)

    struct Models
    {
        AppSettings &settings;
        SessionController &session;
        AccountModel &account;
        ProfileSync &profileSync;
        // The session's saved voices, for the Voices tab; may be null.
        VoiceProfileStore *voiceProfiles = nullptr;
        // Where the Voices page plays clips (may be null: nothing plays) and the clock of its
        // "heard …" texts and clip ends.
        std::shared_ptr<ClipOutput> clipOutput = nullptr;
        std::shared_ptr<const Clock> clock = nullptr;
        // May be null (no global hot keys).
        HotKeys *hotKeys = nullptr;
        // The region menu's list in the interface language.
        QList<UserProfile::RegionChoice> regions;
        // The Account tab's actions (sign out, delete the account, sign in, the export's save
        // dialog); an action missing does nothing.
        AccountPageModel::Actions accountActions = {};
    };

    explicit SettingsWindowModel(Models models, QObject *parent = nullptr);
    ~SettingsWindowModel() override;

    [[nodiscard]] AppSettings &settings() const { return m_models.settings; }
    [[nodiscard]] QObject *settingsObject() const;
    [[nodiscard]] SessionController &session() const { return m_models.session; }
    [[nodiscard]] AccountModel &account() const { return m_models.account; }
    [[nodiscard]] ProfileSync &profileSync() const { return m_models.profileSync; }
    [[nodiscard]] VoiceProfileStore *voiceProfiles() const { return m_models.voiceProfiles; }
    [[nodiscard]] GeneralSettingsModel *general() const { return m_general; }
    [[nodiscard]] MeetingSettingsModel *meeting() const { return m_meeting; }
    [[nodiscard]] VoicesPage *voices() const { return m_voices.get(); }
    [[nodiscard]] AccountPageModel *accountPage() const { return m_accountPage; }

    [[nodiscard]] Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // "Show Japanese under the English": the meeting language's name, then the translation's.
    [[nodiscard]] QString showOriginalTitle() const;
    // How the subtitles are handled, naming their hot key while the program holds it.
    [[nodiscard]] QString subtitlesTip() const;
    [[nodiscard]] QString unsavedNote() const;

Q_SIGNALS:
    void tabChanged();
    void languagesChanged();
    void hotKeysChanged();
    void unsavedChanged();
    // The window with this id is wanted (the General page's "Download" asks for "transcript").
    void windowRequested(const QString &id);

private:
    Models m_models;
    QPointer<HotKeys> m_hotKeys;
    GeneralSettingsModel *m_general;
    MeetingSettingsModel *m_meeting;
    std::unique_ptr<VoicesPage> m_voices;
    AccountPageModel *m_accountPage;
    Tab m_tab = Tab::Account;
};

} // namespace daloro
