#include "DataFixture.h"
#include "Errors.h"
#include "RowReaderCheck.h"

using namespace quillon;
using namespace quillon::test;

TEST_F(DataTest, RowReaderReadsValuesNullsTextAndPeriodsOnTheLocalFile)
{
    CheckRowReader(open());
}
