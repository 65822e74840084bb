// The backend emulator and the auth emulator in one process, as the account tests run them: the
// backend accepts the access tokens that the auth emulator hands out, and nothing else.
#include "auth/AuthEmulator.h"
#include "backend/BackendClient.h"
#include "backend/BackendEmulator.h"
#include "common/Jwt.h"
#include "support/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <gtest/gtest.h>

#include <memory>

using namespace daloro;

namespace {

QCoro::Task<Result<QString, AuthError>> fixedToken(QString token)
{
    co_return token;
}

TEST(BackendEmulatorTokens, AcceptsTheAuthEmulatorsAccessTokensOnly)
{
    emu::AuthEmulator auth;
    emu::BackendEmulator backend;
    ASSERT_TRUE(auth.listen(0));
    ASSERT_TRUE(backend.listen(0));
    const QString userId = auth.addUser(QStringLiteral("ada@example.com"), QStringLiteral("correct-horse-1"));

    // A password sign-in at the auth emulator, as the sign-in client makes it.
    QNetworkAccessManager network;
    QNetworkRequest signIn(
        auth.baseUrl().resolved(QUrl(QStringLiteral("auth/v1/token?grant_type=password"))));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(auth.certificate());
    signIn.setSslConfiguration(ssl);
    signIn.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    signIn.setRawHeader("apikey", auth.publishableKey().toUtf8());
    std::unique_ptr<QNetworkReply> reply(network.post(
        signIn, QJsonDocument(QJsonObject{{"email", "ada@example.com"}, {"password", "correct-horse-1"}})
                    .toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    const QString accessToken =
        QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("access_token")).toString();
    ASSERT_FALSE(accessToken.isEmpty());
    EXPECT_EQ(auth.requests().size(), 1);

    const BackendClient client(
        backend.baseUrl(), [accessToken](bool) { return fixedToken(accessToken); },
        QStringLiteral("DEVICE-1"));
    const auto me = test::runTask(client.fetchAccountSnapshot());
    ASSERT_TRUE(me.has_value());
    ASSERT_TRUE(me->ok()) << me->error().message().toStdString();
    EXPECT_EQ(me->value().user.id, userId);
    EXPECT_EQ(me->value().user.email, QStringLiteral("ada@example.com"));

    // The same claims signed with another secret are refused.
    const QByteArray forged = emu::signJwt(QJsonObject{{"sub", userId},
                                                       {"email", "ada@example.com"},
                                                       {"exp", QDateTime::currentSecsSinceEpoch() + 3600}},
                                           QByteArrayLiteral("not-the-shared-secret"));
    const BackendClient forger(
        backend.baseUrl(), [forged](bool) { return fixedToken(QString::fromLatin1(forged)); },
        QStringLiteral("DEVICE-1"));
    const auto refused = test::runTask(forger.fetchAccountSnapshot());
    ASSERT_TRUE(refused.has_value());
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().status(), 401);
    EXPECT_EQ(backend.requests().size(), 3); // one accepted, then the refused call and its retry
}

} // namespace
