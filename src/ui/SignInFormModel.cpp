/*
 * Keeps what the user types and translates the sign-in store's state into a page, texts and
 * enabled buttons. Page, titles and errors are computed from the store when read, so they cannot
 * lag behind it; the properties that can change share one notify signal, changed. Buttons start
 * operations on the store, and the outcome comes back through its stateChanged and errorChanged
 * signals rather than as a result here. The store is held by a guarded pointer that is tested
 * before use, so without it the getters fall back to the main page and empty texts.
 */
#include "ui/SignInFormModel.h"

#include "auth/AuthStore.h"
#include "core/AppConfig.h"
#include "core/MeetingLanguage.h"
#include "ui/LanguageFont.h"
#include "ui/StyledText.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace daloro {

SignInFormModel::SignInFormModel(AuthStore &auth, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
{
    connect(&auth, &AuthStore::stateChanged, this, &SignInFormModel::storeChanged);
    connect(&auth, &AuthStore::errorChanged, this, &SignInFormModel::changed);
    // Starts from the store's present page, so that a form made while a code is already awaited
    // does not take the next state change for a page change.
    m_lastPage = page();
}

SignInFormModel::~SignInFormModel() = default;

void SignInFormModel::storeChanged()
{
    // The flag lasts no longer than the sign-in it belongs to; left set, it would make a later
    // password sign-in look like a browser one and offer to cancel it.
    if (!signingIn())
        m_googleStarted = false;
    const Page now = page();
    // Several store states share the main page, so a state change alone is no reason to move the
    // focus. Going from signingIn to awaitingEmail turns Main into Code and requests focus once; a
    // further change within awaitingEmail requests none.
    if (now != m_lastPage) {
        m_lastPage = now;
        if (now != Page::Main)
            Q_EMIT focusRequested(now);
    }
    Q_EMIT changed();
}

// The equality test also ends the round trip of a two-way binding: a view that writes back the
// value it was just given causes no further signal.
template<typename T> void SignInFormModel::assign(T &member, const T &value)
{
    if (value == member)
        return;
    member = value;
    Q_EMIT changed();
}

void SignInFormModel::setEmail(const QString &value)
{
    assign(m_email, value);
}
void SignInFormModel::setPassword(const QString &value)
{
    assign(m_password, value);
}
void SignInFormModel::setNewPassword(const QString &value)
{
    assign(m_newPassword, value);
}
void SignInFormModel::setCode(const QString &value)
{
    assign(m_code, value);
}

void SignInFormModel::setCreatingAccount(bool creating)
{
    assign(m_creatingAccount, creating);
}

SignInFormModel::Page SignInFormModel::page() const
{
    // The guarded pointer turns null when the store is destroyed.
    if (!m_auth)
        return Page::Main;
    switch (m_auth->state().kind()) {
    case AuthStore::State::Kind::awaitingEmail:
        return Page::Code;
    case AuthStore::State::Kind::choosingPassword:
        return Page::NewPassword;
    default:
        return Page::Main;
    }
}

bool SignInFormModel::signingIn() const
{
    return m_auth && m_auth->state().kind() == AuthStore::State::Kind::signingIn;
}

QString SignInFormModel::primaryLabel() const
{
    return m_creatingAccount ? QCoreApplication::translate("SignInForm", "Create Account")
                             : QCoreApplication::translate("SignInForm", "Sign In");
}

bool SignInFormModel::canSubmit() const
{
    return !m_email.isEmpty() && !m_password.isEmpty() && !signingIn();
}

QString SignInFormModel::codeTitle() const
{
    // The same page serves two purposes, confirming a new address and resetting a password; the
    // store's purpose picks the wording here, in codeMessage and in codeButtonLabel.
    if (m_auth && m_auth->state().purpose() == EmailPurpose::resetPassword)
        return QCoreApplication::translate("SignInForm", "Reset your password");
    return QCoreApplication::translate("SignInForm", "Confirm your email");
}

QString SignInFormModel::codeMessage() const
{
    // The address shows in bold.
    if (m_auth && m_auth->state().purpose() == EmailPurpose::resetPassword)
        return StyledText::marked(
            //: The argument is the e-mail address; "**" marks around it show it in bold
            QCoreApplication::translate("SignInForm", "We sent a code to **%1**. Type it here, or open the "
                                                      "link in the email on this computer, then "
                                                      "choose a new password."),
            address());
    return StyledText::marked(
        //: The argument is the e-mail address; "**" marks around it show it in bold
        QCoreApplication::translate(
            "SignInForm",
            "We sent a code to **%1**. Type it here, or open the link in the email on this computer. If you "
            "already have an account, go back and sign in."),
        address());
}

QString SignInFormModel::codeButtonLabel() const
{
    if (m_auth && m_auth->state().purpose() == EmailPurpose::resetPassword)
        return QCoreApplication::translate("SignInForm", "Continue");
    return QCoreApplication::translate("SignInForm", "Sign In");
}

QString SignInFormModel::address() const
{
    return m_auth ? m_auth->state().email() : QString();
}

QString SignInFormModel::errorText() const
{
    return m_auth ? m_auth->error().value_or(QString()) : QString();
}

bool SignInFormModel::errorIsNotice() const
{
    // The kind counts only while there is a message, so an absent error is never shown as a
    // notice.
    return m_auth && m_auth->error() && m_auth->errorKind() == AuthStore::MessageKind::notice;
}

QString SignInFormModel::errorFontFamily() const
{
    return LanguageFont::family(uiLocale());
}

QString SignInFormModel::legalText() const
{
    // A link is never broken over two lines: its words are joined by no-break spaces.
    QStringList links;
    // Spaces become no-break spaces before the escaping, so "Terms of Service" holds two of them
    // and stays on one line. Address and text are filled in by a single two-argument arg call,
    // which does not search inserted text for markers: a percent sequence such as "%20" in an
    // address stays as it is.
    for (const QVariant &each : legalLinks()) {
        const QVariantMap link = each.toMap();
        links.append(QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(link.value(QStringLiteral("url")).toString().toHtmlEscaped(),
                              link.value(QStringLiteral("text"))
                                  .toString()
                                  .replace(u' ', QChar::Nbsp)
                                  .toHtmlEscaped()));
    }
    //: The arguments are the links "Terms of Service" and "Privacy Policy"
    return QCoreApplication::translate("SignInForm", "By continuing, you agree to the %1 and the %2.")
        .arg(links.value(0), links.value(1));
}

void SignInFormModel::openLink(const QString &url)
{
    if (m_openLink)
        m_openLink(QUrl(url));
    else
        QDesktopServices::openUrl(QUrl(url));
}

void SignInFormModel::setLinkOpener(std::function<void(const QUrl &)> opener)
{
    m_openLink = std::move(opener);
}

QVariantList SignInFormModel::legalLinks() const
{
    const auto link = [](const char *name, const QUrl &url, const QString &text) {
        return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("url"), url.toString()},
                           {QStringLiteral("text"), text}};
    };
    // The order matters: legalText puts the first entry in place of %1 and the second in place of
    // %2, so the terms must come before the privacy policy.
    return {
        link("terms", AppConfig::termsUrl(), QCoreApplication::translate("SignInForm", "Terms of Service")),
        link("privacy", AppConfig::privacyUrl(),
             QCoreApplication::translate("SignInForm", "Privacy Policy"))};
}

