// Feeds arbitrary bytes to the decoders of product-backend replies, the way a hostile or broken
// backend could: the error body, the envelope's data through the key conversion into the account
// snapshot and the user profile, and the date rule. Any crash, sanitizer report or broken invariant
// below is a finding.

#include "FuzzCheck.h"
#include "backend/AccountSnapshot.h"
#include "backend/BackendClient.h"
#include "backend/BackendError.h"
#include "backend/BackendJson.h"
#include "backend/UserProfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdint>

using namespace daloro;
using daloro::fuzz::check;

namespace {

void checkKeys(const QJsonObject &object)
{
    static const QRegularExpression simpleCamel(QStringLiteral("^[a-z]+(?:[A-Z][a-z]+)*$"));
    for (const QString &key : object.keys()) {
        const QString snake = BackendJson::toSnakeCase(key);
        const QString camel = BackendJson::toCamelCase(key);
        check(snake.size() >= key.size());
        if (simpleCamel.match(key).hasMatch())
            check(BackendJson::toCamelCase(snake) == key);
        (void)camel;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::input(data, size);

    const BackendError error = BackendError::fromReply(input, 503);
    check(error.status() == 503);
    check(!error.code().isEmpty());
    check(!error.message().isEmpty());

    const auto date = BackendJson::decodeDate(QJsonValue(QString::fromUtf8(input)));
    if (date)
        check(date->isValid() && date->timeSpec() == Qt::UTC);

    const QJsonDocument document = QJsonDocument::fromJson(input);
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    checkKeys(object);

    const QJsonValue payload = BackendJson::decodeKeys(object.value(QLatin1String("data")));
    const auto me = AccountSnapshot::fromJson(payload);
    if (me) {
        check(AccountSnapshot::fromJson(payload).value() == me.value());
        if (me->user.profile) {
            const auto again = UserProfile::fromJson(me->user.profile->toJson());
            check(again.ok() && again.value() == *me->user.profile);
        }
    } else {
        check(!me.error().isEmpty());
    }

    const auto profile = UserProfile::fromJson(BackendJson::decodeKeys(object));
    if (profile) {
        // Through the wire form and back.
        const QJsonValue wire = BackendJson::encodeKeys(profile->toJson());
        const auto back = UserProfile::fromJson(BackendJson::decodeKeys(wire));
        check(back.ok() && back.value() == profile.value());
    }
    return 0;
}
