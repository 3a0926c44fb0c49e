/*
 * Spans the first date's midnight through the last date's final millisecond.
 */
#include "Period.h"

namespace quillon {

Period Period::wholeDays(const QDate& first, const QDate& last)
{
    return {QDateTime(first, QTime(0, 0, 0, 0)), QDateTime(last, QTime(23, 59, 59, 999))};
}

} // namespace quillon
