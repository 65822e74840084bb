#include "ui/KeyedListModel.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

namespace daloro {
namespace {

struct LetterRow
{
    QString key;
    int value = 0;
    bool operator==(const LetterRow &) const = default;
};

// Rows named by letters ("abc"): a row's value tells apart two versions of it.
class LetterList : public KeyedListModel<LetterRow>
{
public:
    using KeyedListModel::KeyedListModel;

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override
    {
        const LetterRow *row = rowAt(index);
        if (!row)
            return {};
        return role == Qt::DisplayRole ? QVariant(row->key) : QVariant(row->value);
    }

    void apply(const QString &letters, int value = 0)
    {
        QList<LetterRow> next;
        for (const QChar letter : letters)
            next.append({QString(letter), value});
        applyRows(std::move(next));
    }

    [[nodiscard]] QString letters() const
    {
        QString out;
        for (const LetterRow &row : rows())
            out += row.key;
        return out;
    }
};

// Every way a list can change, from the cheap ones (rows only coming, or only going, the others in
// their order) to the general one (rows coming, going and moving at once): the rows end as asked,
// a kept row keeps its index's identity, nothing resets, and only rows whose value changed are told.
TEST(KeyedListModel, EveryChangeEndsWithTheRowsAskedWithoutAReset)
{
    const struct
    {
        const char *from;
        const char *to;
    } cases[] = {
        {"", "abc"},          {"abc", ""},       {"abc", "abc"},     {"abc", "xaybzcw"}, {"ac", "abc"},
        {"abc", "b"},         {"abcdef", "bdf"}, {"abc", "cab"},     {"abc", "abd"},     {"abcd", "dxbya"},
        {"abcdef", "fedcba"}, {"ab", "cd"},      {"abcde", "aXcYe"},
    };
    for (const auto &c : cases) {
        const QString from = QString::fromLatin1(c.from);
        const QString to = QString::fromLatin1(c.to);
        SCOPED_TRACE((from + QStringLiteral(" -> ") + to).toStdString());
        int keptCount = 0;
        for (const QChar letter : from)
            keptCount += to.contains(letter) ? 1 : 0;

        // Kept rows come with the same value: nothing of theirs is told.
        LetterList list;
        list.apply(from, 1);
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Warning);
        std::vector<std::pair<QPersistentModelIndex, QString>> kept;
        for (int i = 0; i < list.rowCount(); ++i) {
            if (to.contains(from.at(i)))
                kept.emplace_back(list.index(i), from.at(i));
        }
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        list.apply(to, 1);
        EXPECT_EQ(list.letters(), to);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(changed.count(), 0);
        for (const auto &[index, letter] : kept) {
            ASSERT_TRUE(index.isValid());
            EXPECT_EQ(index.data().toString(), letter);
        }

        // Kept rows with another value: each told once, at the place it has when told.
        LetterList other;
        other.apply(from, 1);
        QAbstractItemModelTester otherTester(&other, QAbstractItemModelTester::FailureReportingMode::Warning);
        int told = 0;
        QObject::connect(&other, &QAbstractItemModel::dataChanged, &other,
                         [&](const QModelIndex &first, const QModelIndex &last) {
                             EXPECT_EQ(first, last);
                             EXPECT_EQ(first.data(Qt::UserRole).toInt(), 2);
                             ++told;
                         });
        other.apply(to, 2);
        EXPECT_EQ(other.letters(), to);
        EXPECT_EQ(told, keptCount);
        for (int i = 0; i < other.rowCount(); ++i)
            EXPECT_EQ(other.index(i).data(Qt::UserRole).toInt(), 2);
    }
}

} // namespace
} // namespace daloro
