#include "SyncTransport.h"

#include "AppState.h"
#include "SyncDocuments.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace quillon {

namespace {

QNetworkRequest baseRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Connection", "Keep-Alive");
    // The service speaks HTTP/1.1 and answers a POST directly; a redirect is a failure.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QString charsetOf(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            return QString::fromLatin1(p.mid(8)).remove(QLatin1Char('"')).trimmed();
    }
    return QString();
}

// Waits for the reply in a local event loop, so the window goes on painting, and collects its body
// as it arrives. The read time-out starts again whenever bytes move.
HttpResult await(QNetworkAccessManager& manager, QNetworkReply* reply, int readTimeoutMs)
{
    Q_UNUSED(manager);
    HttpResult result;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QString abortReason;
    const auto abortWith = [&](const QString& why) {
        if (abortReason.isEmpty())
            abortReason = why;
        reply->abort();
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { abortWith(QStringLiteral("Read timed out.")); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&] { timer.start(readTimeoutMs); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        timer.start(readTimeoutMs);
        const qint64 available = reply->bytesAvailable();
        if (result.body.size() + available > ReplyLimit()) {
            abortWith(QStringLiteral("The reply is larger than %1 bytes").arg(ReplyLimit()));
            return;
        }
        if (result.body.isEmpty()) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0 && announced <= ReplyLimit())
                result.body.reserve(qsizetype(announced));
        }
        result.body.append(reply->read(available));
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(readTimeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (abortReason.isEmpty() && reply->bytesAvailable() > 0)
        result.body.append(reply->readAll());

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!abortReason.isEmpty()) {
        result.failure = abortReason;
    } else if (status != 0 && (status < 200 || status > 299)) {
        result.failure = QStringLiteral("HTTP/1.1 %1 %2")
                             .arg(status)
                             .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else if (reply->error() != QNetworkReply::NoError) {
        result.failure = reply->errorString();
    } else {
        result.ok = true;
        result.charset = charsetOf(reply->rawHeader("Content-Type"));
    }
    if (!result.ok)
        result.body.clear();
    reply->deleteLater();
    return result;
}

} // namespace

QByteArray HttpResult::replyBytes() const
{
    if (!ok)
        return ClientErrorReply(failure).toUtf8();
    const QString cs = charset.toLower();
    if (cs.isEmpty() || cs == QLatin1String("utf-8") || cs == QLatin1String("utf8") || cs == QLatin1String("us-ascii"))
        return body;
    // A reply in another character set is decoded by that set; the reader then reads text.
    return replyText().toUtf8();
}

QString HttpResult::replyText() const
{
    if (!ok)
        return ClientErrorReply(failure);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

QString SyncEndpointUrl()
{
    return appState().WebEndpoint;
}

HttpResult PostXml(const QString& url, const QString& body, const QString& contentType, int readTimeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request = baseRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The bodies are ASCII apart from the credentials, which the service reads as UTF-8.
    QNetworkReply* reply = manager.post(request, body.toUtf8());
    return await(manager, reply, readTimeoutMs);
}

HttpResult PostFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                    const QString& path, int readTimeoutMs)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HttpResult r;
        r.failure = QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString());
        return r;
    }
    // Read at once: the documents are small, and a copy taken now cannot change while it is sent.
    const QByteArray content = file.readAll();
    file.close();

    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart user;
    user.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"Username\""));
    user.setBody(username.toUtf8());
    QHttpPart pass;
    pass.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"Password\""));
    pass.setBody(password.toUtf8());
    QHttpPart data;
    QString quotedPath = path;
    quotedPath.replace(QLatin1Char('"'), QStringLiteral("%22"));
    data.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"DataFile\"; filename=\"%1\"").arg(quotedPath));
    data.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    data.setBody(content);
    multi->append(user);
    multi->append(pass);
    multi->append(data);

    QNetworkAccessManager manager;
    QNetworkRequest request = baseRequest(url);
    request.setRawHeader("Content-Encoding", "multipart/form-data");
    QNetworkReply* reply = manager.post(request, multi.get());
    multi->setParent(reply);
    multi.release();
    return await(manager, reply, readTimeoutMs);
}

QString PostXmlRequest(const QString& url, const QString& body, const QString& contentType)
{
    return PostXml(url, body, contentType).replyText();
}

QString PostDataFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                     const QString& path)
{
    return PostFile(url, username, password, contentType, path).replyText();
}

QString FormatByteSize(qint32 count)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (count < 1024)
        return QStringLiteral("%1 bytes").arg(count);
    if (count < 1048576)
        return locale.toString(count / 1024.0, 'f', 1) + QStringLiteral(" kB");
    if (count < 1073741824)
        return locale.toString(count / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(count / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
}

} // namespace quillon
