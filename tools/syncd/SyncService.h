#pragma once

#include "ReplyJob.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace quillon::tools {

// The parts of a multipart upload that the service reads; a part that was not sent stays empty.
struct UploadForm
{
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> fileName; // as the client sent it, possibly a whole path
    QByteArray content;
};

// The sync service behind its one endpoint, without the HTTP server around it. Its replies are
// jobs that the server runs a step at a time on its one thread, so no two ever run at once; a
// download keeps the files it counted open until it has sent them, so a delete meanwhile does not
// change what it serves.
class SyncService
{
public:
    explicit SyncService(QString dataDir);

    std::unique_ptr<ReplyJob> upload(UploadForm form);
    std::unique_ptr<ReplyJob> xmlRequest(QByteArray body);

    static QByteArray errorReply(const QString& message);
    // A request refused with the reply document every client reads.
    static std::unique_ptr<ReplyJob> refusal(const QString& message, const QString& logLine, int status = 200);

    // The steps of a text/xml request, once it has been read.
    bool checkCredentials(const QString& user, const QString& password, QString* why) const;
    std::unique_ptr<ReplyJob> download(const QString& user);
    std::unique_ptr<ReplyJob> remove(const QString& user, const QString& dataFile);

private:
    QString m_dataDir;
};

} // namespace quillon::tools
