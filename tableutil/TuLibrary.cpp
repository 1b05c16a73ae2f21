/*
 * Loads the table utility library from the path that tableutil::utilityLibraryPath gives and looks
 * up its entry points by name. A missing library or required entry point ends construction with
 * EDLLLoadError; check turns a non-zero result code into EDBEngineError.
 */
#include "TuLibrary.h"

#include "Tu.h"
#include "TuSession.h"

EDBEngineError::EDBEngineError(TUResult code, const QString& message)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
{
}

TuLibrary::TuLibrary()
{
    m_library.setFileName(tableutil::utilityLibraryPath());
    // Keeps the library mapped after the QLibrary object is destroyed, so the resolved function
    // pointers stay valid.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
    // The && chain stops at the first failure; these nine lookups are the required ones.
    const bool loaded = m_library.load() && resolve(TUInit, "TUInit") && resolve(TUVerifyTable, "TUVerifyTable")
        && resolve(TURebuildTable, "TURebuildTable") && resolve(TUGetCRTblDescCount, "TUGetCRTblDescCount")
        && resolve(TUFillCRTblDesc, "TUFillCRTblDesc") && resolve(TUFillCURProps, "TUFillCURProps")
        && resolve(TUGetExtTblProps, "TUGetExtTblProps") && resolve(TUExit, "TUExit")
        && resolve(TUGetErrorString, "TUGetErrorString");
    if (!loaded)
        throw EDLLLoadError(QStringLiteral("Unable to Load TUTIL32.DLL"));
    // Looked up only after the required check; a missing one stays null and throws nothing.
    resolve(TURegisterCallBack, "TURegisterCallBack");
    resolve(TUGetIndexStatus, "TUGetIndexStatus");
    resolve(TURegenIndex, "TURegenIndex");
    resolve(TUGetRebuildInfo, "TUGetRebuildInfo");
}

void TuLibrary::check(TUResult rc) const
{
    if (rc == TUERR_NONE)
        return;
    // Zeroed and one longer than TU_MAX_MSG; qstrnlen stops at the buffer's end even if the
    // library writes no terminator.
    char buffer[TU_MAX_MSG + 1] = {};
    QString text;
    if (TUGetErrorString(rc, buffer) == TUERR_NONE)
        text = QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof buffer)));
    // Used when the lookup fails or returns empty text, e.g. "Table utility error 5" for code 5.
    if (text.isEmpty())
        text = QStringLiteral("Table utility error %1").arg(rc);
    throw EDBEngineError(rc, text);
}
