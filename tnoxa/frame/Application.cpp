/*
 * Routes errors thrown while an event is delivered to one place: notify catches them and hands
 * them to HandleException, which calls the static OnException handler when one is installed and
 * otherwise shows an error box with the exception's text.
 */
#include "Application.h"

#include <MessageBox.h>

TApplication::ExceptionHandler TApplication::OnException;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// The handler is cleared with the application object, so a later HandleException falls back to the
// error box.
TApplication::~TApplication() { OnException = nullptr; }

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(std::current_exception());
    }
    // An event whose handler threw counts as not handled.
    return false;
}

void TApplication::HandleException(std::exception_ptr error)
{
    if (OnException) {
        OnException(error);
        return;
    }
    QString text = QStringLiteral("Unhandled exception.");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    lum::showMessage(lum::MsgType::Error, text);
}
