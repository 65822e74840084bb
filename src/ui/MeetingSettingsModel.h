#pragma once

#include "backend/UserProfile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AppSettings;
class GlossaryModel;
class ProfileSync;

// The Meeting settings page beyond its plain fields and switches (which bind to the settings
// themselves): the profile menus, whose "Choose…" item is there only while the setting is empty;
// whether the Field row shows; which switches are enabled; the texts that follow the meeting
// language; the "You" card's footnote, which shows a failed profile upload; and the glossary's rows.
// Profile edits reach the account through the profile sync, which watches the settings.
//
// Main thread. The settings and the profile sync outlive the model.
class MeetingSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(QVariantList useCaseChoices READ useCaseChoices NOTIFY useCaseChanged)
    Q_PROPERTY(bool showsWorkField READ showsWorkField NOTIFY useCaseChanged)
    Q_PROPERTY(QVariantList workFieldChoices READ workFieldChoices NOTIFY workFieldChanged)
    Q_PROPERTY(QVariantList regionChoices READ regionChoices NOTIFY regionChanged)
    Q_PROPERTY(bool repliesEnabled READ repliesEnabled NOTIFY enablingChanged)
    Q_PROPERTY(bool aboutEnabled READ aboutEnabled NOTIFY enablingChanged)
    Q_PROPERTY(QString youFooter READ youFooter NOTIFY profileErrorChanged)
    Q_PROPERTY(bool youFooterIsError READ youFooterIsError NOTIFY profileErrorChanged)
    Q_PROPERTY(QString namesCaption READ namesCaption NOTIFY languagesChanged)
    Q_PROPERTY(QString namesPlaceholder READ namesPlaceholder NOTIFY languagesChanged)
    Q_PROPERTY(QString glossaryFooter READ glossaryFooter NOTIFY languagesChanged)
    Q_PROPERTY(QString aboutCaption READ aboutCaption NOTIFY languagesChanged)
    Q_PROPERTY(daloro::GlossaryModel *glossary READ glossary CONSTANT)
    Q_PROPERTY(int notesLimit READ notesLimit CONSTANT)
    Q_PROPERTY(QString notesLimitNote READ notesLimitNote CONSTANT)
    Q_PROPERTY(int profileFieldLimit READ profileFieldLimit CONSTANT)
    Q_PROPERTY(QString profileLimitNote READ profileLimitNote CONSTANT)
    Q_PROPERTY(QString notesRefusedNote READ notesRefusedNote NOTIFY refusalsChanged)

public:
    // `regions` is the region menu's list in the interface language (UserProfile::regionChoices).
    MeetingSettingsModel(AppSettings &settings, ProfileSync &profileSync,
                         QList<UserProfile::RegionChoice> regions, QObject *parent = nullptr);
    ~MeetingSettingsModel() override;

    [[nodiscard]] QVariantList useCaseChoices() const;
    [[nodiscard]] bool showsWorkField() const;
    [[nodiscard]] QVariantList workFieldChoices() const;
    [[nodiscard]] QVariantList regionChoices() const;
    // "Suggest replies" needs the backend; "About you" only serves the suggestions.
    [[nodiscard]] bool repliesEnabled() const;
    [[nodiscard]] bool aboutEnabled() const;
    [[nodiscard]] QString youFooter() const;
    [[nodiscard]] bool youFooterIsError() const;
    [[nodiscard]] QString namesCaption() const;
    [[nodiscard]] QString namesPlaceholder() const;
    [[nodiscard]] QString glossaryFooter() const;
    [[nodiscard]] QString aboutCaption() const;
    [[nodiscard]] GlossaryModel *glossary() const { return m_glossary; }
    // How long the notes and each profile text may be (AppSettings cuts them there), and the line
    // under a field that holds that much.
    [[nodiscard]] static int notesLimit();
    [[nodiscard]] static QString notesLimitNote();
    [[nodiscard]] static int profileFieldLimit();
    [[nodiscard]] static QString profileLimitNote();
    // Why the last change of the notes was not kept (no room left in the settings file); empty
    // otherwise.
    [[nodiscard]] QString notesRefusedNote() const;

Q_SIGNALS:
    void useCaseChanged();
    void workFieldChanged();
    void regionChanged();
    void enablingChanged();
    void profileErrorChanged();
    void languagesChanged();
    void refusalsChanged();

private:
    AppSettings &m_settings;
    ProfileSync &m_profileSync;
    QVariantList m_regions;
    GlossaryModel *m_glossary;
};

} // namespace daloro
