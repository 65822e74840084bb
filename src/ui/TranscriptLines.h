#pragma once

#include "core/AudioSource.h"
#include "core/TextFold.h"
#include "transcript/Segment.h"
#include "transcript/SpeakerKey.h"
#include "ui/DisplayLine.h"
#include "ui/LineView.h"

#include <QAbstractListModel>
#include <QHash>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace daloro {

class TranscriptStore;

// The rows of the live transcript list: the meeting's finished lines that the filter keeps, in
// their order, then (only while nothing is filtered) the live text of the meeting audio and of the
// microphone. Each row carries what its view draws: the speaker header and its rules, the line's
// texts and search hits, its time, bookmark and status.
//
// It follows the store row by row, never by a reset for a line or a live change: a new line is
// one inserted row; an edit is a dataChanged of its row (and of the row below when the header rule
// reads what changed); live text inserts, changes or removes its own row. Whether a row shows its
// speaker header is worked out when asked from the row above; the first line of each speaker (for
// the recognition hint) and the bookmark count are kept up to date as lines come and change. A new
// filter moves the rows by ranges: the lines it drops are removed and the lines it adds inserted,
// a run of neighbouring rows at a time, so that the views keep the rows that stay (and the place
// they show); the rows that stay are told that their hits and header may have changed. Only a new
// meeting resets the rows. After the row signals of one change (one edit of the store, one new
// filter), rowsChanged() sums them up once, for what needs to know only that the rows moved: a
// search can move hundreds of ranges.
//
// Main thread. The store outlives it.
class TranscriptLines : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcript view model's")
    Q_PROPERTY(int shown READ shown NOTIFY countsChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    Q_PROPERTY(int bookmarks READ bookmarks NOTIFY countsChanged)
    Q_PROPERTY(bool isFiltering READ isFiltering NOTIFY filterChanged)
    Q_PROPERTY(daloro::TranscriptLines::Placeholder placeholder READ placeholder NOTIFY placeholderChanged)

public:
    enum class RowKind { Line, Live };
    Q_ENUM(RowKind)
    // What stands in the list where no line is shown.
    enum class Placeholder { None, Readiness, NoMatches, NoBookmarks };
    Q_ENUM(Placeholder)
    // How a speaker's name is drawn: the primary text colour at 70 % (an unnamed speaker with no
    // suggestion), the speaker's colour at 60 % (uncertain or only suggested), or in full.
    enum class NameTone { Primary, Faded, Full };
    Q_ENUM(NameTone)
    enum class LineStatus { None, Refining, Failed };
    Q_ENUM(LineStatus)

    enum Role {
        KindRole = Qt::UserRole + 1,
        LineIdRole,
        ShowsHeaderRole,
        NameRole,
        SpeakerLightRole,
        SpeakerDarkRole,
        HasSpeakerRole,
        UnknownRole,
        GuessedRole,
        UncertainRole,
        NameToneRole,
        QuestionMarkRole,
        SpeakerHelpRole,
        UnnamedRole,
        RecognizedRole,
        TimeRole,
        BookmarkedRole,
        TranslationRole,
        OriginalRole,
        NoteRole,
        AlertLabelRole,
        ToUserRole,
        CompactRole,
        StatusRole,
        StatusHelpRole,
        TranslationHitsRole,
        OriginalHitsRole,
        ShowsHintRole,
        HintNameRole,
    };

    explicit TranscriptLines(TranscriptStore &store, QObject *parent = nullptr);
    ~TranscriptLines() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The filter: `query` is trimmed of white space at both ends (inner spaces stay); lines are kept
    // whose translation, recognised text or speaker name contains it (ignoring case, accents and
    // width), and, with bookmarksOnly, that are bookmarked.
    void setFilter(const QString &query, bool bookmarksOnly);
    [[nodiscard]] bool isFiltering() const { return m_filtering; }
    [[nodiscard]] const QString &needle() const { return m_needleText; }

    [[nodiscard]] int shown() const { return lineRows(); }
    [[nodiscard]] int total() const;
    [[nodiscard]] int bookmarks() const { return m_bookmarks; }
    [[nodiscard]] Placeholder placeholder() const;

    // The header rule of two neighbouring rows: a line shares the header of the line above it when
    // both have the same source, speaker label (two absent labels are the same) and run, and it
    // came less than 90 s after it (or before it).
    [[nodiscard]] static bool sharesHeader(const Segment &above, const Segment &line);
    // A live row shares the header of the transcript's last line when that line has its source and
    // speaker label and belongs to the current run, however long ago it came.
    [[nodiscard]] static bool liveSharesHeader(const Segment &last, const LiveLine &live, AudioSource source,
                                               qint64 currentRun);

    // The row of a finished line (its id as text, any case), or -1.
    Q_INVOKABLE int rowOfLine(const QString &id) const;
    // The finished line of a row; none for a live row or outside the rows.
    [[nodiscard]] std::optional<Segment> segmentAt(int row) const;
    Q_INVOKABLE QVariant lineAt(int row) const;

    // A row's actions.
    Q_INVOKABLE void toggleBookmark(int row);
    // "Copy the line": the translation, a line feed and the recognised text.
    Q_INVOKABLE void copyLine(int row) const;
    Q_INVOKABLE void copyTranslation(int row) const;
    Q_INVOKABLE void copyOriginal(int row) const;
    // The context menu of a row: the bookmark item's text, and whether "Copy Translation" can act.
    Q_INVOKABLE QString bookmarkMenuText(int row) const;
    Q_INVOKABLE bool canCopyTranslation(int row) const;
    // "Hide this hint": the speaker's lines show the recognition hint no more.
    Q_INVOKABLE void hideHint(int row);

Q_SIGNALS:
    // Once after the row signals of a change (see above).
    void rowsChanged();
    // Before a new filter moves the rows: a view notes what it keeps of its place.
    void rowsAboutToMove();
    // In the middle of a filter change that brings lines back in many places (see refilter()): the
    // new rows are in, above the old rows that leave next. The rows at the end are still those a
    // view that follows the end shows, so moving it to its end now costs nothing; the last of them
    // stays, and keeps the view among the rows at the end while the others leave.
    void oldRowsLeaving();
    void countsChanged();
    void filterChanged();
    void placeholderChanged();

private:
    enum class LiveSlot { meeting, me };
    static constexpr std::array<AudioSource, 2> kLiveSources{AudioSource::meeting, AudioSource::me};

    [[nodiscard]] int lineRows() const;
    [[nodiscard]] int liveRows() const;
    // The store index of a line row.
    [[nodiscard]] qsizetype storeIndex(int row) const;
    // The line row of a store index, or -1 when it is not shown.
    [[nodiscard]] int rowOfStoreIndex(qsizetype index) const;
    [[nodiscard]] bool keeps(const Segment &segment) const;
    [[nodiscard]] bool showsHeader(int row) const;
    [[nodiscard]] QString displayName(const Segment &segment) const;
    [[nodiscard]] QVariant lineData(int row, int role) const;
    // The line view of the store's line `index` under the current filter (see m_lastView).
    [[nodiscard]] const LineView &lineView(qsizetype index) const;
    [[nodiscard]] QVariant liveData(int row, int role) const;
    [[nodiscard]] std::optional<AudioSource> liveSourceAt(int row) const;

    // Runs `change` (what one signal of the store or one new filter does to the rows), then sums up
    // the row signals it sent with one rowsChanged().
    template<typename Change> void changing(Change &&change);
    void rebuild();
    // Moves the rows to the current filter by ranges (see above).
    void refilter();
    // refilter()'s two ways of moving the rows (from m_leaving to `next`): range by range, or the
    // middle that changes as an insertion and a removal on either side of the last row it keeps.
    void moveRows(const std::vector<qsizetype> &next);
    void replaceMiddle(const std::vector<qsizetype> &next);
    // Brings the rows up to `next[newTo - 1]` in as one insertion, then takes the old rows up to
    // `m_leaving[oldTo - 1]` out as one removal.
    void replaceRows(const std::vector<qsizetype> &next, std::size_t newTo, std::size_t oldTo, bool announce);
    void hideLiveRows();
    void showLiveRows();
    void linesInserted(qsizetype first, qsizetype last);
    void lineChanged(qsizetype first, qsizetype last, const QList<int> &roles);
    void liveChanged();
    void speakersChanged();
    void recountBookmarks();
    void rebuildFirstLines();
    void noteFirstLine(const Segment &segment);
    // Tells the views a row's header may have changed.
    void headerMayHaveChanged(int row);
    void liveHeadersMayHaveChanged();
    void updatePlaceholder();

    TranscriptStore &m_store;
    QString m_needleText;
    std::unique_ptr<TextFold> m_needle;
    bool m_bookmarksOnly = false;
    bool m_filtering = false;
    // The store's lines this model has taken in: the store appends a line before it tells of it,
    // and the rows grow only inside the insertion.
    qsizetype m_lines = 0;
    // Store indices of the shown lines while filtering (every line shows otherwise).
    std::vector<qsizetype> m_visible;
    // While refilter() moves the rows: the rows not yet reached, which follow m_visible (store
    // indices, from m_leavingFrom on). Empty otherwise.
    std::vector<qsizetype> m_leaving;
    std::size_t m_leavingFrom = 0;
    // The live text shown per source, in the order meeting, me.
    std::array<std::optional<LiveLine>, 2> m_live;
    // Per store index: the line is bookmarked; and their number.
    std::vector<char> m_bookmarked;
    int m_bookmarks = 0;
    // The id of the first line of each speaker in the meeting.
    QHash<SpeakerKey, QUuid> m_firstLines;
    Placeholder m_placeholder = Placeholder::None;
    // A row signal was sent since the last rowsChanged().
    bool m_rowsTouched = false;
    // Raised by every change of the store or of the filter (see changing()).
    quint64 m_generation = 0;
    // The line view last made, for the line of that store index and id, in that generation: a view
    // asks for the roles of a row one after the other, and ten of them read the same line view,
    // whose hits are a search of both texts.
    struct LastView
    {
        qsizetype index = -1;
        QUuid id;
        quint64 generation = 0;
        LineView view;
    };
    mutable LastView m_lastView;
};

} // namespace daloro
