#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include <type_traits>
#include <utility>

namespace daloro {

// A list model whose rows are worked out whole from the models they show and applied by key: rows
// whose key went are removed, new keys inserted (consecutive ones in one go), kept rows moved into
// place and updated only when they differ. A view over it keeps its items, its scroll position and
// its current item through every change; nothing is ever reset. `Row` has a `key`, unique in a
// list, of a type with == and qHash (a QString, or something cheaper to make and hash), and ==.
//
// Main thread. Applying the same keys in the same order costs one pass, and so do rows that only
// come or only go (the others keeping their order); any other change a hash of the keys and one
// pass; moves are rare (a meeting whose start changed) and each looks ahead linearly.
template<typename Row> class KeyedListModel : public QAbstractListModel
{
    using Key = std::decay_t<decltype(std::declval<const Row &>().key)>;

public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

protected:
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    [[nodiscard]] const Row *rowAt(const QModelIndex &index) const
    {
        return index.isValid() && index.row() < m_rows.size() ? &m_rows.at(index.row()) : nullptr;
    }

    // Every row may read differently (another locale): the one change that resets.
    void resetRows(QList<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // A row worked out again alone, under the key it has: replaced and told only when it differs.
    void replaceRow(qsizetype at, Row row)
    {
        Q_ASSERT(m_rows.at(at).key == row.key);
        if (m_rows.at(at) == row)
            return;
        m_rows[at] = std::move(row);
        Q_EMIT this->dataChanged(this->index(int(at)), this->index(int(at)));
    }

    // Takes `next` by value: its rows move into the list.
    void applyRows(QList<Row> next)
    {
        // A list filled from nothing or emptied (a search's first key, or its end): one change.
        if (m_rows.isEmpty() || next.isEmpty()) {
            if (m_rows.isEmpty() && !next.isEmpty()) {
                beginInsertRows({}, 0, int(next.size() - 1));
                m_rows = std::move(next);
                endInsertRows();
            } else if (!m_rows.isEmpty()) {
                beginRemoveRows({}, 0, int(m_rows.size() - 1));
                m_rows.clear();
                endRemoveRows();
            }
            return;
        }
        // The usual change (a republish, a rename, a tick of a status): the same keys in the same
        // order, some rows different.
        if (sameKeys(next)) {
            for (qsizetype i = 0; i < next.size(); ++i)
                update(i, next[i]);
            return;
        }
        // Rows that only come (more months shown, a new meeting) or only go, the others keeping
        // their order: one pass, no hashing.
        if (isSubsequence(m_rows, next)) {
            insertInto(next);
            return;
        }
        if (isSubsequence(next, m_rows)) {
            removeFrom(next);
            return;
        }
        QSet<Key> keys;
        keys.reserve(next.size());
        for (const Row &row : next)
            keys.insert(row.key);
        // Rows that go: removed in runs, from the end.
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (keys.contains(m_rows.at(i).key))
                continue;
            qsizetype first = i;
            while (first > 0 && !keys.contains(m_rows.at(first - 1).key))
                --first;
            beginRemoveRows({}, int(first), int(i));
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
        QSet<Key> present;
        present.reserve(m_rows.size());
        for (const Row &row : std::as_const(m_rows))
            present.insert(row.key);
        // Then in the new order: kept rows moved into place and updated, new ones inserted.
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (!present.contains(next.at(i).key)) {
                qsizetype end = i + 1;
                while (end < next.size() && !present.contains(next.at(end).key))
                    ++end;
                insertRun(next, i, end);
                i = end - 1;
                continue;
            }
            if (m_rows.at(i).key != next.at(i).key) {
                qsizetype from = i + 1;
                while (m_rows.at(from).key != next.at(i).key)
                    ++from;
                beginMoveRows({}, int(from), int(from), {}, int(i));
                m_rows.move(from, i);
                endMoveRows();
            }
            update(i, next[i]);
        }
    }

private:
    // Row `at`, whose key `row` has, replaced and told when it differs.
    void update(qsizetype at, Row &row)
    {
        if (!(m_rows.at(at) == row)) {
            m_rows[at] = std::move(row);
            Q_EMIT this->dataChanged(this->index(int(at)), this->index(int(at)));
        }
    }

    // Rows [from, end) of `next` inserted at `from`: the rows after them move once.
    void insertRun(QList<Row> &next, qsizetype from, qsizetype end)
    {
        beginInsertRows({}, int(from), int(end - 1));
        m_rows.insert(from, end - from, Row{});
        for (qsizetype k = from; k < end; ++k)
            m_rows[k] = std::move(next[k]);
        endInsertRows();
    }

    // Whether the keys of `part` come in `whole` in the same order (others between them).
    [[nodiscard]] static bool isSubsequence(const QList<Row> &part, const QList<Row> &whole)
    {
        if (part.size() > whole.size())
            return false;
        qsizetype matched = 0;
        for (qsizetype i = 0; i < whole.size() && matched < part.size(); ++i) {
            if (whole.at(i).key == part.at(matched).key)
                ++matched;
        }
        return matched == part.size();
    }

    // `next` holds every shown row, in order, and new ones between them.
    void insertInto(QList<Row> &next)
    {
        qsizetype i = 0;
        while (i < next.size()) {
            if (i < m_rows.size() && m_rows.at(i).key == next.at(i).key) {
                update(i, next[i]);
                ++i;
                continue;
            }
            // New rows up to the one the shown row at i is.
            qsizetype end = i + 1;
            while (end < next.size() && !(i < m_rows.size() && next.at(end).key == m_rows.at(i).key))
                ++end;
            insertRun(next, i, end);
            i = end;
        }
    }

    // The shown rows hold every row of `next`, in order, and others between them that go.
    void removeFrom(QList<Row> &next)
    {
        qsizetype kept = 0;
        qsizetype i = 0;
        while (i < m_rows.size()) {
            if (kept < next.size() && m_rows.at(i).key == next.at(kept).key) {
                update(i, next[kept]);
                ++i;
                ++kept;
                continue;
            }
            qsizetype end = i + 1;
            while (end < m_rows.size() && !(kept < next.size() && m_rows.at(end).key == next.at(kept).key))
                ++end;
            beginRemoveRows({}, int(i), int(end - 1));
            m_rows.remove(i, end - i);
            endRemoveRows();
        }
    }

    [[nodiscard]] bool sameKeys(const QList<Row> &next) const
    {
        if (next.size() != m_rows.size())
            return false;
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (m_rows.at(i).key != next.at(i).key)
                return false;
        }
        return true;
    }

    QList<Row> m_rows;
};

} // namespace daloro
