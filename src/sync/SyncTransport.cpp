#include "SyncTransport.h"

#include "AppState.h"
#include "SyncDocuments.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>
#include <zlib.h>

namespace quillon {

namespace {

// Pieces in which a compressed reply is read off the network and unpacked.
constexpr qsizetype kPieceBytes = 64 * 1024;
// What Qt's network thread may read ahead of this one.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

QNetworkRequest baseRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Connection", "Keep-Alive");
    // Only what unpacks cheaply as it streams: a service that may choose a slow encoder (Brotli at
    // its highest level) would otherwise keep the first byte back past the read time-out. Naming
    // the encodings ourselves also keeps Qt from unpacking, so the size limit sees every byte.
    request.setRawHeader("Accept-Encoding", "gzip, deflate, identity");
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

// ---- failure texts: Qt's own are in English only

QString stoppedByUserText()
{
    return tr2(QStringLiteral("Interrompido pelo usuário."), QStringLiteral("Stopped by the user."));
}

QString readTimedOutText()
{
    return tr2(QStringLiteral("Tempo de leitura esgotado."), QStringLiteral("Read timed out."));
}

QString tooLargeText(qint64 limit)
{
    return tr2(QStringLiteral("A resposta é maior que %1 bytes."), QStringLiteral("The reply is larger than %1 bytes."))
        .arg(limit);
}

QString announcedTooLargeText(qint64 announced, qint64 limit)
{
    return tr2(QStringLiteral("A resposta anuncia %1 bytes, mais que o limite de %2 bytes."),
               QStringLiteral("The reply announces %1 bytes, more than the limit of %2 bytes."))
        .arg(announced)
        .arg(limit);
}

QString unpackedTooLargeText(qint64 limit)
{
    return tr2(QStringLiteral("A resposta descompactada é maior que %1 bytes."),
               QStringLiteral("The unpacked reply is larger than %1 bytes."))
        .arg(limit);
}

QString damagedText()
{
    return tr2(QStringLiteral("Os dados compactados da resposta estão danificados."),
               QStringLiteral("The reply's compressed data is damaged."));
}

QString unsupportedEncodingText(const QByteArray& encoding)
{
    return tr2(QStringLiteral("A resposta usa a codificação \"%1\", que este programa não lê."),
               QStringLiteral("The reply uses the encoding \"%1\", which this program does not read."))
        .arg(QString::fromLatin1(encoding));
}

QString statusLine(const QNetworkReply* reply)
{
    return QStringLiteral("HTTP/1.1 %1 %2")
        .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

QString certificateProblem(const QList<QSslError>& errors)
{
    for (const QSslError& e : errors) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            return tr2(QStringLiteral("autoassinado"), QStringLiteral("self-signed"));
        case QSslError::CertificateExpired:
            return tr2(QStringLiteral("expirado"), QStringLiteral("expired"));
        case QSslError::CertificateNotYetValid:
            return tr2(QStringLiteral("ainda não válido"), QStringLiteral("not yet valid"));
        case QSslError::HostNameMismatch:
            return tr2(QStringLiteral("emitido para outro nome"), QStringLiteral("issued for another name"));
        case QSslError::CertificateRevoked:
            return tr2(QStringLiteral("revogado"), QStringLiteral("revoked"));
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
            return tr2(QStringLiteral("emissor desconhecido"), QStringLiteral("unknown issuer"));
        default:
            break;
        }
    }
    return errors.isEmpty() ? QString() : tr2(QStringLiteral("não verificado"), QStringLiteral("not verified"));
}

QString networkFailureText(const QNetworkReply* reply, const QList<QSslError>& sslErrors)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return tr2(QStringLiteral("Conexão recusada."), QStringLiteral("Connection refused."));
    case QNetworkReply::HostNotFoundError:
        return tr2(QStringLiteral("Servidor %1 não encontrado."), QStringLiteral("Host %1 not found."))
            .arg(reply->url().host());
    case QNetworkReply::RemoteHostClosedError:
        return tr2(QStringLiteral("O servidor fechou a conexão."), QStringLiteral("The server closed the connection."));
    case QNetworkReply::TimeoutError:
        return tr2(QStringLiteral("A conexão excedeu o tempo limite."), QStringLiteral("The connection timed out."));
    case QNetworkReply::OperationCanceledError:
        return tr2(QStringLiteral("Operação cancelada."), QStringLiteral("Operation canceled."));
    case QNetworkReply::SslHandshakeFailedError: {
        const QString problem = certificateProblem(sslErrors);
        if (problem.isEmpty())
            return tr2(QStringLiteral("Falha na conexão segura com o servidor."),
                       QStringLiteral("The secure connection with the server failed."));
        return tr2(QStringLiteral("Falha na conexão segura: o certificado do servidor não é confiável (%1)."),
                   QStringLiteral("The secure connection failed: the server's certificate is not trusted (%1)."))
            .arg(problem);
    }
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return tr2(QStringLiteral("A rede não está acessível."), QStringLiteral("The network is not reachable."));
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return tr2(QStringLiteral("Falha no proxy."), QStringLiteral("The proxy failed."));
    case QNetworkReply::ProtocolUnknownError:
        return tr2(QStringLiteral("Protocolo não suportado: %1."), QStringLiteral("Unsupported protocol: %1."))
            .arg(reply->url().scheme());
    case QNetworkReply::ProtocolFailure:
        return tr2(QStringLiteral("A resposta do servidor não é HTTP válido."),
                   QStringLiteral("The server's reply is not valid HTTP."));
    default:
        // Errors this client does not expect keep Qt's detail inside a sentence of the language.
        return tr2(QStringLiteral("Falha na comunicação com o servidor (%1)."),
                   QStringLiteral("Communication with the server failed (%1)."))
            .arg(reply->errorString());
    }
}

