#pragma once

#include <QByteArray>
#include <QString>

class QObject;
#include <functional>

namespace quillon {

// The answer of one POST: the reply body on success, else the failure's message. A failure never
// raises; `replyBytes()` turns it into the error reply document.
struct HttpResult
{
    bool ok = false;
    QByteArray body;      // decoded: a compressed reply is unpacked as it arrives
    QString charset;      // as the reply declares it; empty when it does not
    QString failure;      // in the program's language
    bool aborted = false; // AbortPendingRequests() ended the request

    // The reply as the reader takes it: the body, or the client's error reply.
    QByteArray replyBytes() const;
    QString replyText() const;
};

// Time the reply of a POST may stay silent before the request fails. It starts again whenever
// bytes move, so a long reply that keeps arriving never runs out of time.
constexpr int kReadTimeoutMs = 5000;

// Told of the reply's bytes as they come off the network (before they are unpacked): the count so
// far and the announced length, or -1 when the reply does not announce one.
using ReceiveProgress = std::function<void(qint64 received, qint64 total)>;

// The sync endpoint of the settings.
QString SyncEndpointUrl();

// POST of a text body. The window keeps painting while the request waits.
HttpResult PostXml(const QString& url, const QString& body, const QString& contentType,
                   int readTimeoutMs = kReadTimeoutMs, const ReceiveProgress& progress = {});
// POST of a local file as a form upload with the credentials as form fields.
HttpResult PostFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                    const QString& path, int readTimeoutMs = kReadTimeoutMs, const ReceiveProgress& progress = {});

// Ends every POST now waiting on this thread (from a handler that runs during the wait): each
// returns a failure "Stopped by the user." with `aborted` set. Requests started later are not
// affected, but AbortRequested() says from now on that it happened.
void AbortPendingRequests();
// True once AbortPendingRequests() was called on this thread since the last ClearAbortRequest():
// a sequence of requests checks it between them, and clears it when a new exchange starts.
bool AbortRequested();
void ClearAbortRequest();

// While a request waits, the user's input reaches only this object (the window's Deactivate
// button) and what lies inside it, so the exchange can be stopped and nothing else can start in
// the middle of it. Without one no input is taken during the wait. Null takes it away.
void SetAbortControl(QObject* control);

// The same as reply texts: the reply body, or the error reply document.
QString PostXmlRequest(const QString& url, const QString& body, const QString& contentType);
QString PostDataFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                     const QString& path);

// "512 bytes", "1.5 kB", "2.0 MB", "1.0 GB" with the locale's decimal separator.
QString FormatByteSize(qint32 count);

} // namespace quillon
