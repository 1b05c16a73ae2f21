/*
 * Shows a status window for each operation of this component's own kind and removes it when the
 * operation ends; both steps run on the window thread. Progress reaches the window through post.
 * The window is held through a QPointer, so deleting it anywhere leaves the pointer null.
 */
#include "StatusDlg.h"

#include "TuWorker.h"

#include <QThread>

TStatusDlg::TStatusDlg(TUOperation operation, QObject* parent) : QObject(parent), m_operation(operation) {}

TStatusDlg::~TStatusDlg()
{
    delete m_form;
}

void TStatusDlg::operationStarted(TTUtility& utility, TUOperation operation)
{
    if (operation != m_operation)
        return;
    starting();
    TTUtility* tu = &utility;
    // Any earlier window is deleted first, so only one shows at a time; the window's Abort calls
    // the utility, not this component.
    tableutil::onWindowThread([this, tu] {
        delete m_form;
        m_form = makeWindow([tu] { tu->Abort(); });
        m_form->setWindowModality(Qt::ApplicationModal);
        m_form->show();
        m_form->repaint();
    });
}

void TStatusDlg::post(std::function<void(QDialog*)> show)
{
    const bool direct = QThread::currentThread() == thread();
    // The QPointer is copied now, so a window already closed or hidden by the time the posted call
    // runs is skipped.
    tableutil::postToWindowThread([form = m_form, show = std::move(show), direct] {
        if (!form || !form->isVisible())
            return;
        show(form);
        if (direct)
            form->repaint();
    });
}

void TStatusDlg::operationFinished(TTUtility&, TUOperation operation)
{
    if (operation != m_operation)
        return;
    tableutil::onWindowThread([this] {
        if (m_form) {
            m_form->hide();
            delete m_form;
        }
    });
}
