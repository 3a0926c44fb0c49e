#pragma once

#include "Database.h"
#include "SqlDialect.h"

#include <QList>
#include <QtGlobal>

namespace quillon {

class SnapshotReaders;

// Where a survey's answers lie in the storage order of Responses. An import stores its answers
// together, so a survey that holds a small share of the table mostly fills a stretch of its own,
// and a pass over that stretch costs far less than one over every survey's answers.
struct SurveySpan
{
    qint64 tableFirst = 0, tableLast = -1; // the table's first and last row (last < first: empty)
    bool small = false;                    // the survey holds less than a sixteenth of the rows
    qint64 answers = 0;                    // when small: how many it holds
    qint64 first = 0, last = -1;           // when small: its first and last row (last < first: none)
};

// Asked in reader 0's snapshot where `readers` has one. The count walks at most a sixteenth of the
// entries of the (Question, SyncDate) index, and is skipped where a sample of the rows already shows
// the survey to be no small share: a big survey then costs a few steps down the table's tree.
// Where no readers are given and the engine offers it, the walk is split between two cores by the
// survey's `questions` (RecIds): half on `db`'s connection, half on a reader of its own.
SurveySpan FindSurveySpan(const Database& db, const SnapshotReaders* readers, qint64 survey,
                          const QList<qint64>& questions = {});

// The statement `id` over a survey's answers, with the survey's questions `ids` given by value
// where the engine reads that faster than a lookup per answer; `params` then gains their values.
QString SurveyAnswersStatement(const Database& db, Sql id, const QList<qint64>& ids, SqlParams& params);

} // namespace quillon
