#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace daloro {

// The application's secret items (the signed-in session, PKCE verifiers): generic-password items
// of one service, addressed by an account name. Calls are synchronous and made on the main thread.
class SecretStore
{
public:
    // Values longer than this (UTF-16 units) are refused: nothing the application keeps comes near
    // it, and a keyring write of megabytes can end the process.
    static constexpr qsizetype kMaxValueLength = 64 * 1024;

    virtual ~SecretStore() = default;

    // Stores `value` under `account`, replacing what was there; an empty value deletes the item.
    // Returns whether the store now holds exactly that (deleting a missing item succeeds). A value
    // beyond kMaxValueLength is refused and leaves the item as it was.
    virtual bool set(const QString &value, const QString &account) = 0;

    // The text stored under `account`, or nothing when there is none or it cannot be read.
    [[nodiscard]] virtual std::optional<QString> string(const QString &account) = 0;
};

// An in-memory store for tests and for code that must not touch the user's keyring.
class MemorySecretStore final : public SecretStore
{
public:
    bool set(const QString &value, const QString &account) override
    {
        if (value.size() > kMaxValueLength)
            return false;
        if (value.isEmpty())
            m_items.remove(account);
        else
            m_items.insert(account, value);
        return true;
    }

    [[nodiscard]] std::optional<QString> string(const QString &account) override
    {
        const auto it = m_items.constFind(account);
        if (it == m_items.constEnd())
            return std::nullopt;
        return *it;
    }

    [[nodiscard]] const QHash<QString, QString> &items() const { return m_items; }

private:
    QHash<QString, QString> m_items;
};

} // namespace daloro
