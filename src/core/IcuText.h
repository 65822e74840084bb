#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <unicode/locid.h>
#include <unicode/unistr.h>

// Between Qt's and ICU's texts and locales, for this area's sources only (ICU is linked privately).
namespace daloro::icu_text {

// By the BCP 47 tag, which keeps the script (Serbian in Latin letters, Chinese in traditional
// characters) that QLocale::name() leaves out; English when ICU cannot read it.
inline icu::Locale locale(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray tag = locale.bcp47Name().toLatin1();
    icu::Locale result =
        icu::Locale::forLanguageTag(icu::StringPiece(tag.constData(), int32_t(tag.size())), status);
    if (U_FAILURE(status) || result.isBogus())
        return icu::Locale::getEnglish();
    return result;
}

inline QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

inline icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

} // namespace daloro::icu_text
