#pragma once

#include "BackendTestSupport.h"
#include "auth/AuthTestSupport.h"
#include "backend/AccountModel.h"
#include "backend/BackendEmulator.h"
#include "backend/BackendJson.h"
#include "backend/UserProfile.h"
#include "core/AppConfig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <memory>
#include <optional>

namespace daloro::test {

// Gives the backend's account a saved profile (Ann's): no first-run sheet asks for one once the
// account is loaded.
inline void giveSavedProfile(emu::BackendEmulator &backend)
{
    auto account = backend.account();
    UserProfile profile;
    profile.name = QStringLiteral("Ann");
    profile.useCase = QStringLiteral("personal");
    account.profile = BackendJson::encodeKeys(profile.toJson()).toObject();
    backend.setAccount(account);
}

// A user signed in through the local auth service, the local backend, and an account model over
// both. Ann is signed in at the start; Bob exists for account switches.
class AccountTest : public AuthServiceTest
{
protected:
    static constexpr std::chrono::milliseconds kBackendTimeout{3000};

    void SetUp() override
    {
        AuthServiceTest::SetUp();
        ASSERT_TRUE(backend.listen(0));
        annId = emulator.addUser(kAnn, kPassword);
        bobId = emulator.addUser(kBob, kPassword);
        store = makeStore();
        await(store->signIn(kAnn, kPassword));
        ASSERT_EQ(store->state(), State::signedIn(kAnn));

        const BackendClient client = AccountModel::defaultClient(
            AppConfig(backend.baseUrl(), emulator.baseUrl(), emulator.publishableKey()), *store, *settings);
        BackendClient::Timeouts timeouts;
        for (auto field : {&BackendClient::Timeouts::me, &BackendClient::Timeouts::billing,
                           &BackendClient::Timeouts::exportData, &BackendClient::Timeouts::profile,
                           &BackendClient::Timeouts::deletion})
            timeouts.*field = kBackendTimeout;
        model =
            std::make_unique<AccountModel>(*store, client.withTimeouts(timeouts), [this](const QUrl &url) {
                opened.append(url);
                return true;
            });
        QObject::connect(model.get(), &AccountModel::loaded, model.get(),
                         [this](const std::optional<AccountSnapshot> &me) { loads.append(me); });
        QObject::connect(model.get(), &AccountModel::accountChanged, model.get(),
                         [this](const std::optional<QString> &id) { accountChanges.append(id); });
    }

    void TearDown() override
    {
        model.reset();
        store.reset();
    }

    // Switches to Bob the way a user would: sign out, then sign in.
    void switchToBob()
    {
        store->signOutLocally();
        await(store->signIn(kBob, kPassword));
        ASSERT_EQ(store->state(), State::signedIn(kBob));
    }

    static QJsonArray offers(std::initializer_list<std::tuple<const char *, qint64, const char *>> list)
    {
        QJsonArray out;
        for (const auto &[key, amount, currency] : list)
            out.append(QJsonObject{{QStringLiteral("key"), QLatin1String(key)},
                                   {QStringLiteral("amount"), amount},
                                   {QStringLiteral("currency"), QLatin1String(currency)}});
        return out;
    }

    inline static const QString kBob = QStringLiteral("bob@example.com");

    emu::BackendEmulator backend;
    QString annId;
    QString bobId;
    std::unique_ptr<AuthStore> store;
    std::unique_ptr<AccountModel> model;
    QList<QUrl> opened;
    QList<std::optional<AccountSnapshot>> loads;
    QList<std::optional<QString>> accountChanges;
};

} // namespace daloro::test
