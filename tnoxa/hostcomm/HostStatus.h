#pragma once
// The texts by which host statuses and host library results are reported to
// the clerk, and the message boxes that show them.
#include <QString>

#include <array>
#include <cstddef>

// The text for the status item of a reply header; empty when nothing is to
// be shown (statuses beginning with "0" or "1", and "2R").
QString HostStatusText(const QString& status);

// The text for a result of the host library; its highest bit is ignored
// (so 128 reads as an unknown error). Empty for 0.
QString CommResultText(int result);

// Shows the host status text as an error box with an OK button; nothing for
// a status that shows no text.
void ReportHostStatus(const QString& status);

// Shows the result text with an OK button: result 7 as information, any
// other as an error; nothing for 0.
void ReportCommResult(int result);

// Shows, as information with an OK button, the host message that a
// send-receive left in the exchange buffer: the text from byte 6 up to the
// first zero byte (or the end of the buffer).
void ShowHostMessage(const char* buffer, std::size_t size);
template <std::size_t N> void ShowHostMessage(const std::array<char, N>& buffer) {
    ShowHostMessage(buffer.data(), N);
}
