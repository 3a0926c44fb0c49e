/*
 * Keeps the preview off the network at two points, both judged by PreviewUrlAllowed on the URL's
 * scheme alone. Every request the profile makes passes the interceptor, and every navigation of
 * the page passes acceptNavigationRequest. The view makes its own profile and page, and deletes
 * both itself.
 */
#include "PreviewBrowser.h"

#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

namespace quillon {

bool PreviewUrlAllowed(const QUrl& url)
{
    // The scheme is lower-cased first, so "FILE:" counts as file. A URL with no scheme gives an
    // empty string and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

void LocalOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!PreviewUrlAllowed(info.requestUrl()))
        info.block(true);
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool)
{
    // A link between local files still navigates. A form submission is refused whatever its
    // address.
    return type != NavigationTypeFormSubmitted && PreviewUrlAllowed(url);
}

PreviewBrowser::PreviewBrowser(QWidget* parent) : QWebEngineView(parent), m_profile(new QWebEngineProfile)
{
    setObjectName(QStringLiteral("WebBrowser1"));
    // An off-the-record profile: the preview leaves no cache or cookies behind.
    m_profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(m_profile));
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    auto* page = new PreviewPage(m_profile, this);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    setPage(page);
}

PreviewBrowser::~PreviewBrowser()
{
    delete page();
    delete m_profile;
}

} // namespace quillon
