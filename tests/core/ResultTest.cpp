/*
 * Checks that a Result knows success from failure by how it was built, with or without a value.
 */
#include "core/Result.h"

#include <QString>
#include <gtest/gtest.h>

using daloro::fail;
using daloro::Result;

TEST(Result, KeepsValueAndErrorApartEvenOfOneType)
{
    Result<QString, QString> good = QStringLiteral("token");
    // With both types QString, only fail() marks this text as an error.
    Result<QString, QString> bad = fail(QStringLiteral("refused"));
    ASSERT_TRUE(good.ok());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(good.value(), QStringLiteral("token"));
    EXPECT_EQ(bad.error(), QStringLiteral("refused"));
    EXPECT_EQ(bad.valueOr(QStringLiteral("none")), QStringLiteral("none"));
}

TEST(Result, VoidResultCarriesOnlyTheError)
{
    // Default construction means success here.
    Result<void, int> done;
    Result<void, int> failed = fail(7);
    EXPECT_TRUE(done.ok());
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), 7);
}
