#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

class QSettings;

namespace daloro {

// Keeps the settings file within what the program reads back at its next start. The per-account
// values (meeting notes, glossary) stay in the file for every account ever signed in on this
// computer, so the file grows with the accounts; past the reader's bound the next start would have
// to set the whole file aside, every account's values with it. So each write of such a value is
// admitted here first, and one that would take the file past the budget is refused: the caller
// keeps the value it had and says so. A write that does not grow the value is always admitted.
//
// The file's size is read at the start and after every sync; between syncs, each admitted value
// adds what its entry grew by, estimated from above (see entryBytes). Values held back before they
// reach the store (the glossary's delayed write) count from their admission.
//
// Main thread, with the QSettings it watches, which must outlive it.
class SettingsFileBudget
{
public:
    SettingsFileBudget(QSettings &store, qint64 budget);

    // An upper bound of the bytes that `key` = `value` takes in the native (INI) settings file;
    // 0 for an invalid value (the key removed).
    [[nodiscard]] static qint64 entryBytes(const QString &key, const QVariant &value);

    // Whether `value` may go under `key`; when it may, it counts from now on.
    [[nodiscard]] bool admit(const QString &key, const QVariant &value);
    // `value` goes under `key` whatever the budget (data the file held already, moved to another
    // key); it counts from now on.
    void record(const QString &key, const QVariant &value);

    // Syncs the store and reads the file's size; returns it.
    qint64 sync();
    // The file's size at the last sync plus the growth admitted since, in bytes.
    [[nodiscard]] qint64 projectedBytes() const;
    [[nodiscard]] qint64 budget() const { return m_budget; }

private:
    struct Change
    {
        qint64 onFile = 0; // the entry as the file held it at the last sync
        qint64 now = 0;    // the entry as admitted since
    };
    [[nodiscard]] Change changeOf(const QString &key) const;
    [[nodiscard]] qint64 fileSize() const;

    QSettings &m_store;
    qint64 m_budget;
    qint64 m_fileBytes = 0;
    // Entries admitted since the last sync that the file does not hold yet.
    QHash<QString, Change> m_changes;
};

} // namespace daloro
