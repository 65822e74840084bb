#pragma once

#include "core/TaskSet.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace daloro {

class AuthStore;

// The sign-in form over the sign-in store: what the user types, which page shows (the main form,
// the e-mailed code, a new password) and what each button does. Every decision (checks, service
// calls, error texts) is the store's; the form passes the fields exactly as typed and redraws from
// the store's state and error. A browser sign-in in progress can be cancelled here, since a browser
// tab cannot tell the application that the user gave up.
//
// Main thread. The store outlives the form; the store's flows that the form starts are kept here
// until they end.
class SignInFormModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program")
    Q_PROPERTY(bool creatingAccount READ creatingAccount WRITE setCreatingAccount NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(daloro::SignInFormModel::Page page READ page NOTIFY changed)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY changed)
    Q_PROPERTY(bool googleInProgress READ googleInProgress NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)
    Q_PROPERTY(bool canSaveNewPassword READ canSaveNewPassword NOTIFY changed)
    Q_PROPERTY(QString codeTitle READ codeTitle NOTIFY changed)
    Q_PROPERTY(QString codeMessage READ codeMessage NOTIFY changed)
    Q_PROPERTY(QString codeButtonLabel READ codeButtonLabel NOTIFY changed)
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool errorIsNotice READ errorIsNotice NOTIFY changed)
    Q_PROPERTY(QString errorFontFamily READ errorFontFamily CONSTANT)
    Q_PROPERTY(QString legalText READ legalText CONSTANT)
    Q_PROPERTY(QVariantList legalLinks READ legalLinks CONSTANT)

public:
    // The main form, the e-mailed code, or a new password.
    enum class Page { Main, Code, NewPassword };
    Q_ENUM(Page)

    explicit SignInFormModel(AuthStore &auth, QObject *parent = nullptr);
    ~SignInFormModel() override;

    [[nodiscard]] bool creatingAccount() const { return m_creatingAccount; }
    void setCreatingAccount(bool creating);
    [[nodiscard]] const QString &email() const { return m_email; }
    void setEmail(const QString &email);
    [[nodiscard]] const QString &password() const { return m_password; }
    void setPassword(const QString &password);
    [[nodiscard]] const QString &newPassword() const { return m_newPassword; }
    void setNewPassword(const QString &password);
    [[nodiscard]] const QString &code() const { return m_code; }
    void setCode(const QString &code);

    [[nodiscard]] Page page() const;
    [[nodiscard]] bool signingIn() const;
    [[nodiscard]] bool googleInProgress() const { return signingIn() && m_googleStarted; }
    [[nodiscard]] QString primaryLabel() const;
    // Emptiness as typed: blanks count as filled (the store trims and answers).
    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] bool canVerify() const { return !m_code.isEmpty(); }
    [[nodiscard]] bool canSaveNewPassword() const { return !m_newPassword.isEmpty(); }
    [[nodiscard]] QString codeTitle() const;
    // Styled text: the address is escaped before it is set in bold.
    [[nodiscard]] QString codeMessage() const;
    [[nodiscard]] QString codeButtonLabel() const;
    // The address the code or new password is for.
    [[nodiscard]] QString address() const;
    [[nodiscard]] QString errorText() const;
    // The message reports something the user asked for (their account's deletion), not a failure:
    // it shows without the warning and the red.
    [[nodiscard]] bool errorIsNotice() const;
    // The face of the error texts (LanguageFont): the interface language's, in which the store
    // words them; empty for the view's own face.
    [[nodiscard]] QString errorFontFamily() const;
    // Styled text with the links to the terms and the privacy pages.
    [[nodiscard]] QString legalText() const;
    // Those links, in the text's order, for their Tab stops: each a map of its address ("url"), its
    // shown text ("text") and what it leads to ("name": "terms", "privacy").
    [[nodiscard]] QVariantList legalLinks() const;

    Q_INVOKABLE void submit();
    Q_INVOKABLE void forgotPassword();
    Q_INVOKABLE void verify();
    Q_INVOKABLE void saveNewPassword();
    Q_INVOKABLE void back();
    Q_INVOKABLE void cancelNewPassword();
    Q_INVOKABLE void signInWithGoogle();
    Q_INVOKABLE void cancelGoogleSignIn();
    // Opens a link of the legal footer, clicked or pressed from the keyboard.
    Q_INVOKABLE void openLink(const QString &url);
    // What opens links: the desktop's handler (QDesktopServices) unless set.
    void setLinkOpener(std::function<void(const QUrl &)> opener);

Q_SIGNALS:
    void changed();
    // The page that just showed (Code or NewPassword) wants its field focused.
    void focusRequested(daloro::SignInFormModel::Page page);

private:
    // Sets a field the user types and says the form changed, once, when it did.
    template<typename T> void assign(T &member, const T &value);
    void storeChanged();

    QPointer<AuthStore> m_auth;
    bool m_creatingAccount = false;
    QString m_email;
    QString m_password;
    QString m_newPassword;
    QString m_code;
    bool m_googleStarted = false;
    Page m_lastPage = Page::Main;
    // The sign-in store's operations started from this form.
    TaskSet m_flows;
    std::function<void(const QUrl &)> m_openLink;
};

} // namespace daloro
