/*
 * Maps each LumImage value to a PNG file in the Qt resources, in a folder named by the pixel size.
 */
#include "ImageLists.h"

#include <QFile>

namespace {
const char* imageName(LumImage image)
{
    switch (image) {
    case LumImage::Exit: return "exit";
    case LumImage::Help: return "help";
    case LumImage::Inquiry: return "inquiry";
    case LumImage::First: return "first";
    case LumImage::Prior: return "prior";
    case LumImage::Next: return "next";
    case LumImage::Last: return "last";
    case LumImage::New: return "new";
    case LumImage::Delete: return "delete";
    case LumImage::Product: return "product";
    }
    // A value outside the enum gets an empty name, which gives a path that is never found.
    return "";
}
} // namespace

QIcon LumIcon(LumImage image, int size)
{
    const QString path = QStringLiteral(":/icons/%1/%2.png").arg(size).arg(QLatin1String(imageName(image)));
    // Example: Next at size 16 gives ":/icons/16/next.png". A missing file returns a null QIcon.
    if (!QFile::exists(path)) return {};
    return QIcon(path);
}
