#include "SnapshotReaders.h"
#include "DataFixture.h"
#include "Errors.h"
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

// Rows handed to the program from within the engine's loop: every row with its values, texts as
// UTF-8, NULLs as such; what the program throws stops the statement and comes out as it was thrown,
// and the connection is left as it was, able to do the same again.
TEST_F(DataTest, RowsHandedOverWithinTheEnginesLoopStopWhenTheProgramThrows)
{
    Database& db = open().Conn;
    SnapshotReaders readers(db, 1);
    ASSERT_EQ(readers.count(), 1);
    const QString sql = QStringLiteral(
        "SELECT quillon_rows(n, CASE WHEN n % 3 = 0 THEN NULL ELSE 'ç' || n END) FROM (WITH RECURSIVE s(n) AS "
        "(SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < :Last) SELECT n FROM s)");
    struct Seen
    {
        qint64 n;
        bool null;
        QByteArray text;
    };
    std::vector<Seen> seen;
    auto keep = [&seen](const ValueRow& row) {
        seen.push_back({row.toInt64(0), row.isNull(1), QByteArray(row.utf8(1).constData(), row.utf8(1).size())});
    };
    ForEachRowWithin(db, readers, 0, sql, {{QStringLiteral("Last"), 1000}}, keep);
    ASSERT_EQ(seen.size(), 1000u);
    for (qint64 n = 1; n <= 1000; ++n) {
        const Seen& s = seen[size_t(n - 1)];
        EXPECT_EQ(s.n, n);
        EXPECT_EQ(s.null, n % 3 == 0);
        if (n % 3 != 0) {
            EXPECT_EQ(s.text, QStringLiteral("ç%1").arg(n).toUtf8());
        }
    }

    seen.clear();
    struct Stop : std::runtime_error
    {
        Stop() : std::runtime_error("stop") {}
    };
    EXPECT_THROW(ForEachRowWithin(db, readers, 0, sql, {{QStringLiteral("Last"), 1000}},
                                  [&](const ValueRow& row) {
                                      keep(row);
                                      if (row.toInt64(0) == 5)
                                          throw Stop();
                                  }),
                 Stop);
    EXPECT_EQ(seen.size(), 5u);

    // the function was the statement's only: a statement of its own cannot call it
    EXPECT_THROW(RowReader(db, readers, 0, QStringLiteral("SELECT quillon_rows(1)")).next(), QuillonError);
    seen.clear();
    ForEachRowWithin(db, readers, 0, sql, {{QStringLiteral("Last"), 7}}, keep);
    EXPECT_EQ(seen.size(), 7u);
}
