#pragma once

#include "../data/DataFixture.h"
#include "LoopbackHttpServer.h"
#include "SyncDocuments.h"
#include "SyncLog.h"
#include "Synchronizer.h"

#include <QFile>

namespace quillon::test {

// The data module on a fresh local database, a loopback service and a synchronizer writing into a
// log without a length limit.
class SyncTest : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        ASSERT_TRUE(server.start());
        log.setLimit(0);
    }
    // Opens the database; the settings read there are then replaced by the test service's.
    TData& openSync(const QString& language = QStringLiteral("EN-US"))
    {
        TData& d = open(language);
        appState().WebEndpoint = server.url();
        appState().WebUsername = QStringLiteral("ana");
        appState().WebPassword = QStringLiteral("s3cret-pw");
        return d;
    }
    void TearDown() override
    {
        sync.reset();
        SetReplyLimit(kMaxReplyBytes);
        DataTest::TearDown();
    }
    Synchronizer& syncer()
    {
        if (!sync)
            sync = std::make_unique<Synchronizer>(*data, log);
        return *sync;
    }
    QString readFile(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing %1>").arg(path);
        return QString::fromUtf8(f.readAll());
    }
    QString dataFolder() const { return appState().DataFolder; }
    QStringList logLines() const { return log.lines(); }
    // Every table's rows counted, to show that nothing changed.
    QString tableCounts()
    {
        QStringList out;
        for (const QString& t : schemaTables())
            out << t + QLatin1Char('=') + QString::number(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)));
        return out.join(QLatin1Char(' '));
    }

    LoopbackHttpServer server;
    SyncLog log;
    std::unique_ptr<Synchronizer> sync;
};

} // namespace quillon::test
