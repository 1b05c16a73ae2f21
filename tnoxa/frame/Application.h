#pragma once
// The program's application object. An error that no window handles ends
// in the installed handler instead of ending the program.
#include <QApplication>

#include <exception>
#include <functional>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Delivers the event; an error thrown by a window's handler goes to
    // OnException (when none is installed: an error box with its text).
    bool notify(QObject* receiver, QEvent* event) override;

    using ExceptionHandler = std::function<void(std::exception_ptr)>;
    static ExceptionHandler OnException;

    // Runs a handler: the installed one, else the plain error box.
    static void HandleException(std::exception_ptr error);
};
