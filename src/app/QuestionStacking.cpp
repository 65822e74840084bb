#include "app/QuestionStacking.h"

#include "app/SubtitlesControl.h"
#include "app/WindowPresentation.h"

namespace daloro {

QuestionStacking::QuestionStacking(SubtitlesControl &subtitles, QObject *parent)
    : QObject(parent)
    , m_subtitles(subtitles)
{
    connect(&m_subtitles, &SubtitlesControl::isVisibleChanged, this, &QuestionStacking::panelShown);
}

QWindow *QuestionStacking::shownPanel() const
{
    QWindow *panel = m_subtitles.panelWindow();
    return panel && panel->isVisible() ? panel : nullptr;
}

void QuestionStacking::keepAbove(QQuickWindow &question)
{
    m_questions.removeAll(nullptr);
    if (!m_questions.contains(&question))
        m_questions.append(&question);
    // A shown question is mapped already: panelShown() links it when the panel comes.
    if (!question.isVisible())
        question.setTransientParent(shownPanel());
}

void QuestionStacking::panelShown()
{
    QWindow *panel = shownPanel();
    if (!panel)
        return;
    m_questions.removeAll(nullptr);
    for (const QPointer<QQuickWindow> &question : std::as_const(m_questions)) {
        if (!question->isVisible() || question->transientParent() == panel)
            continue;
        // Mapped again with the link; it keeps the keyboard when it had it (and a modal question
        // takes it back in any case).
        const bool active = question->isActive();
        question->setTransientParent(panel);
        question->hide();
        if (active)
            present(*question);
        else
            showQuietly(*question);
    }
}

} // namespace daloro
