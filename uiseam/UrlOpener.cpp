/*
 * Sends addresses to an installed opener, else to QDesktopServices; openWebPage adds an
 * Information box holding the address when opening fails. RecordedUrls installs an opener that
 * appends each address and reports success, then reinstates the previous one.
 */
#include "UrlOpener.h"

#include "MessageBox.h"

#include <QDesktopServices>

namespace lum {
namespace {
UrlOpener& opener()
{
    static UrlOpener o;
    return o;
}
} // namespace

bool openUrl(const QUrl& url)
{
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

QString NoBrowserText(const QUrl& url)
{
    return QStringLiteral("No web browser could open the page. Its address is:\n\n") +
           url.toDisplayString() + QStringLiteral("\n\nCopy the address into a web browser.");
}

bool openWebPage(const QUrl& url)
{
    if (openUrl(url)) return true;
    // The box's own result is ignored; the false return carries the failure.
    showMessage(MsgType::Information, NoBrowserText(url));
    return false;
}

UrlOpener setUrlOpener(UrlOpener o)
{
    UrlOpener old = std::move(opener());
    opener() = std::move(o);
    return old;
}

RecordedUrls::RecordedUrls()
    : m_previous(setUrlOpener([this](const QUrl& url) {
          m_urls.append(url);
          return true;
      }))
{
}

RecordedUrls::~RecordedUrls() { setUrlOpener(std::move(m_previous)); }

} // namespace lum
