#pragma once

#include "SyncDocuments.h"

#include <QByteArrayView>
#include <QStringView>

namespace quillon {

// The quick reading of the sync documents: a scanner over the bytes of the layout that the service
// and the devices write (UTF-8, plain ASCII names, no namespaces, no document type, no processing
// instructions), taking the values straight from the bytes instead of through the copies of Qt's
// reader. It declines any document holding something outside that layout, every mistake included,
// and the caller then reads that document with Qt's reader, whose results and messages stand. What it
// accepts, it reads exactly as Qt's reader does: the same records, texts, null texts and failures.
//
// False when declined; `reply` or `records` then hold something partial that the caller drops.
bool ScanServiceReply(QByteArrayView bytes, ServiceReply* reply);
// The records named `kind` anywhere in an import file, as ReadRecordFile finds them.
bool ScanRecordFile(QByteArrayView bytes, QStringView kind, RecordList* records);

// The reply read by Qt's reader alone: what the scanner leaves to it, and what it is compared with.
ServiceReply ReadServiceReplyWithQt(const QByteArray& bytes);

} // namespace quillon
