#pragma once

#include <QByteArray>
#include <QString>

namespace quillon::tools {

// The folder of a web user below DATA/users, one folder per name and always a valid file name. A
// plain name (letters, digits, ".", "_", "-"; not "." or ".."; not beginning with "u_"; at most 255
// bytes) is its own folder. Any other is "u_" and the hex of its UTF-8 bytes, or, when that would
// pass 255 bytes, "u_sha256_" and the hex of the SHA-256 of those bytes.
QString UserFolderName(const QString& userName);

// DATA/users/<user folder>, with the user name mapped as above.
QString UserRoot(const QString& dataDir, const QString& userName);

// A session Id as devices give them: letters, digits, "_" and "-", nothing else.
bool IsValidSessionId(const QString& id);

// "Responses_<Id>.xml" or "Complements_<Id>.xml" with a valid Id; on a match, the kind and the Id.
bool ParseSessionFileName(const QString& fileName, QString* kind = nullptr, QString* id = nullptr);

// The upload documents the service keeps, in the order the client posts them.
const QStringList& UploadNames();

// Writes `bytes` under a temporary name and renames it over `path`, so a reader never sees half a
// file and a failed write leaves the previous one. Creates missing parent folders.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error);

} // namespace quillon::tools
