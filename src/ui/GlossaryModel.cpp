#include "ui/GlossaryModel.h"

#include "core/AppSettings.h"
#include "core/MeetingLanguage.h"
#include "ui/LanguageFont.h"

#include <QHash>
#include <QSet>

namespace daloro {

namespace {

bool writtenInLatinLetters(MeetingLanguage language)
{
    switch (language) {
    case MeetingLanguage::japanese:
    case MeetingLanguage::chinese:
    case MeetingLanguage::korean:
        return false;
    case MeetingLanguage::english:
    case MeetingLanguage::spanish:
    case MeetingLanguage::french:
    case MeetingLanguage::german:
    case MeetingLanguage::italian:
    case MeetingLanguage::portuguese:
        return true;
    }
    return false;
}

// The example is a name, shown as it is in every interface language.
bool namesAnExample(const AppSettings &settings)
{
    return settings.sourceLanguage() == MeetingLanguage::japanese &&
           writtenInLatinLetters(settings.targetLanguage());
}

} // namespace

GlossaryModel::GlossaryModel(AppSettings &settings, QObject *parent)
    : QAbstractListModel(parent)
    , m_settings(settings)
    , m_entries(settings.glossary())
{
    connect(&settings, &AppSettings::glossaryChanged, this, [this] {
        if (!m_storing)
            follow();
    });
    connect(&settings, &AppSettings::sourceLanguageChanged, this, &GlossaryModel::languagesChanged);
    connect(&settings, &AppSettings::targetLanguageChanged, this, &GlossaryModel::languagesChanged);
    connect(&settings, &AppSettings::refusalsChanged, this, &GlossaryModel::refusedChanged);
}

int GlossaryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant GlossaryModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GlossaryEntry &entry = m_entries.at(index.row());
    switch (role) {
    case IdRole:
        return entry.id.toString(QUuid::WithoutBraces);
    case TermRole:
        return entry.term;
    case TranslationRole:
        return entry.translation;
    default:
        return {};
    }
}

QHash<int, QByteArray> GlossaryModel::roleNames() const
{
    return {{IdRole, "entryId"}, {TermRole, "term"}, {TranslationRole, "translation"}};
}

QString GlossaryModel::sourceHeader() const
{
    return capitalizedFirst(displayName(m_settings.sourceLanguage()), uiLocale());
}

QString GlossaryModel::targetHeader() const
{
    return capitalizedFirst(displayName(m_settings.targetLanguage()), uiLocale());
}

QString GlossaryModel::termPlaceholder() const
{
    if (namesAnExample(m_settings))
        return QStringLiteral("高橋");
    //: Placeholder of a glossary term: a word or name as said in the meeting language
    return tr("Term");
}

QString GlossaryModel::translationPlaceholder() const
{
    if (namesAnExample(m_settings))
        return QStringLiteral("Takahashi");
    //: Placeholder of a glossary translation: how the term is always to be translated
    return tr("Translation");
}

QString GlossaryModel::termFontFamily() const
{
    return LanguageFont::family(m_settings.sourceLanguage());
}

QString GlossaryModel::translationFontFamily() const
{
    return LanguageFont::family(m_settings.targetLanguage());
}

bool GlossaryModel::canAdd() const
{
    return m_entries.size() < AppSettings::kMaxGlossaryEntries;
}

QString GlossaryModel::countText() const
{
    if (canAdd())
        return QString();
    //: Beside the disabled "Add term" button once the glossary holds all it can, e.g. "300 of 300 terms"
    return tr("%1 of %2 terms")
        .arg(uiLocale().toString(qlonglong(m_entries.size())),
             uiLocale().toString(qlonglong(AppSettings::kMaxGlossaryEntries)));
}

int GlossaryModel::maxTextLength()
{
    return int(AppSettings::kMaxGlossaryTextLength);
}

QString GlossaryModel::textLimitNote()
{
    return limitNote(AppSettings::kMaxGlossaryTextLength);
}

