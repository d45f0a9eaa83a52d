// What the program registers of the event filters at start-up: the filters and their sheet for
// the selection, the interpolate mapping for the commands and the filters' script built-ins; the table is freed when the program ends.
#pragma once

class IScriptBuiltIns;

void RegisterEventFilterServices(IScriptBuiltIns& scripts);
void UnregisterEventFilterServices();
