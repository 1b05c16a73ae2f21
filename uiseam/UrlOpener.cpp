#include "UrlOpener.h"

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
