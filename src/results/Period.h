#pragma once

#include <QDate>
#include <QDateTime>

namespace quillon {

// A period of import dates. Runs cover whole days: the first day from 00:00:00.000, the last one
// up to 23:59:59.999, so answers stored at any moment of either day belong to it.
struct Period
{
    QDateTime from;
    QDateTime to;

    static Period wholeDays(const QDate& first, const QDate& last);
    bool isValid() const { return from.isValid() && to.isValid() && from <= to; }
};

} // namespace quillon
