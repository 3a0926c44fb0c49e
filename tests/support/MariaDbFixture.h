#pragma once

#include "ServerFixture.h"

namespace quillon::test {

// The data module on a MariaDB server that the test program starts once on 127.0.0.1.
using MariaDbDataTest = ServerDataTest<MariaDbEngine>;

} // namespace quillon::test
