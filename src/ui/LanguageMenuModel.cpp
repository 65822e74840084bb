/*
 * Turns the two languages held by the settings into menu rows and writes picks back to the
 * settings. Rows are positions in allMeetingLanguages(), so names, chosen indexes and picks must
 * all use that one order.
 */
#include "ui/LanguageMenuModel.h"

#include "core/AppSettings.h"

#include <algorithm>

namespace daloro {

namespace {

// A language not in the list gives the list's size, one past the last row.
int indexOf(MeetingLanguage language)
{
    const auto all = allMeetingLanguages();
    return int(std::find(all.begin(), all.end(), language) - all.begin());
}

} // namespace

LanguageMenuModel::LanguageMenuModel(AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    connect(&settings, &AppSettings::sourceLanguageChanged, this, &LanguageMenuModel::refresh);
    connect(&settings, &AppSettings::targetLanguageChanged, this, &LanguageMenuModel::refresh);
    refresh();
}

QStringList LanguageMenuModel::languageNames() const
{
    const QLocale locale = uiLocale();
    QStringList names;
    for (MeetingLanguage language : allMeetingLanguages())
        names.append(capitalizedFirst(displayName(language, locale), locale));
    return names;
}

int LanguageMenuModel::sourceIndex() const
{
    return indexOf(m_settings.sourceLanguage());
}

int LanguageMenuModel::targetIndex() const
{
    return indexOf(m_settings.targetLanguage());
}

void LanguageMenuModel::pickSource(int index)
{
    const auto all = allMeetingLanguages();
    // An index such as -1 leaves the settings as they are.
    if (index >= 0 && index < int(all.size()))
        m_settings.setSourceLanguage(all[size_t(index)]);
    // A menu item's check flips on every click: the chosen rows are announced again either way.
    Q_EMIT languagesChanged();
}

void LanguageMenuModel::pickTarget(int index)
{
    const auto all = allMeetingLanguages();
    if (index >= 0 && index < int(all.size()))
        m_settings.setTargetLanguage(all[size_t(index)]);
    Q_EMIT languagesChanged();
}

void LanguageMenuModel::swap()
{
    // One write does it: with A to B, the source becomes B and the settings, keeping the two
    // different, make A the target.
    m_settings.setSourceLanguage(m_settings.targetLanguage());
}

void LanguageMenuModel::refresh()
{
    // The pair is set before the signal, so handlers find it already new.
    m_pair.setPair(m_settings.sourceLanguage(), m_settings.targetLanguage());
    Q_EMIT languagesChanged();
}

} // namespace daloro
