#include "ui/MeetingSettingsModel.h"

#include "backend/ProfileSync.h"
#include "core/AppSettings.h"
#include "core/MeetingLanguage.h"
#include "ui/GlossaryModel.h"
#include "ui/SettingsChoices.h"

namespace daloro {

namespace {

// A profile menu: "Choose…" first while nothing is chosen (so that an empty setting shows an item
// but cannot be chosen back once a value is), then the items.
QVariantList withChoose(const QString &current, QVariantList items)
{
    if (current.isEmpty())
        //: The first item of a profile menu while nothing is chosen
        items.prepend(SettingsChoices::item(MeetingSettingsModel::tr("Choose…"), QString()));
    return items;
}

} // namespace

MeetingSettingsModel::MeetingSettingsModel(AppSettings &settings, ProfileSync &profileSync,
                                           QList<UserProfile::RegionChoice> regions, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_profileSync(profileSync)
    , m_glossary(new GlossaryModel(settings, this))
{
    for (const UserProfile::RegionChoice &region : regions)
        m_regions.append(SettingsChoices::item(region.name, region.code));

    connect(&settings, &AppSettings::useCaseChanged, this, &MeetingSettingsModel::useCaseChanged);
    connect(&settings, &AppSettings::workFieldChanged, this, &MeetingSettingsModel::workFieldChanged);
    connect(&settings, &AppSettings::regionChanged, this, &MeetingSettingsModel::regionChanged);
    connect(&settings, &AppSettings::onDeviceOnlyChanged, this, &MeetingSettingsModel::enablingChanged);
    connect(&settings, &AppSettings::suggestRepliesChanged, this, &MeetingSettingsModel::enablingChanged);
    connect(&settings, &AppSettings::sourceLanguageChanged, this, &MeetingSettingsModel::languagesChanged);
    connect(&profileSync, &ProfileSync::errorChanged, this, &MeetingSettingsModel::profileErrorChanged);
    connect(&settings, &AppSettings::refusalsChanged, this, &MeetingSettingsModel::refusalsChanged);
}

int MeetingSettingsModel::notesLimit()
{
    return int(AppSettings::kMaxNotesLength);
}

QString MeetingSettingsModel::notesLimitNote()
{
    return GlossaryModel::limitNote(AppSettings::kMaxNotesLength);
}

int MeetingSettingsModel::profileFieldLimit()
{
    return int(AppSettings::kMaxProfileFieldLength);
}

QString MeetingSettingsModel::profileLimitNote()
{
    return GlossaryModel::limitNote(AppSettings::kMaxProfileFieldLength);
}

QString MeetingSettingsModel::notesRefusedNote() const
{
    return m_settings.notesRefused() ? GlossaryModel::noRoomNote() : QString();
}

MeetingSettingsModel::~MeetingSettingsModel() = default;

QVariantList MeetingSettingsModel::useCaseChoices() const
{
    QVariantList items;
    for (UserProfile::UseCase useCase : UserProfile::allUseCases())
        items.append(SettingsChoices::item(UserProfile::label(useCase), toString(useCase)));
    return withChoose(m_settings.useCase(), items);
}

bool MeetingSettingsModel::showsWorkField() const
{
    return m_settings.useCase() == toString(UserProfile::UseCase::work);
}

QVariantList MeetingSettingsModel::workFieldChoices() const
{
    QVariantList items;
    for (UserProfile::WorkField field : UserProfile::allWorkFields())
        items.append(SettingsChoices::item(UserProfile::label(field), toString(field)));
    return withChoose(m_settings.workField(), items);
}

QVariantList MeetingSettingsModel::regionChoices() const
{
    return withChoose(m_settings.region(), m_regions);
}

bool MeetingSettingsModel::repliesEnabled() const
{
    return !m_settings.onDeviceOnly();
}

bool MeetingSettingsModel::aboutEnabled() const
{
    return m_settings.suggestReplies() && !m_settings.onDeviceOnly();
}

QString MeetingSettingsModel::youFooter() const
{
    if (const auto &error = m_profileSync.error())
        return *error;
    //: Footnote of the "You" card
    return tr("Kept with your account, so your other computers have it too.");
}

bool MeetingSettingsModel::youFooterIsError() const
{
    return m_profileSync.error().has_value();
}

QString MeetingSettingsModel::namesCaption() const
{
    if (m_settings.sourceLanguage() == MeetingLanguage::japanese)
        //: Caption of "Other ways people say it" for a Japanese meeting
        return tr("Comma-separated: katakana, kanji, romaji, nicknames.");
    //: Caption of "Other ways people say it"
    return tr("Comma-separated: first name, surname, nicknames.");
}

QString MeetingSettingsModel::namesPlaceholder() const
{
    // An example person, shown as it is in every interface language.
    if (m_settings.sourceLanguage() == MeetingLanguage::japanese)
        return QStringLiteral("アレックス, Alex");
    return QStringLiteral("Alex");
}

QString MeetingSettingsModel::glossaryFooter() const
{
    //: Footnote of the Glossary card; the argument is the meeting language's name
    return tr("Names and terms that must be translated consistently. The %1 side also helps speech "
              "recognition.")
        .arg(displayName(m_settings.sourceLanguage()));
}

QString MeetingSettingsModel::aboutCaption() const
{
    //: Caption under "About you"; the argument is the meeting language's name
    return tr("Questions for you stay on the subtitles with three replies in %1 you could say. Your role "
              "and team help them fit; they never invent dates or numbers you haven't given.")
        .arg(displayName(m_settings.sourceLanguage()));
}

} // namespace daloro
