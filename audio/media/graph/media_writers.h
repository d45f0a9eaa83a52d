// Putting a file-writing filter into a media graph: the QuickTime writer
// (class CLSID_QuickTimeWriter) and the ASF writer (CLSID_WMAsfWriter),
// each created by class with its output file set; and adding an attribute
// to the header of the file an ASF writer writes. Status codes as
// media_graph.h; on the thread that owns the graph.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/media_writers.h"

// A new writer whose output file is set; E_INVALIDARG for a null out filter.
HRESULT CreateQuickTimeWriter(const WCHAR* path, IBaseFilter** filter);
HRESULT CreateWindowsMediaWriter(const WCHAR* path, IBaseFilter** filter);
// The writer added as "QuickTime Writer Filter" / "WM ASF Writer Filter".
// A graph that refuses it leaves a null out filter and answers the graph's
// status; a creation failure is recorded.
HRESULT AddQuickTimeWriterFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter);
HRESULT AddWindowsMediaWriterFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter);
// One attribute for the file-level header of the file the ASF writer writes,
// through its IServiceProvider → IWMWriterAdvanced2 → IWMHeaderInfo3. An
// empty value writes nothing (S_FALSE). Type 0 (WMT_TYPE_DWORD) takes the
// text's decimal value, type 1 (WMT_TYPE_STRING) the text cut to 4,095
// characters; other types pass the text's characters as they are. Failures
// are recorded.
HRESULT AddWriterHeaderAttribute(IBaseFilter* writer, const WCHAR* name, const WCHAR* value, DWORD type);
