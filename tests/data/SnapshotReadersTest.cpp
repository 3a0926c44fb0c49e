#include "SnapshotReaders.h"
#include "DataFixture.h"
#include "RowReader.h"

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace quillon;
using namespace quillon::test;

namespace {

qint64 surveyCount(const Database& db, const SnapshotReaders& readers, int index)
{
    RowReader r(db, readers, index, QStringLiteral("SELECT COUNT(*) FROM Surveys"));
    return r.next() ? r.toInt64(0) : -1;
}

// Another program's connection to the same file.
class OtherProgram
{
public:
    explicit OtherProgram(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~OtherProgram()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(kName);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }
    bool exec(const QString& sql) { return m_open && QSqlQuery(QSqlDatabase::database(kName)).exec(sql); }

private:
    static inline const QString kName = QStringLiteral("other-program");
    bool m_open = false;
};

} // namespace

TEST_F(DataTest, SnapshotReadersSeeOneCommittedStateUntilTheyClose)
{
    Database& db = open().Conn;
    const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM Surveys"));
    {
        SnapshotReaders readers(db, 2);
        ASSERT_EQ(readers.count(), 2);
        newSurvey(QStringLiteral("Stored after the readers began"));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Surveys")), before + 1);
        EXPECT_EQ(surveyCount(db, readers, 0), before);
        EXPECT_EQ(surveyCount(db, readers, 1), before);
        readers.close();
        EXPECT_EQ(readers.count(), 0);
    }
    const SnapshotReaders later(db, 1);
    ASSERT_EQ(later.count(), 1);
    EXPECT_EQ(surveyCount(db, later, 0), before + 1);
}

TEST_F(DataTest, SnapshotReadersAreNoneWhereTheyCouldMissOrMixChanges)
{
    Database& db = open().Conn;
    const QString path = db.handle().databaseName();

    // this connection's own changes, not yet committed, would be missing
    db.beginTransaction();
    EXPECT_EQ(SnapshotReaders(db, 1).count(), 0);
    db.rollback();

    // another program about to commit could slip between two snapshots; one snapshot needs no gate
    {
        OtherProgram other(path);
        ASSERT_TRUE(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        EXPECT_EQ(SnapshotReaders(db, 2).count(), 0);
        EXPECT_EQ(SnapshotReaders(db, 1).count(), 1);
    }
    EXPECT_EQ(SnapshotReaders(db, 2).count(), 2);

    SnapshotReaders::setEnabled(false);
    EXPECT_EQ(SnapshotReaders(db, 2).count(), 0);
    SnapshotReaders::setEnabled(true);
}
