// The entry points' contracts that callers rely on.
#include "TutilHelpers.h"

#include <TableFixture.h>
