#include "auth/EmailCode.h"

#include <QList>

namespace daloro {

namespace {

constexpr qsizetype kMinCodeLength = 6;

} // namespace

std::optional<QString> emailCodeDigits(const QString &typed)
{
    QString kept;
    qsizetype count = 0;
    for (const char32_t codePoint : typed.toUcs4()) {
        if (QChar::isNumber(codePoint)) {
            kept.append(QString::fromUcs4(&codePoint, 1));
            ++count;
        }
    }
    if (count < kMinCodeLength)
        return std::nullopt;
    return kept;
}

} // namespace daloro
