// Hands the running engine's values to the audio graph: while an engine root
// stands, the graph's engine values answer from it; before it stands and
// after it goes, the graph's defaults answer again.
#pragma once

class CEngineGraphValues;

// The engine root's sink (see SetEngineGraphValuesSink): installs the
// root's values in the graph, or with null removes them.
void LinkEngineGraphValues(CEngineGraphValues* values);
