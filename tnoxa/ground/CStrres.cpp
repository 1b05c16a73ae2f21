/*
 * Loads the string-resource library into a heap TResModule and reads texts through its entry point
 * into a buffer of the caller's capacity. ResString reads through ResLib, so until a handle is
 * stored there every read shows the not-initialized box.
 */
#include "CStrres.h"

#include "CMsgDlg.h"

#include <QByteArray>
#include <QLibrary>

TResHandle ResLib = nullptr;

TResHandle LoadResourceLibrary(const QString& folder, const QString& fileName)
{
    const QString path = folder + fileName;
    auto* lib = new QLibrary(path);
    TResLoadStringFn fn = nullptr;
    if (lib->load()) fn = reinterpret_cast<TResLoadStringFn>(lib->resolve(kResLoadStringEntry));
    // A failed load and a missing entry point both end here. The library is unloaded and freed, so
    // no handle survives the failure.
    if (!fn) {
        if (lib->isLoaded()) lib->unload();
        delete lib;
        MsgOk(QStringLiteral("Unable to load ") + path, lum::MsgType::Error, 0);
        return nullptr;
    }
    // Kept for the life of the process; the library is never unloaded.
    return new TResModule{lib, fn};
}

int LoadResStr(TResHandle handle, int id, QString& text, int capacity)
{
    text.clear();
    if (!handle || !handle->loadString) {
        lum::showMessage(lum::MsgType::Plain, QStringLiteral("String resource table not initialized."));
        return 0;
    }
    // A capacity of 0 or 1 leaves no room for text beside the NUL, so the call gives 0 without a
    // box.
    if (capacity <= 1) return 0;
    QByteArray buffer(capacity, '\0');
    const int n = handle->loadString(static_cast<unsigned>(id), buffer.data(), capacity);
    if (n <= 0) {
        lum::showMessage(lum::MsgType::Plain, QStringLiteral("String resource %1 not found.").arg(id));
        return 0;
    }
    // Example: with capacity 10 and a reported count of 12, only 9 bytes are decoded. The count
    // returned is in QString units, which is fewer than the byte count for multibyte UTF-8.
    text = QString::fromUtf8(buffer.constData(), qMin(n, capacity - 1));
    return static_cast<int>(text.size());
}

QString ResString(int id, int capacity)
{
    QString text;
    LoadResStr(ResLib, id, text, capacity);
    return text;
}
