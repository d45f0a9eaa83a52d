// Fixture: the data model using the foundation and the platform.
#include "foundation/thing.h"
#include "platform/com/hresult.h"
#include <vector>
