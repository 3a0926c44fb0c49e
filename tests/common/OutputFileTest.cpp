/*
 * Checks that CheckOutputPath refuses an output path that resolves to the database file or to its
 * -wal, -shm and -journal companions, whether the path is written directly, through a ".." detour
 * or through a symbolic link, while it accepts names that only look similar. A refusal is a
 * non-empty message that contains the rejected path, and an acceptance is an empty string.
 */
#include "AppState.h"
#include "OutputFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillon;

TEST(OutputFileTest, RefusesTheDatabaseAndItsJournalsUnderAnyName)
{
    resetAppState();
    appState().AppLanguage = QStringLiteral("EN-US");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("Quillon.db"));
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The link gives the same file a second name, so the refusal has to compare the files the
    // paths resolve to, not how the paths are spelled.
    ASSERT_TRUE(QFile::link(db, dir.filePath(QStringLiteral("alias.db"))));
    QDir(dir.path()).mkdir(QStringLiteral("sub"));

    struct Case
    {
        QString out;
        bool refused;
    };
    const Case cases[] = {
        {db, true},
        {dir.filePath(QStringLiteral("sub/../Quillon.db")), true},
        {dir.filePath(QStringLiteral("alias.db")), true},
        {db + QStringLiteral("-wal"), true},
        {db + QStringLiteral("-shm"), true},
        {db + QStringLiteral("-journal"), true},
        {dir.filePath(QStringLiteral("report.txt")), false},
        {dir.filePath(QStringLiteral("Quillon.db.txt")), false},
        {dir.filePath(QStringLiteral("sub/Quillon.db")), false},
    };
    for (const Case& c : cases) {
        const QString message = CheckOutputPath(c.out, db);
        EXPECT_EQ(!message.isEmpty(), c.refused) << c.out.toStdString();
        if (c.refused) {
            EXPECT_TRUE(message.contains(c.out)) << message.toStdString();
        }
    }
}
