#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace quillon::tools {

// What the HTTP layer sends back, and one line for the service's own log (never a password).
struct ServiceReply
{
    int status = 200;
    QByteArray body;
    QString logLine;
};

// The parts of a multipart upload that the service reads; a part that was not sent stays empty.
struct UploadForm
{
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> fileName; // as the client sent it, possibly a whole path
    QByteArray content;
};

// The sync service behind its one endpoint, without the HTTP server around it. Requests are
// handled one at a time: uploads, downloads and deletes of one user touch the same folders.
class SyncService
{
public:
    explicit SyncService(QString dataDir);

    ServiceReply upload(const UploadForm& form);
    ServiceReply xmlRequest(const QByteArray& body);

    static QByteArray errorReply(const QString& message);

private:
    bool checkCredentials(const QString& user, const QString& password, QString* why) const;
    ServiceReply download(const QString& user);
    ServiceReply remove(const QString& user, const QString& dataFile);

    QString m_dataDir;
    std::mutex m_mutex;
};

} // namespace quillon::tools