QString GlossaryModel::limitNote(qsizetype limit)
{
    //: Under a text field that holds as much as is kept; the argument is a number, e.g. "10,000"
    return tr("Only the first %1 characters are kept.").arg(uiLocale().toString(qlonglong(limit)));
}

QString GlossaryModel::refusedNote() const
{
    return m_settings.glossaryRefused() ? noRoomNote() : QString();
}

QString GlossaryModel::noRoomNote()
{
    //: Under the glossary or the meeting notes when the settings file is too full to take a change
    return tr("There's no more room for settings on this computer, so the last change wasn't saved.");
}

void GlossaryModel::setTerm(int row, const QString &term)
{
    edit(row, term, true);
}

void GlossaryModel::setTranslation(int row, const QString &translation)
{
    edit(row, translation, false);
}

void GlossaryModel::edit(int row, const QString &text, bool term)
{
    if (row < 0 || row >= m_entries.size())
        return;
    GlossaryEntry changed = m_entries.at(row);
    (term ? changed.term : changed.translation) = text;
    if (changed == m_entries.at(row))
        return;
    m_entries[row] = changed;
    store(m_entries);
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {term ? TermRole : TranslationRole});
}

int GlossaryModel::addTerm()
{
    if (!canAdd())
        return -1;
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(GlossaryEntry{});
    endInsertRows();
    store(m_entries);
    Q_EMIT countChanged();
    // No room in the settings file: the row went again.
    return row < m_entries.size() ? row : -1;
}

void GlossaryModel::remove(const QString &id)
{
    const QUuid uuid(id);
    bool removed = false;
    for (int row = int(m_entries.size()) - 1; row >= 0; --row) {
        if (m_entries.at(row).id != uuid)
            continue;
        beginRemoveRows({}, row, row);
        m_entries.removeAt(row);
        endRemoveRows();
        removed = true;
    }
    if (!removed)
        return;
    store(m_entries);
    Q_EMIT countChanged();
}

void GlossaryModel::store(const QList<GlossaryEntry> &entries)
{
    m_storing = true;
    m_settings.setGlossary(entries);
    m_storing = false;
    // The settings may have cut a text, or had no room for the change: the rows show what is
    // stored.
    if (m_settings.glossary() != m_entries)
        follow();
}

void GlossaryModel::follow()
{
    const QList<GlossaryEntry> &target = m_settings.glossary();
    const qsizetype before = m_entries.size();

    // Rows whose entry went.
    QSet<QUuid> kept;
    for (const GlossaryEntry &entry : target)
        kept.insert(entry.id);
    for (int row = int(m_entries.size()) - 1; row >= 0; --row) {
        if (kept.contains(m_entries.at(row).id))
            continue;
        beginRemoveRows({}, row, row);
        m_entries.removeAt(row);
        endRemoveRows();
    }

    // Then, position by position: the right entry is there (updated when its text changed), further
    // down (moved up), or new (inserted).
    for (int row = 0; row < target.size(); ++row) {
        const GlossaryEntry &wanted = target.at(row);
        int found = -1;
        for (int i = row; i < m_entries.size(); ++i) {
            if (m_entries.at(i).id == wanted.id) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, row, row);
            m_entries.insert(row, wanted);
            endInsertRows();
            continue;
        }
        if (found != row) {
            beginMoveRows({}, found, found, {}, row);
            m_entries.move(found, row);
            endMoveRows();
        }
        if (m_entries.at(row) != wanted) {
            m_entries[row] = wanted;
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at, {TermRole, TranslationRole});
        }
    }
    // Entries repeated under one id in the stored list leave extra rows of ours behind them.
    if (m_entries.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_entries.size()) - 1);
        m_entries.resize(target.size());
        endRemoveRows();
    }
    if (m_entries.size() != before)
        Q_EMIT countChanged();
}

} // namespace daloro
