#pragma once

#include "core/TaskSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AppSettings;
class HotKeys;
class SessionController;

// The General settings page beyond its plain switches (which bind to the settings themselves): the
// language pair and its menus, the state of the pair's translation pack with its download, the
// locking of the language and audio choices while a session runs, the menus' items and the texts
// that follow the languages and the session.
//
// Every language change, made here or anywhere else while the page is open, starts a check of the
// pack on the next turn of the event loop (a swap, which changes both languages, starts two): the
// session then takes the new pair when it is idle and checks the pack of its pair.
//
// Menus are lists of { text, value }; a menu's setting is written only by a choice the user makes.
//
// Main thread. The settings and the session outlive the model; the checks it starts are kept here.
class GeneralSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(QVariantList languageChoices READ languageChoices CONSTANT)
    Q_PROPERTY(QString sourceLanguage READ sourceLanguage NOTIFY languagesChanged)
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY languagesChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(QString languagesFooter READ languagesFooter NOTIFY lockedChanged)
    Q_PROPERTY(QString packTitle READ packTitle NOTIFY packChanged)
    Q_PROPERTY(daloro::GeneralSettingsModel::PackState packState READ packState NOTIFY packChanged)
    Q_PROPERTY(QString packStatusText READ packStatusText NOTIFY packChanged)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY packChanged)
    Q_PROPERTY(QVariantList autoStopChoices READ autoStopChoices CONSTANT)
    Q_PROPERTY(QVariantList catchUpChoices READ catchUpChoices CONSTANT)
    Q_PROPERTY(QVariantList keepDaysChoices READ keepDaysChoices CONSTANT)
    Q_PROPERTY(QString nuanceCaption READ nuanceCaption NOTIFY languagesChanged)
    Q_PROPERTY(QString catchUpCaption READ catchUpCaption NOTIFY hotKeysChanged)
    Q_PROPERTY(QString historyFooter READ historyFooter CONSTANT)

public:
    // The pack of the session's pair: not checked yet, installed, installable, or not translatable
    // on this computer.
    enum class PackState { Checking, Installed, NotDownloaded, Unsupported };
    Q_ENUM(PackState)

    // `hotKeys` may be null (no global hot keys).
    GeneralSettingsModel(AppSettings &settings, SessionController &session, HotKeys *hotKeys,
                         QObject *parent = nullptr);
    ~GeneralSettingsModel() override;

    [[nodiscard]] const QVariantList &languageChoices() const { return m_languageChoices; }
    // The two-letter codes.
    [[nodiscard]] QString sourceLanguage() const;
    [[nodiscard]] QString targetLanguage() const;
    // The user picked a language (a code); picking the other side's language swaps the pair.
    Q_INVOKABLE void chooseSource(const QString &code);
    Q_INVOKABLE void chooseTarget(const QString &code);
    Q_INVOKABLE void swapLanguages();

    // Whether the language and audio choices are locked: the session is anything but exactly idle,
    // or a start, pause, resume or stop is under way.
    [[nodiscard]] bool locked() const;
    [[nodiscard]] QString languagesFooter() const;

    [[nodiscard]] QString packTitle() const;
    [[nodiscard]] PackState packState() const;
    [[nodiscard]] QString packStatusText() const;
    [[nodiscard]] bool canDownload() const { return packState() == PackState::NotDownloaded; }
    // "Download": asks for the transcript window, whose offer asks the user, then has the session
    // offer the pack of its pair there. Nothing is installed from here.
    Q_INVOKABLE void download();

    [[nodiscard]] const QVariantList &autoStopChoices() const { return m_autoStopChoices; }
    [[nodiscard]] const QVariantList &catchUpChoices() const { return m_catchUpChoices; }
    [[nodiscard]] const QVariantList &keepDaysChoices() const { return m_keepDaysChoices; }
    [[nodiscard]] QString nuanceCaption() const;
    // Names the catch-up hot key while the program holds it.
    [[nodiscard]] QString catchUpCaption() const;
    [[nodiscard]] static QString historyFooter();

Q_SIGNALS:
    void languagesChanged();
    void lockedChanged();
    void packChanged();
    void hotKeysChanged();
    // The window with this id is wanted ("transcript").
    void windowRequested(const QString &id);

private:
    void refreshPackSoon();

    AppSettings &m_settings;
    SessionController &m_session;
    QPointer<HotKeys> m_hotKeys;
    QVariantList m_languageChoices;
    QVariantList m_autoStopChoices;
    QVariantList m_catchUpChoices;
    QVariantList m_keepDaysChoices;
    TaskSet m_refreshes;
};

} // namespace daloro
