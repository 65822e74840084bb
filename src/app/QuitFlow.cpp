#include "app/QuitFlow.h"

#include "app/AppModel.h"
#include "core/Log.h"

#include <QMessageBox>
#include <QPushButton>

namespace daloro {

QuitFlow::QuitFlow(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{}

QuitFlow::~QuitFlow()
{
    delete m_question;
}

void QuitFlow::request()
{
    if (m_quitting)
        return;
    if (!m_model.quitNeedsConfirmation()) {
        now();
        return;
    }
    if (m_question) {
        m_question->raise();
        m_question->activateWindow();
        return;
    }
    auto *box =
        new QMessageBox(QMessageBox::NoIcon, tr("Stop listening and quit?"), tr("Stop listening and quit?"));
    box->setInformativeText(tr("The transcript is saved in Meeting History."));
    box->setTextFormat(Qt::PlainText);
    //: Button: quit the app
    QPushButton *quit = box->addButton(tr("Quit"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(quit);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_question = box;
    connect(box, &QMessageBox::finished, this, [this, box, quit] {
        // The session may have stopped meanwhile: quitting still goes through the model's path.
        if (box->clickedButton() == quit)
            now();
    });
    box->open();
}

void QuitFlow::now()
{
    if (std::exchange(m_quitting, true))
        return;
    if (m_question)
        m_question->close();
    qCInfo(Log::session) << "quitting";
    m_run = run();
}

QCoro::Task<void> QuitFlow::run()
{
    QPointer<QuitFlow> self(this);
    auto preparing = m_model.prepareToQuit();
    co_await std::move(preparing);
    if (self)
        Q_EMIT self->finished();
}

} // namespace daloro
