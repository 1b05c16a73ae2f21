#pragma once
// A table folder and a work folder with scripted message boxes and file
// dialogs, and a way to act on a modal window once it is up.
#include "TuFixture.h"

#include <FileDialog.h>
#include <MessageBox.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>

class LumtuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        tableDir = root.path() + QStringLiteral("/TABLES/");
        workDir = root.path() + QStringLiteral("/WORK/");
        QDir().mkpath(tableDir);
        QDir().mkpath(workDir);
        previousChooser = lum::setFileDialogResponder([this](const lum::FileDialogRequest& r) {
            dialogs.push_back(r);
            if (chosenFiles.empty())
                return QString();
            const QString f = chosenFiles.front();
            chosenFiles.pop_front();
            return f;
        });
    }
    void TearDown() override { lum::setFileDialogResponder(previousChooser); }

    // Acts on the next modal window of class W once it is showing.
    template <typename W> void whenModal(std::function<void(W*)> act)
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                act(w);
            }
        });
        timer->start();
    }

    QTemporaryDir root;
    QString tableDir;
    QString workDir;
    std::deque<QString> chosenFiles; // answers of the file dialog; none: cancelled
    std::vector<lum::FileDialogRequest> dialogs;
    lum::ScriptedMessages boxes;
    lum::FileDialogResponder previousChooser;
};
