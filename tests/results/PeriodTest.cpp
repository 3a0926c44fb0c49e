/*
 * Checks that Period::wholeDays runs from midnight of the first day to the last millisecond of the
 * last, and that reversed days give an invalid period.
 */
#include "Period.h"

#include <gtest/gtest.h>

using namespace quillon;

TEST(PeriodTest, WholeDaysRunFromFirstMillisecondToLast)
{
    const Period p = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 2));
    EXPECT_EQ(p.from, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    EXPECT_EQ(p.to, QDateTime(QDate(2026, 3, 2), QTime(23, 59, 59, 999)));
    EXPECT_TRUE(p.isValid());
    EXPECT_FALSE(Period::wholeDays(QDate(2026, 3, 2), QDate(2026, 3, 1)).isValid());
}
