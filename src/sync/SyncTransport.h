#pragma once

#include <QByteArray>
#include <QString>

namespace quillon {

// The answer of one POST: the reply body on success, else the failure's message. A failure never
// raises; `replyBytes()` turns it into the error reply document.
struct HttpResult
{
    bool ok = false;
    QByteArray body;
    QString charset; // as the reply declares it; empty when it does not
    QString failure;

    // The reply as the reader takes it: the body, or the client's error reply.
    QByteArray replyBytes() const;
    QString replyText() const;
};

// Time the reply of a POST may stay silent before the request fails.
constexpr int kReadTimeoutMs = 5000;

// The sync endpoint of the settings.
QString SyncEndpointUrl();

// POST of a text body. The window keeps painting while the request waits.
HttpResult PostXml(const QString& url, const QString& body, const QString& contentType,
                   int readTimeoutMs = kReadTimeoutMs);
// POST of a local file as a form upload with the credentials as form fields.
HttpResult PostFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                    const QString& path, int readTimeoutMs = kReadTimeoutMs);

// The same as reply texts: the reply body, or the error reply document.
QString PostXmlRequest(const QString& url, const QString& body, const QString& contentType);
QString PostDataFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                     const QString& path);

// "512 bytes", "1.5 kB", "2.0 MB", "1.0 GB" with the locale's decimal separator.
QString FormatByteSize(qint32 count);

} // namespace quillon
