// The mixdown commands: chosen nodes of a project's audio graph rendered
// offline into audio files and, for the track and clip destinations, placed
// as new clips on tracks as one undoable edit. The render never runs on the
// live project: a private copy of the sequence, trimmed to the selection,
// becomes the engine's document; file renderers are wired into its graph;
// the render engine renders the range; then the graph, the copy and every
// state of the project the run touched (now time, play range, time-out
// punch, the mix states the settings leave out) are put back, whether the
// render succeeded, failed or was cancelled. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/wave_format.h"
#include "model/seq/seq_props.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/command.h"
#include "ui/commands/mixdown_mix_enables.h"

class CSeq;
class CStream;
class ITopologyManager;
struct IAudConfig;
struct IAudioRenderer;

class CCmdAudMixdown : public CCommand {
public:
    static constexpr std::uint32_t kCommandId = 32938;
    // Message texts of the run.
    static constexpr UINT kRenderFailedText = 17377;
    static constexpr UINT kFileNotFinishedText = 16884;
    // The name of the bus that sums several mains in a whole-mix render.
    static constexpr UINT kEntireMixName = 17582;
    static constexpr UINT kMixdownFailedText = 17106;
    static constexpr UINT kClipFailedText = 17146;

    CCmdAudMixdown();
    ~CCmdAudMixdown() override;

    std::uint32_t GetCommandId() override { return kCommandId; }
    // Duplicates the destination tracks into the journal.
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    // The placement of the rendered outputs (track and clip destinations).
    BOOL DoIt(CSelection* working) override;

    // A complete bounce with the current Settings: the result of the
    // framework's Do, or FALSE when the bounce did not complete.
    virtual BOOL Run(CSelection* selection);
    // Builds and trims the private copy; FALSE on failure.
    virtual BOOL PrepareMixdownCopy(CSelection* selection);
    virtual BOOL RunWithSettings(CSelection* selection) = 0;

    BOUNCE_SETTINGS Settings;
    std::map<std::int32_t, CStream*> NewStreams;
    // The surround panner of each track made for one of more than two outputs, by the track's
    // id: per parameter (angle, focus, LFE send, spread, balance, speakers) the value applied
    // and a second value.
    static constexpr std::size_t kSurroundPanParams = 6;
    std::array<std::map<std::int32_t, std::pair<double, double>>, kSurroundPanParams> SurroundMaps;
    std::int32_t MidiSwitchWasOn = 0;
    std::int32_t TimeoutPunchWasOn = 0;
    std::int32_t SavedBufferFrames = 0;
    std::int32_t SuppressClipAutomation = 0;
    std::vector<std::int32_t> CreatedBuses;
    CSeqShuttleProps SavedPlayRange;
    std::int32_t SavedNow = 0;
    WAVEFORMATEXTENSIBLE Format{};
    std::int64_t LengthSamples = 0;
    std::int64_t StartSamples = 0;
    std::int32_t StartTicks = 0;
    std::int32_t EndTicks = 0;
    CMixdownMixEnables MixEnables{&Settings};
    std::vector<IAudioRenderer*> Renderers;
    // After a sound render: each renderer's output files, in order (the
    // renderers are gone by then).
    std::vector<std::vector<std::u16string>> OutputFiles;
    // The position, counted output by output over the renderers in order, of
    // the first output whose name its renderer could not give (its entry in
    // OutputFiles is empty); -1 when every renderer answered. A renderer may
    // also answer with an empty name, which only means nothing was written.
    std::int32_t UnnamedOutput = -1;
    CSeq* Copy = nullptr;
    CSeq* Project = nullptr;

