/*
 * Turns host reply statuses and host library results into texts for the clerk and shows them in
 * message boxes. The Text functions only map a value to its text, where empty means nothing to
 * show. The Report functions call them and open a box only for a nonempty text, so a caller may
 * pass every status or result through them.
 */
#include "HostStatus.h"

#include "MessageBox.h"

#include <cstring>

QString HostStatusText(const QString& status) {
    if (status.isEmpty())
        return QStringLiteral("An unknown transmission error occurred. - No status.");
    // "2R" is tested before the switch, where its leading '2' would otherwise pick the '2' text.
    if (status == QLatin1String("2R"))
        return {};
    switch (status.at(0).unicode()) {
    case '0':
    case '1':
        return {};
    case '2':
        return QStringLiteral("The DMV is not available at this time.");
    case '3':
        return QStringLiteral("VINA reject.");
    case '6':
        return QStringLiteral("Record is not ready, please try again later.");
    case '9':
        return QStringLiteral("Data overflow.");
    case 'A':
        return QStringLiteral("The DMV is closed and not available at this time.");
    default:
        return QStringLiteral("An unknown transmission error occurred.");
    }
}

QString CommResultText(int result) {
    if (result == 0)
        return {};
    // Only the low seven bits choose the text, so 131 reads as 3. 128 masks to 0 and falls to the
    // default, because the zero test above saw the unmasked value.
    switch (result & 0x7F) {
    case 3:
        return QStringLiteral("User aborted communications.");
    case 4:
        return QStringLiteral("Communications failure.");
    case 5:
        return QStringLiteral("Transmit error has occurred.");
    case 6:
        return QStringLiteral("Receive error has occurred.");
    case 7:
        return QStringLiteral("Password updated successfully.");
    default:
        return QStringLiteral("An unknown communications error occurred.");
    }
}

void ReportHostStatus(const QString& status) {
    const QString text = HostStatusText(status);
    if (!text.isEmpty())
        lum::showMessage(lum::MsgType::Error, text, lum::btnOK);
}

void ReportCommResult(int result) {
    const QString text = CommResultText(result);
    if (text.isEmpty())
        return;
    lum::showMessage((result & 0x7F) == 7 ? lum::MsgType::Information : lum::MsgType::Error, text,
                     lum::btnOK);
}

void ShowHostMessage(const char* buffer, std::size_t size) {
    constexpr std::size_t kStart = 6;
    QString text;
    // With no buffer, or with no byte past the sixth, the box still opens with an empty text.
    // Otherwise the text stops at the first zero byte: size 10 with bytes 6 to 9 being 'A', 'B',
    // 0, 'C' shows "AB".
    if (buffer && size > kStart) {
        const char* from = buffer + kStart;
        const void* end = std::memchr(from, 0, size - kStart);
        const std::size_t n = end ? std::size_t(static_cast<const char*>(end) - from) : size - kStart;
        text = QString::fromLatin1(from, qsizetype(n));
    }
    lum::showMessage(lum::MsgType::Information, text, lum::btnOK);
}
