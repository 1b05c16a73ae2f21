#pragma once
// Every frame test runs against its own temporary data root and answers the
// message boxes through the scripted responder.
#include <gtest/gtest.h>

#include "CAppl.h"
#include "CFileUtl.h"
#include "CStrres.h"
#include "TN_GLob.h"
#include "cIniFiles.h"
#include "dmuLumMain.h"

#include <MessageBox.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("LUM_COMMON_APPDATA", QFile::encodeName(tmp.path()));
    }

    void TearDown() override
    {
        TLumIniFile::ReleaseIniFile();
        delete LumApp;
        LumApp = nullptr;
        CurrentCompanyId = 0;
        CurrentUserId.clear();
    }

    // The folder of the test program, which is also the program's folder.
    static QString binDir() { return AddTrailingBackslash(QCoreApplication::applicationDirPath()); }
    // A program file named as the real one, in that folder.
    static QString programFile() { return binDir() + QStringLiteral("tnoxa"); }
    QString common() const { return AddTrailingBackslash(tmp.path()); }
    QString dataRoot() const { return common() + QStringLiteral("TNOXA/"); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The process's string-resource library, loaded once.
    static TResHandle resourceLibrary()
    {
        static TResHandle h = LoadResourceLibrary(binDir(), QString::fromLatin1(kResLibFileName));
        return h;
    }

    QTemporaryDir tmp;
    lum::ScriptedMessages msgs;
};

// Installs a handle as ResLib for the length of a scope.
class ResLibScope {
public:
    explicit ResLibScope(TResHandle h) : m_old(ResLib) { ResLib = h; }
    ~ResLibScope() { ResLib = m_old; }

private:
    TResHandle m_old;
};
