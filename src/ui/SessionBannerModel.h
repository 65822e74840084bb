#pragma once

#include "core/AudioSource.h"
#include "session/BannerContent.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace daloro {

class AccountModel;
class SessionController;

// The session banner as both places show it (the transcript window's band, the subtitles' card):
// the content of the session's banner rule and what its buttons do. The place that shows it gives
// the restart ("Start Again" / "Listen Here": the transcript window starts listening through the
// application model, the subtitles through the session) and the ways out to other windows.
//
// "Add 5 Hours" opens the top-up checkout once at a time: presses while one runs are ignored, and a
// failure is shown as the session's error text.
//
// Main thread. The session and the account outlive it; the account may be absent (no plan known:
// the out-of-time button is "Upgrade").
class SessionBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view model of the window that shows it")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(daloro::SessionBannerModel::Tone tone READ tone NOTIFY changed)
    Q_PROPERTY(QStringList actions READ actions NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
    // One plain line under the banner's text when a button could not do its job (the desktop has no
    // sound settings to open); empty otherwise. It goes with the banner it was said under.
    Q_PROPERTY(QString note READ note NOTIFY changed)

public:
    // The banner's tone, which picks its symbol and colour; Info without a banner.
    enum class Tone { Info, Warning, Problem, Progress };
    Q_ENUM(Tone)

    struct Actions
    {
        // Starts listening again, after the notice and the error were cleared.
        std::function<void()> restart;
        // Opens the desktop's settings for capturing a source; none when they opened, else the line
        // saying why not.
        std::function<std::optional<QString>(AudioSource)> openSoundSettings;
        // Opens the application's settings window on its account page.
        std::function<void()> openSettings;
    };

    SessionBannerModel(SessionController &session, AccountModel *account, Actions actions,
                       QObject *parent = nullptr);
    ~SessionBannerModel() override;

    [[nodiscard]] const std::optional<BannerContent> &content() const { return m_content; }
    [[nodiscard]] bool shown() const { return m_content.has_value(); }
    [[nodiscard]] QString text() const { return m_content ? m_content->text : QString(); }
    [[nodiscard]] Tone tone() const;
    // The button labels, in order.
    [[nodiscard]] QStringList actions() const;
    [[nodiscard]] bool dismissible() const { return m_content && m_content->dismissible; }
    [[nodiscard]] const QString &note() const { return m_note; }
    // Whether a top-up checkout is under way.
    [[nodiscard]] bool toppingUp() const { return m_toppingUp; }

    // The button at `index` of the current banner.
    Q_INVOKABLE void perform(int index);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    QCoro::Task<void> topUp();

    SessionController &m_session;
    QPointer<AccountModel> m_account;
    Actions m_actions;
    std::optional<BannerContent> m_content;
    QString m_note;
    bool m_toppingUp = false;
    QCoro::Task<void> m_topUp;
};

} // namespace daloro
