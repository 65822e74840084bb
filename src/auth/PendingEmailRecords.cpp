/*
 * Saves and restores the two unfinished e-mail flows, each split between a settings key and a
 * secret store account. Both getters take the same path: readRecord, a type check of the fields,
 * then readVerifier, and they give a value only when both halves are usable. Both setters end in
 * write or remove, which touch the two stores one after the other. Nothing is cached here, so each
 * getter call asks the stores again.
 */
#include "auth/PendingEmailRecords.h"

#include "core/SecretStore.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>

namespace daloro {

PendingEmailRecords::PendingEmailRecords(SecretStore &secrets, QSettings &settings)
    : m_secrets(secrets)
    , m_settings(settings)
{}

std::optional<PendingEmail> PendingEmailRecords::signIn() const
{
    const std::optional<QJsonObject> record = readRecord(kSignInKey);
    if (!record)
        return std::nullopt;
    const QJsonValue email = record->value(QStringLiteral("email"));
    const QJsonValue purposeValue = record->value(QStringLiteral("purpose"));
    if (!email.isString() || !purposeValue.isString())
        return std::nullopt;
    // A purpose name that fromString does not know makes the whole record absent, rather than
    // falling back to the default confirmAccount.
    const auto purpose = fromString<EmailPurpose>(purposeValue.toString());
    if (!purpose)
        return std::nullopt;
    const std::optional<QString> verifier = readVerifier(kSignInVerifierAccount);
    if (!verifier)
        return std::nullopt;
    return PendingEmail{email.toString(), *verifier, *purpose};
}

void PendingEmailRecords::setSignIn(const std::optional<PendingEmail> &pending)
{
    if (!pending) {
        remove(kSignInKey, kSignInVerifierAccount);
        return;
    }
    const QJsonObject record{{QStringLiteral("email"), pending->email},
                             {QStringLiteral("purpose"), toString(pending->purpose)}};
    write(kSignInKey, record, kSignInVerifierAccount, pending->verifier);
}

std::optional<PendingEmailChange> PendingEmailRecords::change() const
{
    const std::optional<QJsonObject> record = readRecord(kChangeKey);
    if (!record)
        return std::nullopt;
    const QJsonValue email = record->value(QStringLiteral("email"));
    const QJsonValue halfConfirmed = record->value(QStringLiteral("halfConfirmed"));
    const QJsonValue error = record->value(QStringLiteral("error"));
    if (!email.isString() || !halfConfirmed.isBool())
        return std::nullopt;
    // The error may be missing or null, and both read as no error. Any other kind, such as the
    // number 5, rejects the whole record.
    if (!error.isUndefined() && !error.isNull() && !error.isString())
        return std::nullopt;
    const std::optional<QString> verifier = readVerifier(kChangeVerifierAccount);
    if (!verifier)
        return std::nullopt;
    PendingEmailChange change{email.toString(), *verifier, halfConfirmed.toBool(), std::nullopt};
    if (error.isString())
        change.error = error.toString();
    return change;
}

void PendingEmailRecords::setChange(const std::optional<PendingEmailChange> &change)
{
    if (!change) {
        remove(kChangeKey, kChangeVerifierAccount);
        return;
    }
    QJsonObject record{{QStringLiteral("email"), change->email},
                       {QStringLiteral("halfConfirmed"), change->halfConfirmed}};
    // Without an error the key is left out, which change() sees as undefined.
    if (change->error)
        record.insert(QStringLiteral("error"), *change->error);
    write(kChangeKey, record, kChangeVerifierAccount, change->verifier);
}

std::optional<QJsonObject> PendingEmailRecords::readRecord(const char *key) const
{
    const QJsonDocument document =
        QJsonDocument::fromJson(m_settings.value(QLatin1String(key)).toByteArray());
    // A missing setting gives empty bytes, which parse to a null document and so end here too, as
    // does a JSON array.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> PendingEmailRecords::readVerifier(const char *accountName) const
{
    std::optional<QString> verifier = m_secrets.string(QLatin1String(accountName));
    // Empty must count as absent because remove() overwrites the verifier with a null string.
    if (!verifier || verifier->isEmpty())
        return std::nullopt;
    return verifier;
}

void PendingEmailRecords::write(const char *key, const QJsonObject &record, const char *verifierAccount,
                                const QString &verifier)
{
    // The verifier goes first: if a first write stops after this line, no record points to it and
    // the flow reads as absent.
    m_secrets.set(verifier, QLatin1String(verifierAccount));
    m_settings.setValue(QLatin1String(key), QJsonDocument(record).toJson(QJsonDocument::Compact));
}

void PendingEmailRecords::remove(const char *key, const char *verifierAccount)
{
    // With the record gone, the getters return before they look for a verifier.
    m_settings.remove(QLatin1String(key));
    m_secrets.set(QString(), QLatin1String(verifierAccount));
}

} // namespace daloro
