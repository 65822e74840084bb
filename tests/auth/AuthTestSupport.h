#pragma once

#include "auth/AuthEmulator.h"
#include "auth/AuthStore.h"
#include "auth/SupabaseAuth.h"
#include "core/AppConfig.h"
#include "core/SecretStore.h"
#include "core/SettingsFileFormat.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace daloro::test {

using namespace std::chrono_literals;

using State = AuthStore::State;

// The account most cases sign in with.
inline const QString kAnn = QStringLiteral("ann@example.com");
inline const QString kPassword = QStringLiteral("secret-1");

// A code as an input method for Chinese or Japanese types it: full-width digits ("１２３").
inline QString fullWidthDigits(const QString &code)
{
    QString wide;
    for (const QChar c : code)
        wide.append(c.isDigit() && c.unicode() < 0x80 ? QChar(char16_t(0xFF10 + c.digitValue())) : c);
    return wide;
}

// A keyring in memory that answers as the desktop's does: each call waits for the secret service's
// reply in a local event loop, so that whatever was posted before the call runs inside it.
class LoopingSecretStore final : public SecretStore
{
public:
    bool set(const QString &value, const QString &account) override
    {
        waitForReply();
        return m_items.set(value, account);
    }
    [[nodiscard]] std::optional<QString> string(const QString &account) override
    {
        waitForReply();
        return m_items.string(account);
    }

private:
    static void waitForReply()
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }

    MemorySecretStore m_items;
};

// A local auth service, a client that trusts it, a keyring in memory and a settings file in a
// temporary folder. Stores made here are destroyed before the client and the service.
class AuthServiceTest : public ::testing::Test
{
protected:
    // Short waits keep the time-out cases quick; every answer of the local service comes well
    // within them.
    static constexpr std::chrono::milliseconds kTestTimeout{3000};

    void SetUp() override
    {
        ASSERT_TRUE(emulator.listen());
        auth = makeClient(emulator.baseUrl());
        settings = std::make_unique<QSettings>(home.filePath(QStringLiteral("settings.ini")),
                                               daloro::SettingsFileFormat::format());
    }

    std::unique_ptr<SupabaseAuth> makeClient(const QUrl &base)
    {
        auto client = std::make_unique<SupabaseAuth>(
            AppConfig(QUrl(QStringLiteral("http://127.0.0.1:9/")), base, emulator.publishableKey()),
            std::make_shared<SystemClock>());
        client->addTrustedCertificates({emulator.certificate()});
        client->setTimeouts(kTestTimeout, kTestTimeout);
        return client;
    }

    std::unique_ptr<AuthStore> makeStore(bool restore = true)
    {
        auto store = std::make_unique<AuthStore>(*auth, *keyring, *settings, restore);
        store->setUrlOpener([this](const QUrl &url) {
            openedUrls.append(url);
            return openerWorks;
        });
        return store;
    }

    // Account changes of `store` count into `changes`.
    void countChanges(AuthStore &store)
    {
        QObject::connect(&store, &AuthStore::accountChanged, &store, [this] { ++changes; });
    }

    // A store signed in as `email` that counts its account changes, from zero after the sign-in.
    std::unique_ptr<AuthStore> signedInStore(const QString &email)
    {
        auto store = makeStore();
        countChanges(*store);
        await(store->signIn(email, kPassword));
        EXPECT_EQ(store->state(), State::signedIn(email));
        changes = 0;
        return store;
    }

    // The code of the last mail of `kind` sent to `to`; empty (and a failure) when there is none.
    QString lastCode(const QString &to, const QString &kind)
    {
        const auto mail = emulator.lastEmailTo(to, kind);
        EXPECT_TRUE(mail.has_value()) << "no " << kind.toStdString() << " mail to " << to.toStdString();
        return mail ? mail->code : QString();
    }

    // Where the link of that mail leads once opened in a browser, likewise.
    QUrl lastLink(const QString &to, const QString &kind)
    {
        const auto mail = emulator.lastEmailTo(to, kind);
        EXPECT_TRUE(mail.has_value()) << "no " << kind.toStdString() << " mail to " << to.toStdString();
        return mail ? emulator.followLink(mail->link) : QUrl();
    }

    // Runs a task to its end; a task that hangs fails the test at once.
    template<typename T> T await(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task), 15s);
        if (!result) {
            ADD_FAILURE() << "the task did not finish";
            std::abort();
        }
        return std::move(*result);
    }
    void await(QCoro::Task<void> task)
    {
        if (!runTask(std::move(task), 15s)) {
            ADD_FAILURE() << "the task did not finish";
            std::abort();
        }
    }

    // Requests the service received whose path ends with `suffix`.
    qsizetype requestCount(const QString &suffix) const
    {
        qsizetype count = 0;
        for (const auto &request : emulator.requests())
            count += request.path.endsWith(suffix) ? 1 : 0;
        return count;
    }

    emu::AuthEmulator emulator;
    TempHome home;
    std::unique_ptr<QSettings> settings;
    MemorySecretStore secrets;
    // The keyring the stores made here use.
    SecretStore *keyring = &secrets;
    std::unique_ptr<SupabaseAuth> auth;
    QList<QUrl> openedUrls;
    bool openerWorks = true;
    int changes = 0;
};

} // namespace daloro::test
