#include "auth/CallbackLink.h"

#include "auth/SupabaseAuth.h"
#include "core/AppConfig.h"
#include "core/OutsideText.h"

#include <QList>
#include <QStringView>

#include <utility>

namespace daloro {

namespace {

// One name and optional value of a callback address.
using Item = std::pair<QString, std::optional<QString>>;

// A query text split into items; each name and value is percent-decoded, "+" is kept as it is,
// and an item without "=" has no value.
QList<Item> queryItems(const QString &query)
{
    QList<Item> items;
    for (const QString &piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const auto decode = [](QStringView text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
        if (equals < 0)
            items.append({decode(piece), std::nullopt});
        else
            items.append(
                {decode(QStringView(piece).left(equals)), decode(QStringView(piece).mid(equals + 1))});
    }
    return items;
}

const std::optional<QString> *firstItem(const QList<Item> &items, QLatin1String name)
{
    for (const auto &item : items) {
        if (item.first == name)
            return &item.second;
    }
    return nullptr;
}

QString shownText(QString text)
{
    return plainOutsideText(text.replace(QLatin1Char('+'), QLatin1Char(' ')));
}

} // namespace

CallbackLink CallbackLink::read(const QUrl &url)
{
    CallbackLink link;
    const QUrl callback = AppConfig::authCallbackUrl();
    if (url.scheme() != callback.scheme() || url.host() != callback.host())
        return link;
    link.isCallback = true;

    QList<Item> items;
    if (url.hasQuery())
        items = queryItems(url.query(QUrl::FullyEncoded));
    if (url.hasFragment())
        items.append(queryItems(url.fragment(QUrl::FullyEncoded)));

    const auto *code = firstItem(items, QLatin1String("code"));
    const auto *description = firstItem(items, QLatin1String("error_description"));
    if (code && code->has_value() && !(*code)->isEmpty())
        link.code = **code;
    // An empty description counts, a missing value (no "=") does not.
    else if (description && description->has_value())
        link.code = fail(AuthError::server(shownText(**description)));

    if (!code && !description) {
        if (const auto *message = firstItem(items, QLatin1String("message")); message && message->has_value())
            link.message = shownText(**message);
    }
    return link;
}

} // namespace daloro
