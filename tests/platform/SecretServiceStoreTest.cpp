#include "platform/SecretServiceStore.h"

#include "support/Wait.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>

// These tests talk to the real secret service of the session bus (scripts/test starts a private
// bus with gnome-keyring and an unlocked "login" keyring). Without one they fail: there is nothing
// to skip to. Every test uses account names of its own and removes them again.

using daloro::SecretServiceStore;

namespace {

class SecretServiceStoreTest : public ::testing::Test
{
protected:
    QString account(const QString &purpose)
    {
        const QString name =
            QStringLiteral("test-%1-%2").arg(purpose, QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_accounts.append(name);
        return name;
    }

    void TearDown() override
    {
        for (const QString &name : std::as_const(m_accounts))
            m_store.set(QString(), name);
    }

    SecretServiceStore m_store;

private:
    QStringList m_accounts;
};

// Stores raw bytes under the application's service the way another writer could, bypassing the
// text path of SecretServiceStore.
bool storeBytes(const QByteArray &bytes, const QString &account)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(SecretServiceStore::kService));
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(bytes);
    bool done = false;
    bool ok = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&](QKeychain::Job *finished) {
        done = true;
        ok = finished->error() == QKeychain::NoError;
    });
    job->start();
    return daloro::test::waitUntil([&] { return done; }) && ok;
}

} // namespace

TEST_F(SecretServiceStoreTest, WritesReadsOverwritesAndDeletes)
{
    const QString session = account(QStringLiteral("session"));
    ASSERT_EQ(m_store.string(session), std::nullopt) << "a fresh account holds nothing";

    ASSERT_TRUE(m_store.set(QStringLiteral("first"), session)) << "no secret service on the session bus?";
    EXPECT_EQ(m_store.string(session), QStringLiteral("first"));

    // A second write replaces the value: one item, holding the second value.
    const QString json = QStringLiteral(R"({"access_token":"eyJ…","user":"Zoë 会議 😀"})");
    EXPECT_TRUE(m_store.set(json, session));
    EXPECT_EQ(m_store.string(session), json);

    // The empty value deletes; deleting again (nothing there) still succeeds.
    EXPECT_TRUE(m_store.set(QString(), session));
    EXPECT_EQ(m_store.string(session), std::nullopt);
    EXPECT_TRUE(m_store.set(QString(), session));
    EXPECT_EQ(m_store.string(session), std::nullopt);
}

TEST_F(SecretServiceStoreTest, AccountsAreSeparateItems)
{
    const QString one = account(QStringLiteral("one"));
    const QString two = account(QStringLiteral("two"));
    ASSERT_TRUE(m_store.set(QStringLiteral("value one"), one));
    ASSERT_TRUE(m_store.set(QStringLiteral("value two"), two));

    EXPECT_TRUE(m_store.set(QString(), one));
    EXPECT_EQ(m_store.string(one), std::nullopt);
    EXPECT_EQ(m_store.string(two), QStringLiteral("value two"));

    // A second store sees what the first wrote: it lives in the service, not in the object.
    SecretServiceStore other;
    EXPECT_EQ(other.string(two), QStringLiteral("value two"));
}

TEST_F(SecretServiceStoreTest, BytesThatAreNotUtf8ReadAsNothing)
{
    const QString broken = account(QStringLiteral("broken"));
    ASSERT_TRUE(storeBytes(QByteArray("ok\xff\xfe", 4), broken));
    EXPECT_EQ(m_store.string(broken), std::nullopt);

    // Valid UTF-8 written the same way reads back as its text.
    const QString valid = account(QStringLiteral("valid"));
    ASSERT_TRUE(storeBytes(QStringLiteral("naïve").toUtf8(), valid));
    EXPECT_EQ(m_store.string(valid), QStringLiteral("naïve"));
}

TEST_F(SecretServiceStoreTest, RefusesAValueTheServiceWouldCutShortOrThatIsTooLarge)
{
    const QString item = account(QStringLiteral("nul"));
    ASSERT_TRUE(m_store.set(QStringLiteral("kept"), item));
    // A NUL would cut the value short; a value of megabytes would end the process in the write.
    const QString refused[] = {
        QStringLiteral("cut") + QChar(u'\0') + QStringLiteral("here"),
        QString(daloro::SecretStore::kMaxValueLength + 1, u'v'),
    };
    for (const QString &value : refused) {
        EXPECT_FALSE(m_store.set(value, item)) << value.size();
        EXPECT_EQ(m_store.string(item), QStringLiteral("kept"));
    }
    // The largest value allowed is kept whole.
    const QString largest(daloro::SecretStore::kMaxValueLength, u'v');
    ASSERT_TRUE(m_store.set(largest, item));
    EXPECT_EQ(m_store.string(item), largest);
}
