#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace daloro {

class SubtitlesControl;

// Keeps the program's own question windows (the quit and sign-out questions) above its floating
// subtitle panel, which stays above other windows and may stand where a question opens. A question
// shown while the panel shows is made transient for the panel: the window manager then keeps it in
// the panel's layer and above the panel, also when the panel is raised later (a click on it). The
// manager reads that link as a window maps, so a question already up when the panel comes up is
// mapped again over it.
//
// Main thread. The subtitles outlive it.
class QuestionStacking final : public QObject
{
    Q_OBJECT

public:
    explicit QuestionStacking(SubtitlesControl &subtitles, QObject *parent = nullptr);

    // Keeps `question` above the panel from its next show on; call it before the window is shown.
    void keepAbove(QQuickWindow &question);

private:
    void panelShown();
    [[nodiscard]] QWindow *shownPanel() const;

    SubtitlesControl &m_subtitles;
    QList<QPointer<QQuickWindow>> m_questions;
};

} // namespace daloro
