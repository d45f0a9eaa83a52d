// Putting a file-reading filter into a media graph by the file's kind, and
// asking a media file for its streams through the media detector. File
// kinds are told by extension strings of the string table (QuickTime 17915
// and 17914, Windows Media 17893, 17403 and 17894). QuickTime files are read
// through the reader of class CLSID_QuickTimeReader when it can be made,
// else through the graph's own source; Windows Media files through the ASF
// reader. Status codes as media_graph.h; on the thread that owns the graph.
#pragma once

#include "platform/media/filter_graph.h"
#include "platform/media/media_det.h"
#include "platform/media/media_file.h"

// Whether the lower-cased path, cut to its first 259 characters, contains
// one of the kind's extension strings anywhere, folders included. (Files
// are always opened by their whole path.)
bool IsQuickTimeFile(const WCHAR* path);
bool IsWindowsMediaFile(const WCHAR* path);

// S_OK when the process-wide QuickTime reader exists or was made now; else
// the creation status (tried again at the next call).
HRESULT EnsureQuickTimeReaderLoaded();
// A new QuickTime reader with the file loaded; E_INVALIDARG for a path
// that is not a QuickTime file.
HRESULT CreateQuickTimeReader(const WCHAR* path, IBaseFilter** filter);
// The QuickTime reader added as "Quorvane QuickTime Source", or, when it
// cannot be made, the graph's default source named after the path.
HRESULT AddQuickTimeSourceFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter);
// The ASF reader added as "ASF Reader" with the file loaded; a reader added
// before a failing load stays in the graph.
HRESULT AddWindowsMediaSourceFilter(const WCHAR* path, IGraphBuilder* graph, IBaseFilter** filter);

// A media detector on the file with the first stream of `major` selected
// (the detector is handed out also when none matched: index -1 and
// VFW_E_INVALIDMEDIATYPE).
HRESULT OpenMediaDetStream(const WCHAR* path, const GUID& major, IMediaDet** detector,
                           LONG* index);
HRESULT GetMediaStreamLength(const WCHAR* path, const GUID& major, double* seconds);
HRESULT GetVideoFrameRate(const WCHAR* path, double* framesPerSecond);
// The caller frees the type's format block (FreeMediaType).
HRESULT GetMediaStreamType(const WCHAR* path, const GUID& major, AM_MEDIA_TYPE* type);

// Forgets the QuickTime keep-alive reader (at exit, and in tests).
void ReleaseQuickTimeReader();
