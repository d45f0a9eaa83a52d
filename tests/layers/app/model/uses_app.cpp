// A library reaching into the composition root: refused.
#include "app/wiring.h"
void use() { wire(); }
