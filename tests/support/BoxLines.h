#pragma once
// For the programs that tests run as workstations: every message box is
// written to standard output as a line "BOX <text>" (line breaks as blanks)
// and answered with its first button.
#include <MessageBox.h>

#include <QByteArray>

#include <cstdio>
#include <utility>

inline void writeLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline void answerBoxesAsLines() {
    lum::setMessageResponder([](const lum::MsgRequest& box) {
        writeLine("BOX " + box.text.toUtf8().replace('\n', ' ').replace('\r', ' '));
        const std::pair<int, int> answers[] = {{lum::btnOK, lum::mrOk},     {lum::btnYes, lum::mrYes},
                                               {lum::btnNo, lum::mrNo},     {lum::btnCancel, lum::mrCancel},
                                               {lum::btnAll, lum::mrAll}};
        for (const auto& [button, result] : answers)
            if (box.buttons & button)
                return result;
        return int(lum::mrOk);
    });
}
