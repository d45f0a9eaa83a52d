// CClickPlayer: the program's own audio click player, created by the click
// player's class identifier when no other player is registered. It plays one
// sound on the first beat of each measure and another on the other beats of
// the meter in force, finding the beats through the host context it is
// connected to (sample, tick and measure-beat conversions and the meter map).
// A beat's sound is its loaded WAVE file, or a short tone at the beat's note
// when the file cannot be used or the beat's option word is 1. Settings and
// the context are set on the user-interface thread; RenderClick runs on the
// rendering threads and never allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/plugins/alloc/spin_lock.h"
#include "interfaces/click_player.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/mfx_maps.h"
#include "interfaces/mp_host_services.h"
#include "platform/com/unknown.h"

// What the click node asks of an effect in its bin: add the click sounding in
// frames [firstFrame, firstFrame + frames) of the song (at `rate`) into
// interleaved stereo floats. A jump in the frames (or `discontinuity`) cuts a
// sounding click. *sounded tells whether anything was added.
struct IClickRender : IUnknown {
    VEXIL_INTERFACE_ID(IClickRender, "6A0E7C52-93D4-4B8E-9F61-0C2D55A3B7E1");
    using InterfaceBase = IUnknown;

    virtual HRESULT RenderClick(std::int64_t firstFrame, std::int32_t frames, std::uint32_t rate,
                                BOOL discontinuity, float* stereo, bool* sounded) = 0;

protected:
    ~IClickRender() = default;
};

class CClickPlayer final
    : public platform::com::ComObject<CClickPlayer, IClickPlayer, IMfxSoftSynth, IClickRender> {
public:
    static constexpr bool kAggregatable = false;

    // The option word of a beat: 0 plays its sound file (the tone when the
    // file is missing or unreadable), 1 always plays the tone.
    static constexpr std::int32_t kOptionSound = 0;
    static constexpr std::int32_t kOptionTone = 1;

    CClickPlayer() = default;
    ~CClickPlayer();

    // ---- IClickPlayer. *result is 1 when the file was loaded, else 0 (and
    // S_FALSE); out-of-range settings are clamped.
    HRESULT LoadFirstBeatSound(const char* key, const char* path, std::int32_t* result) override;
    HRESULT LoadOtherBeatSound(const char* key, const char* path, std::int32_t* result) override;
    HRESULT SetDuration(std::int32_t ticks) override;
    HRESULT SetFirstBeatNote(std::int32_t note) override;
    HRESULT SetFirstBeatLevel(std::int32_t level) override;
    HRESULT SetOtherBeatNote(std::int32_t note) override;
    HRESULT SetOtherBeatLevel(std::int32_t level) override;
    HRESULT SetGain(float gain) override;
    HRESULT Prepare(std::int32_t flag) override;
    HRESULT SetFirstBeatOption(std::int32_t option) override;
    HRESULT SetOtherBeatOption(std::int32_t option) override;
    HRESULT Enable(BOOL on) override;

    // ---- IMfxSoftSynth: the host context (its time and meter faces), and
    // the transport's start, loop and stop, each of which cuts a sounding
    // click. The player takes no MIDI and has no names.
    HRESULT Connect(IUnknown* context) override;
    HRESULT Disconnect() override;
    HRESULT OnStart(std::int32_t time) override;
    HRESULT OnLoop(std::int32_t restartTime, std::int32_t stopTime) override;
    HRESULT OnStop(std::int32_t time) override;
    HRESULT OnEvents(std::int32_t, std::int32_t, std::int32_t, IMfxEventQueue*) override {
        return S_OK;
    }
    HRESULT OnInput(IMfxDataQueue*, std::int32_t) override { return S_OK; }
    HRESULT QueryPatchA(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT QueryPatchB(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT TestNoteNames(std::int32_t, std::int32_t) override { return S_FALSE; }
    HRESULT GetPatchNames(std::int32_t, IMfxSynthNames**) override { return E_NOTIMPL; }
    HRESULT GetNoteNames(std::int32_t, std::int32_t, IMfxSynthNames**) override {
        return E_NOTIMPL;
    }
    HRESULT GetControllerNames(IMfxSynthNames**) override { return E_NOTIMPL; }
    HRESULT GetRpnNames(IMfxSynthNames**) override { return E_NOTIMPL; }
    HRESULT GetNrpnNames(IMfxSynthNames**) override { return E_NOTIMPL; }

    // ---- IClickRender: silent while disabled or without a context.
    HRESULT RenderClick(std::int64_t firstFrame, std::int32_t frames, std::uint32_t rate,
                        BOOL discontinuity, float* stereo, bool* sounded) override;

    // The first sample of a beat's tone (and of a beat's sound scaled alike):
    // gain × level / 127 × this.
    static constexpr float kHeadroom = 0.5f;

private:
    // A loaded sound: interleaved stereo floats at the file's rate.
    struct Sound {
        std::vector<float> frames;
        std::uint32_t rate = 0;
    };
    // The click that sounds: its beat kind and how far it has played.
    struct Voice {
        bool active = false;
        int beat = 0;               // 0 first beat, 1 other beats
        std::int64_t played = 0;    // frames since its onset
        std::int64_t length = 0;    // frames of a tone
    };
    HRESULT LoadSound(int beat, const char* path, std::int32_t* result);
    // Adds the voice into frames [from, to) of the block.
    void Play(Voice& voice, float* stereo, std::int32_t from, std::int32_t to, std::uint32_t rate);
    // The beats whose onsets lie in [first, first + frames); the walk uses
    // the context's conversions. False when the context cannot answer.
    bool NextBeatAtOrAfter(std::int64_t frame, std::int64_t* beatFrame, std::int32_t* beatTick,
                           bool* firstBeat);
    std::int32_t TicksPerBeatAt(std::int32_t tick);

    std::atomic<bool> m_enabled{false};
    std::atomic<std::int32_t> m_duration{60};
    std::array<std::atomic<std::int32_t>, 2> m_notes{96, 92};
    std::array<std::atomic<std::int32_t>, 2> m_levels{101, 99};
    std::array<std::atomic<std::int32_t>, 2> m_options{0, 0};
    std::atomic<float> m_gain{1.0f};

    // Guards the sounds and the context between the user-interface thread's
    // swaps and a render; held only for a swap or one block.
    CSpinLock m_lock;
    std::array<std::unique_ptr<Sound>, 2> m_sounds;
    IMPTimeInfo* m_time = nullptr;
    IMfxMeterMap* m_meters = nullptr;

    // Rendering threads only (one render at a time).
    Voice m_voice;
    std::int64_t m_nextFrame = 0;
    std::atomic<bool> m_cutRequested{false};
};

// Makes the program's click player creatable by the click player's class
// identifier (once; later calls answer the first result). CO_E_OBJISREG when
// another class object holds the identifier already: that one is used.
HRESULT RegisterBuiltInClickPlayer();
