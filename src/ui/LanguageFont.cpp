#include "ui/LanguageFont.h"

#include <QFontDatabase>
#include <QHash>

namespace daloro::LanguageFont {

namespace {

QString cjkFamily(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Japanese:
        return QStringLiteral("Noto Sans CJK JP");
    case QLocale::Korean:
        return QStringLiteral("Noto Sans CJK KR");
    case QLocale::Chinese:
        break;
    default:
        return {};
    }
    const bool hongKong = locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macao;
    switch (locale.script()) {
    case QLocale::SimplifiedHanScript:
        return QStringLiteral("Noto Sans CJK SC");
    case QLocale::TraditionalHanScript:
        return hongKong ? QStringLiteral("Noto Sans CJK HK") : QStringLiteral("Noto Sans CJK TC");
    default:
        break;
    }
    // A locale without a script: Qt fills in the script its locale data likely for the region.
    // Where even that is missing, Traditional for the regions that write it, else Simplified.
    if (hongKong)
        return QStringLiteral("Noto Sans CJK HK");
    if (locale.territory() == QLocale::Taiwan)
        return QStringLiteral("Noto Sans CJK TC");
    return QStringLiteral("Noto Sans CJK SC");
}

} // namespace

QString family(const QLocale &locale, const std::function<bool(const QString &)> &installed)
{
    const QString chosen = cjkFamily(locale);
    if (chosen.isEmpty())
        return {};
    if (installed)
        return installed(chosen) ? chosen : QString();
    // Asking the font database is a fontconfig lookup, and views ask for every row they build: the
    // answer is kept for the program's life (a family installed while it runs shows after a
    // restart). Main thread, as the font database.
    static QHash<QString, bool> known;
    auto found = known.constFind(chosen);
    if (found == known.cend())
        found = known.insert(chosen, QFontDatabase::hasFamily(chosen));
    return *found ? chosen : QString();
}

QString family(MeetingLanguage language)
{
    return family(localeLanguage(language));
}

} // namespace daloro::LanguageFont