void SignInFormModel::submit()
{
    // Return in the password field reaches here too: a second sign-up while one runs would make a
    // new verifier and break the link the first one mailed.
    if (!m_auth || !canSubmit())
        return;
    m_flows.add(m_creatingAccount ? m_auth->signUp(m_email, m_password)
                                  : m_auth->signIn(m_email, m_password));
}

void SignInFormModel::forgotPassword()
{
    // The address goes to the store even when empty; unlike submit, nothing is checked here.
    if (m_auth)
        m_flows.add(m_auth->sendPasswordReset(m_email));
}

void SignInFormModel::verify()
{
    // Repeats the test of canVerify, so a call that does not come through an enabled button does
    // nothing on an empty code.
    if (m_auth && !m_code.isEmpty())
        m_flows.add(m_auth->verifyCode(m_code));
}

void SignInFormModel::saveNewPassword()
{
    if (m_auth && !m_newPassword.isEmpty())
        m_flows.add(m_auth->setNewPassword(m_newPassword));
}

void SignInFormModel::back()
{
    // Cleared before the store is told, so that the views redrawn by its state change no longer
    // find the old code, and the next e-mail starts with an empty field.
    setCode(QString());
    if (m_auth)
        m_auth->cancelEmailFlow();
}

void SignInFormModel::cancelNewPassword()
{
    setNewPassword(QString());
    if (m_auth)
        m_auth->cancelEmailFlow();
}

void SignInFormModel::signInWithGoogle()
{
    if (!m_auth)
        return;
    // Set before the call because the store may enter signingIn during it, and storeChanged then
    // announces a form whose googleInProgress must already be true.
    m_googleStarted = true;
    m_auth->signInWithGoogle();
    // When the call did not lead to signingIn, no state change need follow to clear the flag, so
    // it is cleared here.
    if (!signingIn())
        m_googleStarted = false;
    // The store knows nothing of m_googleStarted, so its change is announced here.
    Q_EMIT changed();
}

void SignInFormModel::cancelGoogleSignIn()
{
    // A password sign-in leaves m_googleStarted unset and so is not cancelled from here.
    if (m_auth && googleInProgress())
        m_auth->cancelGoogleSignIn();
}

} // namespace daloro
