/*
 * Turns a pair of meeting languages, set as enum values or as codes, into the texts that QML binds
 * to. Both code setters go through setPair, which alone changes the pair and signals it, and each
 * getter works its text out afresh from the pair.
 */
#include "ui/LanguagePairNames.h"

#include "ui/LanguageFont.h"

namespace daloro {

void LanguagePairNames::setPair(MeetingLanguage source, MeetingLanguage target)
{
    // An unchanged pair stays silent, so writing the same code back wakes no binding.
    if (source == m_source && target == m_target)
        return;
    m_source = source;
    m_target = target;
    Q_EMIT pairChanged();
}

QString LanguagePairNames::sourceCode() const
{
    return toString(m_source);
}

QString LanguagePairNames::targetCode() const
{
    return toString(m_target);
}

void LanguagePairNames::setSourceCode(const QString &code)
{
    // An unknown code sets Japanese, it does not keep the earlier source.
    setPair(fromString<MeetingLanguage>(code).value_or(MeetingLanguage::japanese), m_target);
}

void LanguagePairNames::setTargetCode(const QString &code)
{
    setPair(m_source, fromString<MeetingLanguage>(code).value_or(MeetingLanguage::english));
}

QString LanguagePairNames::sourceFontFamily() const
{
    return LanguageFont::family(m_source);
}

QString LanguagePairNames::targetFontFamily() const
{
    return LanguageFont::family(m_target);
}

QString LanguagePairNames::accessibleName(MeetingLanguage source, MeetingLanguage target)
{
    const QLocale locale = uiLocale();
    //: Arguments: the meeting language, then the language it's translated into
    return tr("Languages: %1 to %2")
        .arg(capitalizedFirst(displayName(source, locale), locale),
             capitalizedFirst(displayName(target, locale), locale));
}

} // namespace daloro
