#pragma once

#include "core/EnumText.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

class QSettings;

namespace daloro {

class SecretStore;

// Why an e-mail with a code and a link was sent.
enum class EmailPurpose { confirmAccount, resetPassword, existingAccount };

// The stored names of the purposes.
constexpr std::array<EnumText<EmailPurpose>, 3> enumTexts(EmailPurpose)
{
    return {{{EmailPurpose::confirmAccount, u"confirmAccount"},
             {EmailPurpose::resetPassword, u"resetPassword"},
             {EmailPurpose::existingAccount, u"existingAccount"}}};
}

// An e-mail sign-in, account confirmation or password reset waiting for its code or link.
struct PendingEmail
{
    QString email;    // the address the e-mail went to
    QString verifier; // PKCE verifier of the request, to exchange the link's code
    EmailPurpose purpose = EmailPurpose::confirmAccount;

    bool operator==(const PendingEmail &) const = default;
};

// An e-mail change in progress.
struct PendingEmailChange
{
    QString email;    // the new address, trimmed
    QString verifier; // PKCE verifier of the change request
    bool halfConfirmed = false;
    std::optional<QString> error; // the last failure of a change link

    bool operator==(const PendingEmailChange &) const = default;
};

// The unfinished e-mail flows, kept across launches: each as a JSON record in the settings, its
// verifier (a secret) in the secret store. A record that does not read, or whose verifier is
// missing, counts as absent. Writes are not checked: what the caller holds in memory stays as it
// assigned it. Main thread; the secret store and the settings must outlive the records.
class PendingEmailRecords
{
public:
    static constexpr auto kSignInVerifierAccount = "pending-email-sign-in-verifier";
    static constexpr auto kChangeVerifierAccount = "pending-email-change-verifier";
    static constexpr auto kSignInKey = "pendingEmailSignIn";
    static constexpr auto kChangeKey = "pendingEmailChange";

    PendingEmailRecords(SecretStore &secrets, QSettings &settings);

    [[nodiscard]] std::optional<PendingEmail> signIn() const;
    // None removes the record and its verifier.
    void setSignIn(const std::optional<PendingEmail> &pending);

    [[nodiscard]] std::optional<PendingEmailChange> change() const;
    // None removes the record and its verifier.
    void setChange(const std::optional<PendingEmailChange> &change);

private:
    // The JSON object stored under the settings `key`; nothing when absent or not an object.
    [[nodiscard]] std::optional<QJsonObject> readRecord(const char *key) const;
    // The verifier kept under `accountName`; nothing when absent or empty.
    [[nodiscard]] std::optional<QString> readVerifier(const char *accountName) const;
    void write(const char *key, const QJsonObject &record, const char *verifierAccount,
               const QString &verifier);
    void remove(const char *key, const char *verifierAccount);

    SecretStore &m_secrets;
    QSettings &m_settings;
};

} // namespace daloro