    // The steps of a run, open to the owners of a bounce.
    HRESULT BuildRenderGraph();
    HRESULT RemoveRenderGraph();
    BOOL RestoreAfterRender();
    BOOL TearDown();
    // After a placement that filled the first surround map: each of those tracks has its
    // output 0 routed to the project's first surround bus (when there is one), then its six
    // surround panner parameters set to the applied values through the project's parameter
    // groups (a parameter without a group is left alone).
    void ApplyNewTrackPanning();
    // The renderer's output count: its format's channels when it splits
    // them, else 1.
    static std::int32_t OutputCount(IAudioRenderer* renderer);

protected:
    // The render of the copy's range through the render engine: S_OK,
    // S_FALSE when cancelled, or the failure.
    HRESULT RenderCopy();
    ITopologyManager* CopyTopology() const;

private:
    // The wiring of one renderer fed by a new output of `node`.
    HRESULT AddRendererFor(std::int32_t node, std::int32_t channels, std::int32_t* counter);
    HRESULT WireWholeMix(std::int32_t* counter);
    HRESULT WireSources(std::int32_t* counter);
    void TrimCopy(CSelection* selection);
    // The configured bounce buffer size (in frames at the device rate), when it differs from the
    // device's buffer, becomes the live device's buffer for the bounce (the devices are stopped
    // and the size applied, not saved) and the size of the render's rounds. SavedBufferFrames
    // keeps the device's size meanwhile.
    void SwitchToBounceBuffer();
    // The device's own size back (the devices stopped first) and rounds of the device's size;
    // nothing when SavedBufferFrames is 0.
    void RestoreBufferSize();
    // The device's latency as it was before the bounce, applied unless it is in force.
    void RestoreDeviceBuffer(IAudConfig* config, std::int32_t device);

    // A renderer is fed by a new output of its source (the source keeps feeding where it fed),
    // except in a bounce into clips and in a render of track sources without their track
    // automation, where the source's output 0 feeds the renderer alone. A track source's tee is
    // a bus the render makes, fed by the track's output 0 (every other bus is cut meanwhile).
    bool UsesTee() const;

    // The (node, output) pairs added to feed the renderers, in order.
    std::vector<std::pair<std::int32_t, std::int32_t>> m_tees;
    // The copy's connections were saved before the render graph cut some.
    bool m_savedConnections = false;
    // The configured device latency in milliseconds while the bounce buffer is in force; 0 when
    // it could not be read.
    std::int32_t m_savedLatencyMsec = 0;
};

// The sources of a mix from the audio tracks of a sequence that sound (not
// archived): kind 0 the tracks' own nodes, 1 the buses they feed, 2 and 3
// the mains they reach. E_INVALIDARG without a sequence or for another kind,
// E_POINTER without a topology.
HRESULT CollectMixSources(CSeq* seq, ITopologyManager* topology, std::int32_t kind, std::set<std::int32_t>* set);

// Bounce to files: renders the mix, chosen buses or mains into files and
// changes nothing in the project.
class CCmdAudBounceToFile final : public CCmdAudMixdown {
public:
    static constexpr std::uint32_t kExportAudioId = 34990;
    // A file an encoder did not finish; no RealAudio encoder library.
    static constexpr UINT kEncodeFailedText = 16252, kRealAudioMissingText = 17111;
    // What the rendered WAVE of an encoded type adds to its final name.
    static constexpr std::size_t kTemporarySuffix = 8;
    CCmdAudBounceToFile();
    BOOL IsDone() override { return FALSE; }
    // Starts from the last confirmed file bounce, asks for the target and the
    // options in the export-audio dialog and, after OK, keeps them as the last
    // file bounce and renders. FALSE when no dialog is registered, the user
    // cancelled, or the render did not complete.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    // Names the first plain file written in FileName when it was empty; for
    // RealAudio and external encoders hands each rendered WAVE to the
    // encoder, writing beside FileName, and removes the WAVE (16252 when an
    // encode failed). An output whose name its renderer could not give stops
    // the run there with 17106 and FALSE; the files before it stay.
    BOOL DoIt(CSelection* working) override;
    BOOL RunWithSettings(CSelection* selection) override;

private:
    // The RealAudio encode through the registered export dialog's library
    // (none registered: 17111).
    static BOOL ExportRealAudioFile(const WCHAR* input, const WCHAR* output, const WAVEFORMATEX* format,
                                    CSeq* project);
};

// Bounce to tracks: chosen sources into new clips on destination tracks,
// tracks made where needed, one undo step.
class CCmdAudBounceToTrack final : public CCmdAudMixdown {
public:
    static constexpr UINT kName = 17328;
    CCmdAudBounceToTrack();
    CString GetName() override;
    // Starts from the last confirmed bounce to tracks (destination, rate and
    // depth reset), asks in the mixdown dialog and, after OK, keeps the
    // choices as the last bounce to tracks and renders. FALSE when cancelled
    // or when the bounce did not complete.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL RunWithSettings(CSelection* selection) override;
};

// Bounce to clips: each chosen track source straight into a clip on a
// destination track, every other bus and main cut off; driven in code by
// the freeze and the bounce-to-clips edit.
class CCmdAudBounceToClip final : public CCmdAudMixdown {
public:
    CCmdAudBounceToClip();
    CString GetName() override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL RunWithSettings(CSelection* selection) override;
};
