/*
 * Feeds the subtitle panel from the transcript store, the settings and the session, and passes the
 * panel's actions on. A change in what the lines depend on rebuilds the whole row list, which the
 * row model then compares with the one it holds to tell views as little as it can. Text size, pin,
 * fonts and opacity are read from the settings at each call, so the settings' change signals are
 * forwarded as this object's own; only the hot key texts are stored here.
 */
#include "ui/SubtitleViewModel.h"

#include "backend/AccountModel.h"
#include "core/AppSettings.h"
#include "session/SessionController.h"
#include "transcript/TranscriptStore.h"
#include "ui/LanguageFont.h"
#include "ui/SubtitleLines.h"

#include <QCoreApplication>

#include <algorithm>

namespace daloro {

// ---- rows

int SubtitleRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SubtitleRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case LineIdRole:
        return row.line.id;
    case TranslationRole:
        return row.line.translation;
    case OriginalRole:
        return row.line.original;
    case NoteRole:
        return row.line.note.value_or(QString());
    case AlertLabelRole:
        return row.line.alertLabel.value_or(QString());
    case ToUserRole:
        return row.line.toUser;
    case IsLiveRole:
        return row.line.isLive;
    case EarlierRole:
        return row.earlier;
    case HasTagRole:
        return row.tag.has_value();
    case TagNameRole:
        return row.tag ? row.tag->name : QString();
    case TagColorRole:
        return row.tag ? row.tag->color : QColor(Qt::white);
    case EarlierTextRole:
        return earlierText(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> SubtitleRows::roleNames() const
{
    return {{LineIdRole, "lineId"},   {TranslationRole, "translation"}, {OriginalRole, "original"},
            {NoteRole, "note"},       {AlertLabelRole, "alertLabel"},   {ToUserRole, "toUser"},
            {IsLiveRole, "isLive"},   {EarlierRole, "earlier"},         {HasTagRole, "hasTag"},
            {TagNameRole, "tagName"}, {TagColorRole, "tagColor"},       {EarlierTextRole, "earlierText"}};
}

QString SubtitleRows::earlierText(const Row &row)
{
    // The line and the name are both escaped before they go into the markup, so a "<" in either is
    // shown as a character and cannot open a tag.
    const QString text =
        (row.line.translation.isEmpty() ? row.line.original : row.line.translation).toHtmlEscaped();
    if (!row.tag)
        return text;
    // The two-argument arg() fills both places in one pass, here and below, so a "%2" inside a
    // speaker's name is not itself replaced by the line's text.
    const QString name = QStringLiteral("<b><font color=\"%1\">%2</font></b>")
                             .arg(row.tag->color.name(QColor::HexRgb), row.tag->name.toHtmlEscaped());
    //: An earlier subtitle line: the speaker's name and the line
    return QCoreApplication::translate("SubtitleView", "%1 · %2").arg(name, text);
}

void SubtitleRows::setRows(const QList<Row> &rows)
{
    // The common changes are lines leaving at the top and arriving at the bottom; those are
    // told as removals and insertions, so the rows that stay keep their delegates. Any other
    // change resets the model.
    qsizetype dropped = 0;
    // Finds the fewest old rows to drop from the top so that the rest match the start of the new
    // list by id. Old a, b, c and new b, c, d: with 0 dropped, a differs from b; with 1 dropped, b
    // and c match, so row 0 goes and d is inserted at row 2. A row whose text alone changed still
    // matches.
    while (dropped < m_rows.size()) {
        const qsizetype kept = m_rows.size() - dropped;
        bool match = kept <= rows.size();
        for (qsizetype i = 0; match && i < kept; ++i)
            match = m_rows[dropped + i].line.id == rows[i].line.id;
        if (match)
            break;
        ++dropped;
    }
    // No old row can stay, or there were none. A list that only lost its last row also ends here:
    // old a, b and new a match at no drop count.
    if (m_rows.isEmpty() || dropped == m_rows.size()) {
        if (m_rows.isEmpty() && rows.isEmpty())
            return;
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // Removing first makes old row i line up with new row i, which the two steps below rely on.
    if (dropped > 0) {
        beginRemoveRows({}, 0, int(dropped - 1));
        m_rows.remove(0, dropped);
        endRemoveRows();
    }
    const qsizetype kept = m_rows.size();
    // The search ended with kept no larger than rows.size(), so rows[i] is in range. A changed row
    // is announced without a role list, which tells views that any role may differ.
    for (qsizetype i = 0; i < kept; ++i) {
        if (m_rows[i] == rows[i])
            continue;
        m_rows[i] = rows[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    if (rows.size() > kept) {
        beginInsertRows({}, int(kept), int(rows.size() - 1));
        m_rows.append(rows.mid(kept));
        endInsertRows();
    }
}

// ---- view model

SubtitleViewModel::SubtitleViewModel(TranscriptStore &store, AppSettings &settings,
                                     SessionController &session, AccountModel *account, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_session(session)
    , m_rows(this)
    , m_banner(session, account,
               {.restart = [this] { m_restart = m_session.start(); },
                .openSoundSettings = [this](AudioSource source) -> std::optional<QString> {
                    // The opener is looked up when the callback runs, so it may be set after
                    // construction.
                    return m_openSoundSettings ? m_openSoundSettings(source) : std::nullopt;
                },
                .openSettings = [this] { Q_EMIT settingsRequested(); }})
{
    // Names, suggestions and aliases can alter a line's tag without touching its text, so they
    // rebuild the rows too.
    for (auto signal : {&TranscriptStore::segmentsChanged, &TranscriptStore::liveChanged,
                        &TranscriptStore::speakerNamesChanged, &TranscriptStore::speakerSuggestionsChanged,
                        &TranscriptStore::speakerAliasesChanged})
        connect(&store, signal, this, &SubtitleViewModel::refreshRows);
    connect(&store, &QAbstractItemModel::modelReset, this, &SubtitleViewModel::refreshRows);
    for (auto signal : {&AppSettings::overlayLineCountChanged, &AppSettings::overlayEarlierCountChanged,
                        &AppSettings::captureMeetingChanged, &AppSettings::captureMicChanged})
        connect(&settings, signal, this, &SubtitleViewModel::refreshRows);

    for (auto signal : {&SessionController::stateChanged, &SessionController::noticeChanged})
        connect(&session, signal, this, &SubtitleViewModel::placeholderTextChanged);
    connect(&settings, &AppSettings::sourceLanguageChanged, this, &SubtitleViewModel::placeholderTextChanged);

    connect(&m_banner, &SessionBannerModel::changed, this, &SubtitleViewModel::bannerChanged);

    connect(&settings, &AppSettings::translationFontSizeChanged, this, &SubtitleViewModel::fontSizeChanged);
    connect(&settings, &AppSettings::keepSubtitlesOnTopChanged, this, &SubtitleViewModel::pinnedChanged);
    connect(&settings, &AppSettings::showOriginalChanged, this, &SubtitleViewModel::showOriginalChanged);
    connect(&settings, &AppSettings::overlayOpacityChanged, this, &SubtitleViewModel::tintOpacityChanged);
    for (auto signal : {&AppSettings::sourceLanguageChanged, &AppSettings::targetLanguageChanged})
        connect(&settings, signal, this, &SubtitleViewModel::languagesChanged);

    // The connections report later changes only, so the rows for the present state are built once
    // here.
    refreshRows();
}

SubtitleViewModel::~SubtitleViewModel() = default;

void SubtitleViewModel::refreshRows()
{
    // Everything is computed afresh from the current state, so it does not matter which signal led
    // here; setRows works out what actually changed.
    const subtitles::LineChoice choice = subtitles::chooseLines(
        m_store.segments(), m_store.live(), m_settings.overlayLineCount(), m_settings.overlayEarlierCount());
    QList<SubtitleRows::Row> rows;
    for (qsizetype i = 0; i < choice.lines.size(); ++i) {
        const DisplayLine &line = choice.lines[i];
        rows.append(
            {line,
             subtitles::speakerLabel(line, m_store, m_settings.captureMeeting(), m_settings.captureMic()),
             i < choice.earlier});
    }
    m_rows.setRows(rows);
}

QString SubtitleViewModel::placeholderText() const
{
    return subtitles::placeholderText(m_session.state(), m_session.notice().has_value(),
                                      m_settings.sourceLanguage(), m_listeningHotKey);
}

double SubtitleViewModel::fontSize() const
{
    return m_settings.translationFontSize();
}

bool SubtitleViewModel::pinned() const
{
    return m_settings.keepSubtitlesOnTop();
}

bool SubtitleViewModel::showOriginal() const
{
    return m_settings.showOriginal();
}

double SubtitleViewModel::tintOpacity() const
{
    return m_settings.overlayOpacity();
}

QString SubtitleViewModel::originalFontFamily() const
{
    return LanguageFont::family(m_settings.sourceLanguage());
}

QString SubtitleViewModel::translationFontFamily() const
{
    return LanguageFont::family(m_settings.targetLanguage());
}

void SubtitleViewModel::setFontSize(double size)
{
    // From 47, one step up asks for 49 and stores 48; a stored 60 steps down to 58 and also
    // becomes 48. Views hear of it through the settings' own signal, so none is emitted here.
    m_settings.setTranslationFontSize(std::clamp(size, kMinFontSize, kMaxFontSize));
}

void SubtitleViewModel::smaller()
{
    setFontSize(fontSize() - kFontStep);
}

void SubtitleViewModel::larger()
{
    setFontSize(fontSize() + kFontStep);
}

void SubtitleViewModel::togglePin()
{
    m_settings.setKeepSubtitlesOnTop(!m_settings.keepSubtitlesOnTop());
}

void SubtitleViewModel::setListeningHotKey(const QString &key)
{
    if (key == m_listeningHotKey)
        return;
    m_listeningHotKey = key;
    // Sent even when the current text names no key, as while listening; the view then just reads
    // the same text again.
    Q_EMIT placeholderTextChanged();
}

void SubtitleViewModel::setSubtitlesHotKey(const QString &key)
{
    if (key == m_subtitlesHotKey)
        return;
    m_subtitlesHotKey = key;
    Q_EMIT subtitlesHotKeyChanged();
}

void SubtitleViewModel::performBannerAction(int index)
{
    m_banner.perform(index);
}

void SubtitleViewModel::dismissBanner()
{
    m_banner.dismiss();
}

} // namespace daloro