// ---- unpacking

// Unpacks a gzip or deflate body as its pieces arrive, straight onto the end of the body.
class Inflater
{
public:
    enum class Format
    {
        Gzip,
        Deflate
    };
    enum class Status
    {
        Ok,
        TooLarge,
        Damaged
    };

    explicit Inflater(Format format) : m_format(format) {}
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // `size` stays below 4 GB (the reads are in pieces); `out` never grows past `limit` + 1.
    Status feed(const char* data, qsizetype size, QByteArray& out, qint64 limit)
    {
        m_fed = m_fed || size > 0;
        if (m_ready)
            return inflateInto(data, size, out, limit);
        if (m_format == Format::Gzip)
            return begin(16 + MAX_WBITS) ? inflateInto(data, size, out, limit) : Status::Damaged;
        // "deflate" is meant to be a zlib stream, yet some servers send the bare deflate data; the
        // first two bytes tell them apart (a zlib header is a multiple of 31 naming method 8).
        m_head.append(data, size);
        if (m_head.size() < 2)
            return Status::Ok;
        const uint b0 = uchar(m_head.at(0));
        const uint b1 = uchar(m_head.at(1));
        const bool wrapped = (b0 & 0x0f) == Z_DEFLATED && (b0 >> 4) <= 7 && (b0 * 256 + b1) % 31 == 0;
        if (!begin(wrapped ? MAX_WBITS : -MAX_WBITS))
            return Status::Damaged;
        const QByteArray head = std::exchange(m_head, QByteArray());
        return inflateInto(head.constData(), head.size(), out, limit);
    }

    // True once the compressed data has ended (an empty body counts as ended).
    bool complete() const { return m_ended || !m_fed; }

private:
    bool begin(int windowBits)
    {
        m_ready = inflateInit2(&m_stream, windowBits) == Z_OK;
        return m_ready;
    }

    Status inflateInto(const char* data, qsizetype size, QByteArray& out, qint64 limit)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = uInt(size);
        bool outputFull = false;
        for (;;) {
            if (m_ended) {
                if (m_stream.avail_in == 0)
                    return Status::Ok;
                // gzip members may follow one another; bytes after a deflate stream mean nothing
                if (m_format != Format::Gzip) {
                    m_stream.avail_in = 0;
                    return Status::Ok;
                }
                if (inflateReset(&m_stream) != Z_OK)
                    return Status::Damaged;
                m_ended = false;
            }
            // inflate may hold output back when the room ran out, even with no input left
            if (m_stream.avail_in == 0 && !outputFull)
                return Status::Ok;
            const qsizetype before = out.size();
            const qsizetype room = qsizetype(std::min<qint64>(kPieceBytes, limit - before + 1));
            out.resize(before + room);
            m_stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            m_stream.avail_out = uInt(room);
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            out.resize(before + room - qsizetype(m_stream.avail_out));
            outputFull = m_stream.avail_out == 0;
            if (out.size() > limit)
                return Status::TooLarge;
            if (rc == Z_STREAM_END)
                m_ended = true;
            else if (rc == Z_BUF_ERROR && m_stream.avail_in == 0)
                return Status::Ok;
            else if (rc != Z_OK)
                return Status::Damaged;
        }
    }

    Format m_format;
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
    bool m_fed = false;
    QByteArray m_head; // the first bytes of a deflate body, until its kind shows
};

// ---- one request's wait

