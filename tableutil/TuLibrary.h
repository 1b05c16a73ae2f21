#pragma once
// The table utility library (libtutil32.so), loaded by name at run time with
// its entry points looked up by name.
#include <tutil32.h>

#include <QLibrary>
#include <QString>

#include <stdexcept>

// A failure reported by the table utility library (a non-zero result code);
// the message is the library's text for it.
class EDBEngineError : public std::runtime_error {
public:
    EDBEngineError(TUResult code, const QString& message);
    TUResult code() const { return m_code; }
    QString message() const { return m_message; }

private:
    TUResult m_code;
    QString m_message;
};

class TuLibrary {
public:
    // Throws EDLLLoadError "Unable to Load TUTIL32.DLL" when the library or
    // one of its required entry points is missing. The library stays loaded
    // for the life of the process.
    TuLibrary();
    TuLibrary(const TuLibrary&) = delete;
    TuLibrary& operator=(const TuLibrary&) = delete;

    // Throws EDBEngineError for a non-zero result.
    void check(TUResult rc) const;

    decltype(&::TUInit) TUInit = nullptr;
    decltype(&::TUExit) TUExit = nullptr;
    decltype(&::TUFillCURProps) TUFillCURProps = nullptr;
    decltype(&::TUVerifyTable) TUVerifyTable = nullptr;
    decltype(&::TUGetCRTblDescCount) TUGetCRTblDescCount = nullptr;
    decltype(&::TUFillCRTblDesc) TUFillCRTblDesc = nullptr;
    decltype(&::TURebuildTable) TURebuildTable = nullptr;
    decltype(&::TUGetExtTblProps) TUGetExtTblProps = nullptr;
    decltype(&::TUGetErrorString) TUGetErrorString = nullptr;
    // Present in current versions of the library; null otherwise.
    decltype(&::TURegisterCallBack) TURegisterCallBack = nullptr;
    decltype(&::TUGetIndexStatus) TUGetIndexStatus = nullptr;
    decltype(&::TURegenIndex) TURegenIndex = nullptr;
    decltype(&::TUGetRebuildInfo) TUGetRebuildInfo = nullptr;

private:
    template <typename F> bool resolve(F& fn, const char* name)
    {
        fn = reinterpret_cast<F>(m_library.resolve(name));
        return fn != nullptr;
    }
    QLibrary m_library;
};

// One utility session, closed in all cases.
class TuSessionHandle {
public:
    explicit TuSessionHandle(const TuLibrary& lib) : m_lib(lib) { m_lib.check(m_lib.TUInit(&m_handle)); }
    ~TuSessionHandle() { m_lib.TUExit(m_handle); }
    TuSessionHandle(const TuSessionHandle&) = delete;
    TuSessionHandle& operator=(const TuSessionHandle&) = delete;
    hTUses handle() const { return m_handle; }

private:
    const TuLibrary& m_lib;
    hTUses m_handle = 0;
};
