#pragma once
// Web addresses are opened through here (the desktop's browser in normal
// runs), so that tests can see which address a window opened.
#include <QUrl>
#include <functional>

namespace lum {

// Opens the address; returns whether the desktop (or the responder) took it.
bool openUrl(const QUrl& url);

// Opens a web page for the person at the screen. When no web browser takes
// it, a message box says so and shows the address, which can be selected
// and copied from there. Returns whether a browser took it.
bool openWebPage(const QUrl& url);
// The text of that message for an address.
QString NoBrowserText(const QUrl& url);

using UrlOpener = std::function<bool(const QUrl&)>;
// Installs an opener for every following call; an empty one restores the
// desktop's. Returns the previous opener.
UrlOpener setUrlOpener(UrlOpener opener);

// An opener for tests: records every address, restored when it goes out of
// scope.
class RecordedUrls {
public:
    RecordedUrls();
    ~RecordedUrls();
    RecordedUrls(const RecordedUrls&) = delete;
    RecordedUrls& operator=(const RecordedUrls&) = delete;
    const QList<QUrl>& urls() const { return m_urls; }

private:
    QList<QUrl> m_urls;
    UrlOpener m_previous;
};

} // namespace lum