class Exchange;
// The requests waiting on this thread, innermost last, for AbortPendingRequests().
thread_local std::vector<Exchange*> t_waiting;
thread_local bool t_abortRequested = false;
QPointer<QObject> g_abortControl;

// Lets the user's input through to the abort control only, for the length of a wait.
class InputOnlyFor : public QObject
{
public:
    explicit InputOnlyFor(QObject* control) : m_control(control)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputOnlyFor() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
        case QEvent::Close:
            break;
        default:
            return false;
        }
        // A window hands the event on to the widget under the pointer or with the focus, which
        // is where it is judged.
        if (receiver->isWindowType())
            return false;
        for (QObject* o = receiver; o; o = o->parent())
            if (o == m_control)
                return false;
        if (event->type() == QEvent::Close)
            event->ignore();
        return true;
    }

private:
    QPointer<QObject> m_control;
};

// Waits for the reply in a local event loop, so the window goes on painting, and takes its body as
// it arrives. The read time-out starts again whenever bytes move.
class Exchange
{
public:
    Exchange(QNetworkReply* reply, int readTimeoutMs, const ReceiveProgress& progress)
        : m_reply(reply), m_timeoutMs(readTimeoutMs), m_progress(progress)
    {
    }

    HttpResult run()
    {
        // Without a bound, Qt's network thread reads on while this thread is busy (painting, an
        // import) and the reply piles up between the two; this keeps that to a megabyte.
        m_reply->setReadBufferSize(kReadBufferBytes);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_loop, [this] { fail(readTimedOutText()); });
        QObject::connect(m_reply, &QNetworkReply::uploadProgress, &m_loop, [this] {
            if (m_failure.isEmpty())
                m_timer.start(m_timeoutMs);
        });
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, &m_loop, [this] {
            if (!m_headersSeen && m_failure.isEmpty())
                headersArrived();
        });
        QObject::connect(m_reply, &QNetworkReply::readyRead, &m_loop, [this] { take(); });
        QObject::connect(m_reply, &QNetworkReply::sslErrors, &m_loop,
                         [this](const QList<QSslError>& errors) { m_sslErrors = errors; });
        QObject::connect(m_reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
        m_timer.start(m_timeoutMs);
        t_waiting.push_back(this);
        if (!m_reply->isFinished()) {
            if (g_abortControl && QCoreApplication::instance()) {
                InputOnlyFor filter(g_abortControl);
                m_loop.exec();
            } else {
                m_loop.exec(QEventLoop::ExcludeUserInputEvents);
            }
        }
        t_waiting.erase(std::find(t_waiting.begin(), t_waiting.end(), this));
        m_timer.stop();
        if (m_failure.isEmpty() && m_reply->error() == QNetworkReply::NoError)
            take();

        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!m_failure.isEmpty())
            m_result.failure = m_failure;
        else if (status != 0 && (status < 200 || status > 299))
            m_result.failure = statusLine(m_reply);
        else if (m_reply->error() != QNetworkReply::NoError)
            m_result.failure = networkFailureText(m_reply, m_sslErrors);
        else if (m_inflater && !m_inflater->complete())
            m_result.failure = damagedText();
        else
            m_result.ok = true;
        if (m_result.ok)
            m_result.charset = charsetOf(m_reply->rawHeader("Content-Type"));
        else
            m_result.body = QByteArray();
        m_reply->deleteLater();
        return std::move(m_result);
    }

    void stopByUser() { fail(stoppedByUserText(), true); }

