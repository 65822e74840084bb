#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace daloro {

// A list model whose rows are worked out whole from the models they show and applied by key: rows
// whose key went are removed, new keys inserted (consecutive ones in one go), kept rows moved into
// place and updated only when they differ. A view over it keeps its items, its scroll position and
// its current item through every change; nothing is ever reset. `Row` has a QString `key`, unique
// in a list, and ==.
//
// Main thread. Applying the same keys in the same order costs one pass; any other change a hash of
// the keys and one pass; moves are rare (a meeting whose start changed) and each looks ahead
// linearly.
template<typename Row> class KeyedListModel : public QAbstractListModel
{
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
        // The usual change (a republish, a rename, a tick of a status): the same keys in the same
        // order, some rows different.
        if (sameKeys(next)) {
            for (qsizetype i = 0; i < next.size(); ++i) {
                if (!(m_rows.at(i) == next.at(i))) {
                    m_rows[i] = std::move(next[i]);
                    Q_EMIT this->dataChanged(this->index(int(i)), this->index(int(i)));
                }
            }
            return;
        }
        QSet<QString> keys;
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
        QSet<QString> present;
        present.reserve(m_rows.size());
        for (const Row &row : std::as_const(m_rows))
            present.insert(row.key);
        // Then in the new order: kept rows moved into place and updated, new ones inserted.
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (!present.contains(next.at(i).key)) {
                qsizetype end = i + 1;
                while (end < next.size() && !present.contains(next.at(end).key))
                    ++end;
                beginInsertRows({}, int(i), int(end - 1));
                m_rows.reserve(m_rows.size() + end - i);
                for (qsizetype k = i; k < end; ++k)
                    m_rows.insert(k, std::move(next[k]));
                endInsertRows();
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
            if (!(m_rows.at(i) == next.at(i))) {
                m_rows[i] = std::move(next[i]);
                Q_EMIT this->dataChanged(this->index(int(i)), this->index(int(i)));
            }
        }
    }

private:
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
