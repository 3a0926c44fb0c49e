/*
 * Runs the shared RowReader check on the local SQLite file. The remaining tests exercise the
 * PostgreSQL helpers with no server involved: ToPgStatement rewrites placeholders,
 * PgParseTimestamp reads the server's timestamp text, and PgTextValue writes bound values in the
 * server's text form.
 */
#include "DataFixture.h"
#include "Errors.h"
#include "PostgreSqlNative.h"
#include "RowReaderCheck.h"

#include <cstring>

using namespace quillon;
using namespace quillon::test;

TEST_F(DataTest, RowReaderReadsValuesNullsTextAndPeriodsOnTheLocalFile)
{
    // open() with its default language opens the local SQLite database in the temporary home.
    CheckRowReader(open());
}

namespace quillon::test {

// Each "?" becomes the next $n with an empty name. A named parameter gets its number on first use
// and keeps it on reuse, so :a twice is $1 both times and names lists first appearances. "::"
// casts, text in single quotes (including a doubled '' inside), double-quoted identifiers and a
// colon followed by no name character are all left alone.
TEST(PostgreSqlStatementTest, PlaceholdersBecomeNumberedOutsideQuotesAndCasts)
{
    struct Case
    {
        const char* sql;
        const char* text;
        std::vector<QString> names;
    };
    const Case cases[] = {
        {"SELECT 1", "SELECT 1", {}},
        {"INSERT INTO T VALUES (?, ?, ?)", "INSERT INTO T VALUES ($1, $2, $3)", {"", "", ""}},
        {"WHERE A = :a AND B BETWEEN :from AND :to AND C = :a", "WHERE A = $1 AND B BETWEEN $2 AND $3 AND C = $1",
         {"a", "from", "to"}},
        {"SELECT CAST(x AS DATE), y::text FROM T WHERE z = :z_1", "SELECT CAST(x AS DATE), y::text FROM T WHERE z = $1",
         {"z_1"}},
        {"SELECT ':no', '?', \"a:b\" WHERE a = ':x''s' OR b = :b", "SELECT ':no', '?', \"a:b\" WHERE a = ':x''s' OR b = $1",
         {"b"}},
        {"SELECT 'São' || :nome", "SELECT 'São' || $1", {"nome"}},
        {"SELECT a: FROM T", "SELECT a: FROM T", {}},
    };
    for (const Case& c : cases) {
        const PgStatement s = ToPgStatement(QString::fromUtf8(c.sql));
        EXPECT_EQ(s.text, QByteArray(c.text)) << c.sql;
        EXPECT_EQ(s.names, c.names) << c.sql;
    }
}

// Fractions are cut to milliseconds: ".5" becomes 500, ".05" becomes 50 and ".123456" becomes 123.
// A "T" separator is accepted, while an impossible date, hour 24, a time-zone suffix, the compact
// "20260504" form and empty text all give an invalid QDateTime.
TEST(PostgreSqlStatementTest, TimestampsAreReadInEveryFormTheServerWrites)
{
    const QDate day(2026, 5, 4);
    struct Case
    {
        const char* text;
        QDateTime expected;
    };
    const Case cases[] = {
        {"2026-05-04", QDateTime(day, QTime(0, 0))},
        {"2026-05-04 23:59:59", QDateTime(day, QTime(23, 59, 59))},
        {"2026-05-04 23:59:59.999", QDateTime(day, QTime(23, 59, 59, 999))},
        {"2026-05-04 10:00:00.5", QDateTime(day, QTime(10, 0, 0, 500))},
        {"2026-05-04 10:00:00.05", QDateTime(day, QTime(10, 0, 0, 50))},
        {"2026-05-04 10:00:00.123456", QDateTime(day, QTime(10, 0, 0, 123))},
        {"2026-05-04T10:00:00", QDateTime(day, QTime(10, 0))},
        {"2026-02-30 10:00:00", QDateTime()},
        {"2026-05-04 24:00:00", QDateTime()},
        {"2026-05-04 10:00:00+02", QDateTime()},
        {"20260504", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PgParseTimestamp(c.text, int(std::strlen(c.text))), c.expected) << c.text;
}

// A null variant and a null QString become a null array, but empty text does not. A bool is
// written as "1", a double with 17 significant digits so it reads back exactly (0.1 gives
// "0.10000000000000001"), a date-time with three-digit milliseconds, and text as UTF-8.
TEST(PostgreSqlStatementTest, ValuesTakeTheServersTextForm)
{
    EXPECT_TRUE(PgTextValue(QVariant()).isNull());
    EXPECT_TRUE(PgTextValue(QVariant(QMetaType(QMetaType::QString))).isNull());
    EXPECT_FALSE(PgTextValue(QStringLiteral("")).isNull()) << "an empty text is not NULL";
    EXPECT_EQ(PgTextValue(qint64(-9007199254740993)), QByteArray("-9007199254740993"));
    EXPECT_EQ(PgTextValue(true), QByteArray("1"));
    EXPECT_EQ(PgTextValue(0.1), QByteArray("0.10000000000000001"));
    EXPECT_EQ(PgTextValue(QDateTime(QDate(2026, 5, 4), QTime(7, 8, 9, 10))), QByteArray("2026-05-04 07:08:09.010"));
    EXPECT_EQ(PgTextValue(QDate(2026, 5, 4)), QByteArray("2026-05-04"));
    EXPECT_EQ(PgTextValue(QStringLiteral("ação")), QStringLiteral("ação").toUtf8());
}

} // namespace quillon::test
