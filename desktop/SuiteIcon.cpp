/*
 * Collects the program icon from resource images in seven sizes and sets it, with a desktop entry
 * name, on the running application.
 */
#include "SuiteIcon.h"

#include <QGuiApplication>

namespace lum {

QIcon SuiteIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/lum/icon/%1.png").arg(size), QSize(size, size));
    return icon;
}

void UseSuiteIcon(const QString& desktopEntry)
{
    QGuiApplication::setWindowIcon(SuiteIcon());
    QGuiApplication::setDesktopFileName(desktopEntry);
}

} // namespace lum
