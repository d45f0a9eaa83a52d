// Fixture: a foundation file reaching up into the data model.
#include "model/thing.h"
