// The window instance stream: the open views of a document with their hosts, their own state and
// their frames' placement, written bottom-most first so that re-creating them in stream order
// restores the stacking. Window layout files hold one; a project may carry one as its named blob
// "WindowInstanceData". Every record is a 16-byte GUID tag and a u32 body length (little-endian),
// after a head tag; frame state records follow their view records (see base_app_frame.h).
// UI thread only.
#pragma once

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/system/cstring.h"

class CBaseDocument;
class CSeqBagSet;

inline constexpr GUID kWindowStreamHeadTag = platform::com::guidOf("{94779820-F9BB-11CF-B2A5-00AA0061EA5D}");
inline constexpr GUID kWindowStreamEndTag = platform::com::guidOf("{1464678F-F781-11CF-B2A5-00AA0061EA5D}");
inline constexpr GUID kCurrentTrackTag = platform::com::guidOf("{84637821-1AF7-11D0-9D8D-00AA00A351BE}");
inline constexpr GUID kHostRecordTag = platform::com::guidOf("{9B8A12E0-CA87-11D4-9CD4-0050DAC9CAC1}");

// The project's named blob that holds its window instance stream.
inline constexpr const WCHAR* kWindowInstanceBlobName = u"WindowInstanceData";

// context: the SaveState context given to every view (0 project data, 1 layout file).
BOOL WriteWindowInstances(CBaseDocument* doc, CFile* file, int context);
// context 0 project data, 1 layout file. FALSE at the first failure; views made so far stay.
BOOL LoadWindowInstances(CBaseDocument* doc, CFile* file, int context);

// Writes the stream to a temporary file renamed over `path`, so that a failed write leaves the
// previous layout in place. Returns the writer's result (FALSE also when the file cannot be
// written).
BOOL SaveWindowLayout(CBaseDocument* doc, const CString& path, int context);
// FALSE when the file does not open; otherwise the reader's result (context 1).
BOOL LoadWindowLayout(CBaseDocument* doc, const CString& path);
// Rebuilds the views from the project's blob (context 0, placement cascade off); FALSE without
// the blob.
BOOL LoadViewsFromDocument(CBaseDocument* doc);
// Stores the document's views in the project's blob (context 0), replacing an older one.
BOOL SaveViewsToDocument(CBaseDocument* doc);
// The same on a given set of named blobs.
BOOL LoadViewsFromBagSet(CBaseDocument* doc, CSeqBagSet* bags);
BOOL SaveViewsToBagSet(CBaseDocument* doc, CSeqBagSet* bags);
// Closes the document's views and rebuilds them from its project data, with the MDI client's
// drawing held until it is done.
void ReloadDocumentViews(CBaseDocument* doc);

// The "LoadFromWrkFiles" option of the "Window Layouts" key: whether project data re-creates
// every view type (on) or only those that always allow it (off).
BOOL GetLoadFromWrkFiles();
