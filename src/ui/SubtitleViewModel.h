#pragma once

#include "session/BannerContent.h"
#include "ui/DisplayLine.h"
#include "ui/SessionBannerModel.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace daloro {

class AccountModel;
class AppSettings;
class SessionController;
class TranscriptStore;

// The rows of the subtitle panel: earlier rows (small) first, then current rows, with each line's
// tag resolved. Rows keep their line's id while the line lives, so a live line's row is updated in
// place; lines leaving at the top and arriving at the bottom are removed and inserted as such.
class SubtitleRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the subtitle view model's")
public:
    enum Role {
        LineIdRole = Qt::UserRole + 1,
        TranslationRole,
        OriginalRole,
        NoteRole,
        AlertLabelRole,
        ToUserRole,
        IsLiveRole,
        EarlierRole,
        HasTagRole,
        TagNameRole,
        TagColorRole,
        EarlierTextRole,
    };

    struct Row
    {
        DisplayLine line;
        std::optional<SpeakerTag> tag;
        bool earlier = false;
        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }
    // An earlier row's one styled text: the tag's name in its colour, " · ", and the translation
    // (else the original); the name and the line are escaped.
    [[nodiscard]] static QString earlierText(const Row &row);
    void setRows(const QList<Row> &rows);

private:
    QList<Row> m_rows;
};

// What the subtitle panel shows and does, over the live transcript, the settings and the session:
// its rows, the placeholder, the text size and pin controls, and the session banner with its
// buttons. The panel's QML binds to it; tests drive it without a window.
//
// Main thread. The models outlive it; the account may be absent (no plan known: the out-of-time
// button is "Upgrade").
class SubtitleViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the overlay controller")
    Q_PROPERTY(daloro::SubtitleRows *rows READ rows CONSTANT)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY placeholderTextChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY fontSizeChanged)
    Q_PROPERTY(bool canGrow READ canGrow NOTIFY fontSizeChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
    // The hot key that shows and hides the subtitles ("Ctrl+Alt+S") while the program holds it;
    // empty otherwise.
    Q_PROPERTY(QString subtitlesHotKey READ subtitlesHotKey NOTIFY subtitlesHotKeyChanged)
    Q_PROPERTY(bool showOriginal READ showOriginal NOTIFY showOriginalChanged)
    Q_PROPERTY(double tintOpacity READ tintOpacity NOTIFY tintOpacityChanged)
    Q_PROPERTY(QString originalFontFamily READ originalFontFamily NOTIFY languagesChanged)
    Q_PROPERTY(QString translationFontFamily READ translationFontFamily NOTIFY languagesChanged)
    Q_PROPERTY(bool hasBanner READ hasBanner NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(daloro::SubtitleViewModel::BannerTone bannerTone READ bannerTone NOTIFY bannerChanged)
    Q_PROPERTY(QStringList bannerActions READ bannerActions NOTIFY bannerChanged)
    Q_PROPERTY(bool bannerDismissible READ bannerDismissible NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerNote READ bannerNote NOTIFY bannerChanged)

public:
    // The banner's tone, which picks its symbol and colour; Info without a banner.
    enum class BannerTone { Info, Warning, Problem, Progress };
    Q_ENUM(BannerTone)

    static constexpr double kMinFontSize = 14;
    static constexpr double kMaxFontSize = 48;
    static constexpr double kFontStep = 2;

    SubtitleViewModel(TranscriptStore &store, AppSettings &settings, SessionController &session,
                      AccountModel *account, QObject *parent = nullptr);
    ~SubtitleViewModel() override;

    [[nodiscard]] SubtitleRows *rows() { return &m_rows; }
    [[nodiscard]] QString placeholderText() const;
    [[nodiscard]] double fontSize() const;
    [[nodiscard]] bool canShrink() const { return fontSize() > kMinFontSize; }
    [[nodiscard]] bool canGrow() const { return fontSize() < kMaxFontSize; }
    [[nodiscard]] bool pinned() const;
    [[nodiscard]] const QString &subtitlesHotKey() const { return m_subtitlesHotKey; }
    void setSubtitlesHotKey(const QString &key);
    // The hot key that starts and pauses listening, which the placeholder names while the program
    // holds it; empty otherwise.
    void setListeningHotKey(const QString &key);
    // How the banner's "Open Sound Settings" opens the desktop's sound settings (the program's
    // permissions); none when they opened, else the line the banner says under its text. Without
    // one the button does nothing.
    void setSoundSettingsOpener(std::function<std::optional<QString>(AudioSource)> open)
    {
        m_openSoundSettings = std::move(open);
    }
    [[nodiscard]] QString bannerNote() const { return m_banner.note(); }
    [[nodiscard]] bool showOriginal() const;
    [[nodiscard]] double tintOpacity() const;
    // The faces of the lines' texts (LanguageFont): the meeting language's for the originals and the
    // live text, the target language's for the translations; empty for the view's own face.
    [[nodiscard]] QString originalFontFamily() const;
    [[nodiscard]] QString translationFontFamily() const;

    [[nodiscard]] const std::optional<BannerContent> &banner() const { return m_banner.content(); }
    [[nodiscard]] bool hasBanner() const { return m_banner.shown(); }
    [[nodiscard]] QString bannerText() const { return m_banner.text(); }
    [[nodiscard]] BannerTone bannerTone() const { return BannerTone(int(m_banner.tone())); }
    // The button labels, in order.
    [[nodiscard]] QStringList bannerActions() const { return m_banner.actions(); }
    [[nodiscard]] bool bannerDismissible() const { return m_banner.dismissible(); }

    // The text size steps: 2 px within 14…48; a size from elsewhere outside them is pulled in.
    Q_INVOKABLE void smaller();
    Q_INVOKABLE void larger();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }
    Q_INVOKABLE void openTranscript() { Q_EMIT openTranscriptRequested(); }
    // The banner's buttons.
    Q_INVOKABLE void performBannerAction(int index);
    Q_INVOKABLE void dismissBanner();

Q_SIGNALS:
    void placeholderTextChanged();
    void fontSizeChanged();
    void pinnedChanged();
    void subtitlesHotKeyChanged();
    void showOriginalChanged();
    void tintOpacityChanged();
    void languagesChanged();
    void bannerChanged();
    void closeRequested();
    void openTranscriptRequested();
    // Out to the program: the settings window (its account page).
    void settingsRequested();

private:
    void refreshRows();
    void setFontSize(double size);

    TranscriptStore &m_store;
    AppSettings &m_settings;
    SessionController &m_session;
    SubtitleRows m_rows;
    QString m_subtitlesHotKey;
    QString m_listeningHotKey;
    std::function<std::optional<QString>(AudioSource)> m_openSoundSettings;
    // The banner's "Start Again": the session's start, kept until it ends.
    QCoro::Task<void> m_restart;
    // After the task its restart keeps.
    SessionBannerModel m_banner;
};

} // namespace daloro