private:
    // The first failure is the one reported; aborting ends the wait.
    void fail(const QString& why, bool byUser = false)
    {
        if (m_failure.isEmpty()) {
            m_failure = why;
            m_result.aborted = byUser;
        }
        m_timer.stop();
        if (!m_reply->isFinished())
            m_reply->abort();
    }

    // Decides from the headers whether the body is read at all and how; false when it is not.
    bool headersArrived()
    {
        m_headersSeen = true;
        m_timer.start(m_timeoutMs);
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 0 && (status < 200 || status > 299)) {
            // The status line is the whole failure: the page that explains it is passed over, not
            // kept. Aborting here instead would make Qt report a second error for the same reply.
            m_discard = true;
            return true;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_announced = length.isValid() ? length.toLongLong() : -1;
        const qint64 limit = ReplyLimit();
        if (m_announced > limit) {
            fail(announcedTooLargeText(m_announced, limit));
            return false;
        }
        QList<QByteArray> encodings;
        for (const QByteArray& e : m_reply->rawHeader("Content-Encoding").split(',')) {
            const QByteArray name = e.trimmed().toLower();
            if (!name.isEmpty() && name != "identity")
                encodings << name;
        }
        if (encodings.isEmpty()) {
            // the body is read into place; the announced size is at most the limit here
            if (m_announced > 0)
                m_result.body.reserve(qsizetype(m_announced));
            return true;
        }
        const QByteArray encoding = encodings.join(", ");
        if (encoding == "gzip" || encoding == "x-gzip") {
            m_inflater = std::make_unique<Inflater>(Inflater::Format::Gzip);
        } else if (encoding == "deflate") {
            m_inflater = std::make_unique<Inflater>(Inflater::Format::Deflate);
        } else {
            fail(unsupportedEncodingText(encoding));
            return false;
        }
        m_piece.resize(kPieceBytes);
        return true;
    }

    void take()
    {
        if (!m_failure.isEmpty())
            return;
        if (!m_headersSeen && !headersArrived())
            return;
        m_timer.start(m_timeoutMs);
        const qint64 limit = ReplyLimit();
        QByteArray& body = m_result.body;
        const qint64 receivedBefore = m_received;
        while (m_failure.isEmpty()) {
            const qint64 available = m_reply->bytesAvailable();
            if (available <= 0)
                break;
            if (m_received + available > limit) {
                fail(m_discard ? statusLine(m_reply) : tooLargeText(limit));
                return;
            }
            if (m_discard) {
                m_received += m_reply->skip(available);
                continue;
            }
            qint64 n = 0;
            if (!m_inflater) {
                const qsizetype before = body.size();
                body.resize(before + qsizetype(available));
                n = m_reply->read(body.data() + before, available);
                body.resize(before + qsizetype(std::max<qint64>(n, 0)));
            } else {
                n = m_reply->read(m_piece.data(), std::min<qint64>(available, m_piece.size()));
                if (n > 0) {
                    const Inflater::Status status = m_inflater->feed(m_piece.constData(), qsizetype(n), body, limit);
                    if (status == Inflater::Status::TooLarge) {
                        fail(unpackedTooLargeText(limit));
                        return;
                    }
                    if (status == Inflater::Status::Damaged) {
                        fail(damagedText());
                        return;
                    }
                }
            }
            if (n <= 0)
                break;
            m_received += n;
        }
        if (m_progress && !m_discard && m_received != receivedBefore && m_failure.isEmpty())
            m_progress(m_received, m_announced);
    }

    QNetworkReply* m_reply;
    int m_timeoutMs;
    const ReceiveProgress& m_progress;
    QEventLoop m_loop;
    QTimer m_timer;
    HttpResult m_result;
    QString m_failure;
    QList<QSslError> m_sslErrors;
    bool m_headersSeen = false;
    bool m_discard = false; // the body of an error status, which is not kept
    qint64 m_announced = -1;
    qint64 m_received = 0; // bytes off the network, before unpacking
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_piece; // what a compressed reply is read into before it is unpacked
};

HttpResult await(QNetworkReply* reply, int readTimeoutMs, const ReceiveProgress& progress)
{
    Exchange exchange(reply, readTimeoutMs, progress);
    return exchange.run();
}

} // namespace

void AbortPendingRequests()
{
    t_abortRequested = true;
    // a copy: a nested wait leaves the list only once control is back in its own frame
    const std::vector<Exchange*> waiting = t_waiting;
    for (Exchange* e : waiting)
        e->stopByUser();
}

void SetAbortControl(QObject* control)
{
    g_abortControl = control;
}

bool AbortRequested()
{
    return t_abortRequested;
}

void ClearAbortRequest()
{
    t_abortRequested = false;
}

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

HttpResult PostXml(const QString& url, const QString& body, const QString& contentType, int readTimeoutMs,
                   const ReceiveProgress& progress)
{
    QNetworkAccessManager manager;
    QNetworkRequest request = baseRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The bodies are ASCII apart from the credentials, which the service reads as UTF-8.
    QNetworkReply* reply = manager.post(request, body.toUtf8());
    return await(reply, readTimeoutMs, progress);
}

HttpResult PostFile(const QString& url, const QString& username, const QString& password, const QString& contentType,
                    const QString& path, int readTimeoutMs, const ReceiveProgress& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HttpResult r;
        // the system's reason is in English only; the two cases users meet are told apart here
        r.failure = QFileInfo::exists(path) ? tr2(QStringLiteral("Não é possível abrir o arquivo \"%1\"."),
                                                  QStringLiteral("Cannot open file \"%1\"."))
                                                  .arg(path)
                                            : tr2(QStringLiteral("O arquivo \"%1\" não existe."),
                                                  QStringLiteral("The file \"%1\" does not exist."))
                                                  .arg(path);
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
    return await(reply, readTimeoutMs, progress);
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
