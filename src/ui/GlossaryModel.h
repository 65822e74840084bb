#pragma once

#include "core/GlossaryEntry.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace daloro {

class AppSettings;

// The glossary editor's rows over the settings' glossary, one per entry in the stored order, keyed
// by the entry's id. An edit goes through here: the entry changes, the whole list is stored, and
// only that row reports a change (its text as stored, should the store have cut it), so the field
// being typed in is never rebuilt and keeps its caret. A change made elsewhere (an account switch,
// another window) arrives by id: rows that went are removed, new ones inserted, moved ones moved and
// changed ones updated, each alone.
//
// Also the editor's column headings and the fields' placeholders, which follow the language pair,
// and what the editor says of the glossary's bounds (AppSettings cuts a term or translation to its
// length and keeps only so many entries): the count once no more fit, a line under a row whose
// text is at its longest, and a line when the settings file had no room for an edit (the row then
// shows what is stored).
//
// Main thread. The settings outlive the model.
class GlossaryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(QString sourceHeader READ sourceHeader NOTIFY languagesChanged)
    Q_PROPERTY(QString targetHeader READ targetHeader NOTIFY languagesChanged)
    Q_PROPERTY(QString termPlaceholder READ termPlaceholder NOTIFY languagesChanged)
    Q_PROPERTY(QString translationPlaceholder READ translationPlaceholder NOTIFY languagesChanged)
    Q_PROPERTY(QString termFontFamily READ termFontFamily NOTIFY languagesChanged)
    Q_PROPERTY(QString translationFontFamily READ translationFontFamily NOTIFY languagesChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY countChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)
    Q_PROPERTY(int maxTextLength READ maxTextLength CONSTANT)
    Q_PROPERTY(QString textLimitNote READ textLimitNote CONSTANT)
    Q_PROPERTY(QString refusedNote READ refusedNote NOTIFY refusedChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, TermRole, TranslationRole };

    explicit GlossaryModel(AppSettings &settings, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The meeting language's and the translation language's names, capitalised for headings.
    [[nodiscard]] QString sourceHeader() const;
    [[nodiscard]] QString targetHeader() const;
    // An example name for a Japanese meeting translated into a language written in Latin letters
    // (the name in kanji and in Latin letters); "Term" and "Translation" otherwise.
    [[nodiscard]] QString termPlaceholder() const;
    [[nodiscard]] QString translationPlaceholder() const;
    // The faces of the two columns' languages (empty: the view's own), so Han characters take the
    // forms of the language they are written in.
    [[nodiscard]] QString termFontFamily() const;
    [[nodiscard]] QString translationFontFamily() const;
    // Whether another entry fits in the stored glossary.
    [[nodiscard]] bool canAdd() const;
    // "300 of 300 terms" once no more fit; empty before.
    [[nodiscard]] QString countText() const;
    // The longest term or translation kept, and the line under a row that holds one that long.
    [[nodiscard]] static int maxTextLength();
    [[nodiscard]] static QString textLimitNote();
    // The line under a field whose text is as long as its setting keeps, `limit` UTF-16 units.
    [[nodiscard]] static QString limitNote(qsizetype limit);
    // The line under a setting whose change the settings file had no room for.
    [[nodiscard]] static QString noRoomNote();
    // Why the last edit did not stick (no room left in the settings file); empty otherwise.
    [[nodiscard]] QString refusedNote() const;

    // A keystroke in a row's field: the new text of that entry's term or translation.
    Q_INVOKABLE void setTerm(int row, const QString &term);
    Q_INVOKABLE void setTranslation(int row, const QString &translation);
    // Appends an empty entry; returns its row (for the editor to focus), or -1 when none fits.
    Q_INVOKABLE int addTerm();
    // Removes every entry with this id (a row's id, taken when its button is pressed).
    Q_INVOKABLE void remove(const QString &id);

Q_SIGNALS:
    void languagesChanged();
    void countChanged();
    void refusedChanged();

private:
    void edit(int row, const QString &text, bool term);
    void store(const QList<GlossaryEntry> &entries);
    // Brings the rows in line with the stored list, entry by entry.
    void follow();

    AppSettings &m_settings;
    QList<GlossaryEntry> m_entries;
    bool m_storing = false;
};

} // namespace daloro
