#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace quillon {

// The preview shows a page the program wrote itself; nothing in it may reach the network. Only
// local files (and the inline data the engine makes of them) are let through.
bool PreviewUrlAllowed(const QUrl& url);

class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// A page that goes nowhere but to local files, and never sends its form: the questionnaire is only
// looked at here.
class PreviewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

// The browser of the Browse tab: its own profile kept in memory, scripts off, local files only.
class PreviewBrowser : public QWebEngineView
{
    Q_OBJECT
public:
    explicit PreviewBrowser(QWidget* parent);
    // The page has to go before the profile it was made with.
    ~PreviewBrowser() override;

private:
    QWebEngineProfile* m_profile;
};

} // namespace quillon
