// CMetronomeAudio: a project's audio click. It keeps the audio-click
// settings (notes, levels, sounds, duration, gain, the two option words),
// places the click player in a node of the processing graph with a click
// channel routed to an output, pushes every setting to the player, switches
// the click on and off and passes the transport's start, loop and stop on
// to it. The project's metronome settings own one and copy the saved fields
// to and from it. Without a player the setters store nothing and the
// forwarding calls answer S_FALSE. User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/click_graph.h"
#include "interfaces/click_player.h"
#include "interfaces/metronome_audio.h"
#include "interfaces/mfx_filters.h"
#include "platform/system/cstring.h"

class CMetronomeAudio final : public IMetronomeAudio {
public:
    CMetronomeAudio() = default;
    CMetronomeAudio(const CMetronomeAudio&) = delete;
    CMetronomeAudio& operator=(const CMetronomeAudio&) = delete;

    // ---- IMetronomeAudio: the option words, sound files, notes, levels,
    // duration and the source and output node identifiers.
    void SaveTo(CMetronome* metronome) override;
    void LoadFrom(CMetronome* metronome) override;
    void Delete() override { delete this; }
    // SetUp in the project's click graph; E_POINTER without one.
    HRESULT Apply(ITopologyManager* topology) override;

    // Puts the click in the graph: source node, click channel, output,
    // routing and the player in the source's effect bin. S_FALSE when the
    // player's effect cannot be taken back from the bin; a failing graph
    // call's result. Does nothing while both nodes exist.
    HRESULT SetUp(IClickGraph* graph);
    // Switches the click off, removes the source node and lets the player
    // go; the output node is kept for the next set-up.
    HRESULT TearDown(IClickGraph* graph);
    // Pushes every setting to the player, the default sounds for missing
    // files, and switches the click on. E_INVALIDARG without a player.
    HRESULT PrepareClick();
    // Routes the click node to an output and runs or halts its source.
    HRESULT StartClick(IClickGraph* graph, BOOL halt);
    void EnableClick(BOOL on);

    void SetFirstBeatOption(std::int32_t option);
    void SetOtherBeatOption(std::int32_t option);
    void SetFirstBeatNote(std::int32_t note);     // 0..127
    void SetOtherBeatNote(std::int32_t note);     // 0..127
    void SetFirstBeatLevel(float level) override;  // 0..127
    void SetOtherBeatLevel(float level) override;  // 0..127
    void SetClickDuration(std::int32_t ticks) override;  // 1..959
    void SetGain(float gain);                     // 0..2
    void SetFirstBeatSound(const CString& file) override;
    void SetOtherBeatSound(const CString& file) override;
    // A click file that is not set or not on disk becomes the default sound
    // of the click folder; both sounds are loaded again. E_INVALIDARG
    // without a player.
    HRESULT CheckClickFiles() override;

    // Through the player's soft-synth face, which is handed a reference of
    // its own (taken back when the player refuses the context); S_FALSE
    // without a player or when it has no such face. A null context is
    // E_FAIL.
    HRESULT Connect(IUnknown* context);
    HRESULT Disconnect();
    // The player's soft-synth face, with a reference; null without a player
    // or when it has none.
    platform::com::ComPtr<IMfxSoftSynth> SynthFace() const;
    HRESULT OnStart(std::int32_t tick);
    HRESULT OnLoop(std::int32_t from, std::int32_t to);
    HRESULT OnStop(std::int32_t tick);

    std::int32_t GetFirstBeatOption() const { return m_options[0]; }
    std::int32_t GetOtherBeatOption() const { return m_options[1]; }
    std::int32_t GetFirstBeatNote() const { return m_firstNote; }
    std::int32_t GetOtherBeatNote() const { return m_otherNote; }
    float GetFirstBeatLevel() const { return m_firstLevel; }
    float GetOtherBeatLevel() const { return m_otherLevel; }
    std::int32_t GetClickDuration() const { return m_duration; }
    float GetGain() const { return m_gain; }
    const CString& GetFirstBeatSound() const { return m_firstFile; }
    const CString& GetOtherBeatSound() const { return m_otherFile; }
    std::int32_t GetSourceNode() const { return m_sourceNode; }
    std::int32_t GetChannelNode() const { return m_channelNode; }
    std::int32_t GetOutputNode() const { return m_outputNode; }
    bool IsSetUp() const { return m_setUp; }
    bool HasPlayer() const { return m_player != nullptr; }

private:
    ~CMetronomeAudio() = default;
    HRESULT Route(IClickGraph* graph);

    platform::com::ComPtr<IClickPlayer> m_player;
    std::int32_t m_options[2] = {0, 0};
    CString m_firstFile;
    CString m_otherFile;
    std::int32_t m_firstNote = 96;
    float m_firstLevel = 101.0f;
    std::int32_t m_otherNote = 92;
    float m_otherLevel = 99.0f;
    std::int32_t m_duration = 60;
    float m_gain = 1.0f;
    std::int32_t m_sourceNode = -1;
    std::int32_t m_channelNode = -1;
    std::int32_t m_outputNode = -1;
    bool m_setUp = false;
};

class CMetronomeAudioFactory final : public IMetronomeAudioFactory {
public:
    IMetronomeAudio* CreateMetronomeAudio() override;
};
CMetronomeAudioFactory& MetronomeAudioFactory();

// The folder of the default click sounds ("Ping Hi.wav", "Ping Low.wav"):
// "Metronome" beside the program, worked out once. A non-empty folder set
// here is used instead (tests); an empty one goes back to the default.
void SetClickSoundFolder(const CString& folder);
CString GetClickSoundFolder();
