#pragma once

#include "backend/BackendClient.h"
#include "backend/BackendEmulator.h"
#include "common/Jwt.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QUuid>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace daloro::test {

// A token source like the sign-in store's: each call is recorded with its force flag; a forced call
// hands out a renewed token. Either kind of call can be made to fail.
struct FakeTokens
{
    struct State
    {
        QString userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<bool> calls;
        QList<QString> issued;
        std::optional<AuthError> failUnforced;
        std::optional<AuthError> failForced;
        int renewals = 0;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    static QCoro::Task<Result<QString, AuthError>> next(std::shared_ptr<State> s, bool force)
    {
        s->calls.append(force);
        if (force && s->failForced)
            co_return fail(*s->failForced);
        if (!force && s->failUnforced)
            co_return fail(*s->failUnforced);
        if (force)
            ++s->renewals;
        const QByteArray token =
            emu::signJwt(QJsonObject{{QStringLiteral("sub"), s->userId},
                                     {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                     {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600},
                                     {QStringLiteral("renewal"), s->renewals}},
                         emu::kDefaultJwtSecret);
        s->issued.append(QString::fromLatin1(token));
        co_return QString::fromLatin1(token);
    }

    BackendClient::TokenProvider provider() const
    {
        return [s = state](bool force) { return next(s, force); };
    }
};

// An emulator on a free port and a client of it with short time-outs.
class BackendTest : public ::testing::Test
{
protected:
    // Long enough for a loaded machine, short enough for the time-out cases to stay quick.
    static constexpr std::chrono::milliseconds kShortTimeout{1500};

    void SetUp() override
    {
        ASSERT_TRUE(emulator.listen(0));
        emulator.setWebSocketUrl(QUrl(QStringLiteral("ws://127.0.0.1:9/")));
    }

    BackendClient client() const
    {
        return BackendClient(emulator.baseUrl(), tokens.provider(), QStringLiteral("DEVICE-1"))
            .withTimeouts({kShortTimeout, kShortTimeout, kShortTimeout, kShortTimeout, kShortTimeout,
                           kShortTimeout, kShortTimeout, kShortTimeout});
    }

    // The client's request with a short time-out.
    static BackendClient::Request request(QByteArray method, const QString &path,
                                          std::optional<QByteArray> body = std::nullopt)
    {
        return {std::move(method), BackendClient::pathSegments(path), std::move(body), kShortTimeout};
    }

    template<typename T> static T run(QCoro::Task<T> task)
    {
        auto result = runTask(std::move(task), std::chrono::seconds(10));
        if (!result)
            ADD_FAILURE() << "the task did not finish";
        return std::move(*result);
    }

    emu::BackendEmulator emulator;
    FakeTokens tokens;
};

} // namespace daloro::test
