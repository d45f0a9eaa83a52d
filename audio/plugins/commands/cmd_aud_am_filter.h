// CCmdAudAMFilter: the undoable command that runs an audio plug-in offline
// over the selected audio. Its setup dialog offers the mixing options: each
// track's selected audio processed in place to mono (mode 0) or to stereo
// (mode 1), or every selected track mixed through the plug-in into one
// stereo clip on a destination track (mode 2), which removes the processed
// ranges from the source clips unless they are kept. A destination past the
// last track makes a new, unnamed track. The edit is made on the command's
// journal, so undo and redo swap it; both are refused while the transport
// records. Processed audio always goes to new files.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "interfaces/plugin_setup_prompt.h"
#include "platform/com/guid.h"
#include "ui/commands/cmd_aud_base.h"

class CAudDocument;
class CAudEvent;
class CStream;
struct ITimeConvert;
class CAudTrack;
class CTrkEvtSelection;
struct IBaseFilter;

class CCmdAudAMFilter final : public CCmdAudBase {
public:
    // Takes its own reference on the filter.
    CCmdAudAMFilter(IBaseFilter* filter, const CLSID& clsid, std::uint32_t commandId);
    ~CCmdAudAMFilter() override;

    BOOL Undo() override;
    BOOL Redo() override;
    std::uint32_t GetCommandId() override { return m_commandId; }
    // Measures the selected audio tracks, shows the setup dialog (mode 0
    // when every selected audio track is mono, else 1) and runs Do after OK.
    // FALSE when cancelled or without a registered dialog.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Do(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;

    // The options Do uses; the dialog sets them, scripts and tests may too.
    PlugInMixingOptions& Mixing() { return m_mixing; }
    // The largest channel count of the selected audio tracks (0 for none).
    static std::int32_t MeasureChannels(CTrkEvtSelection* selection);
    const std::vector<std::int32_t>& GetCreatedTracks() const { return m_createdTracks; }

private:
    using TrackLists = std::map<std::int32_t, CAudTrack*>;

    BOOL CollectSources(CTrkEvtSelection* working, CAudDocument* document, std::int32_t mode,
                        TrackLists* sources);
    // Moves the part of the clip from `cut` frames on into a clip of its
    // own, on a new stream of the same track recorded in the journal; the
    // clip itself is left whole. Null on failure.
    CStream* SplitOffTail(CStream* stream, CAudEvent* clip, std::int32_t start, std::int32_t cut,
                          ITimeConvert* converter, std::uint32_t rate);
    // Takes the stream and the other streams of its clip out of the journal
    // and the working selection, and destroys them.
    void DestroyWithClip(CTrkEvtSelection* working, CStream* stream);
    BOOL WriteMixResult(CTrkEvtSelection* working, CAudTrack* destination);
    BOOL RemoveProcessedRanges(CTrkEvtSelection* working);
    // Cuts the samples [from, thru) out of one clip: the part before them
    // stays in the stream, the part after them goes to a new stream whose
    // window ends at windowEnd (the visited stream's window end).
    bool CutOutRange(CStream* stream, std::int32_t index, CAudEvent* clip, std::int32_t start,
                     std::int32_t from, std::int32_t thru, std::int32_t windowEnd,
                     ITimeConvert* converter, std::uint32_t rate);
    // The destination track of mode 2 in the working project, made (and
    // recorded as new) when the value is no track position.
    CTrack* DestinationTrack(CTrkEvtSelection* working);
    void NotifyDocument();
    void ReleaseFilter();

    IBaseFilter* m_filter = nullptr;  // one reference until RunInteractive ends
    CLSID m_clsid;
    std::uint32_t m_commandId;
    IProjectDocument* m_document = nullptr;
    PlugInMixingOptions m_mixing;
    std::vector<std::int32_t> m_createdTracks;
};
