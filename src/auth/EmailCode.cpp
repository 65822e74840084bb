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
        // The service compares ASCII digits: a decimal digit of any script ("１", "٣", "৫") is
        // the digit it stands for; other number characters ("²", "½", "Ⅻ") are no digit of a
        // code and fall away with the blanks.
        if (QChar::category(codePoint) != QChar::Number_DecimalDigit)
            continue;
        kept.append(QChar(u'0' + QChar::digitValue(codePoint)));
        ++count;
    }
    if (count < kMinCodeLength)
        return std::nullopt;
    return kept;
}

} // namespace daloro
