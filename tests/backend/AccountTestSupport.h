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
    void SetUp() override
    {
        AuthServiceTest::SetUp();
        ASSERT_TRUE(backend.listen(0));
        annId = emulator.addUser(kAnn, kPassword);
        bobId = emulator.addUser(kBob, kPassword);
        store = makeStore();
        await(store->signIn(kAnn, kPassword));
        ASSERT_EQ(store->state(), State::signedIn(kAnn));
        makeAccountModel();
    }

    // (Re)makes the account model over the local backend with `timeouts`. The program's own by
    // default: a request's time-out runs on real time, and a loaded machine may leave a prompt
    // reply unread for seconds, so only a case about a time-out shortens one.
    void makeAccountModel(const BackendClient::Timeouts &timeouts = {})
    {
        const BackendClient client = AccountModel::defaultClient(
            AppConfig(backend.baseUrl(), emulator.baseUrl(), emulator.publishableKey()), *store, *settings);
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
