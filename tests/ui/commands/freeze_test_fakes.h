// Stand-ins of the freeze tests: a render as the offline bounce hands it
// over (a new stream on the track, which its undo record takes away and
// puts back, and deletes when it goes while the stream is off the track);
// MIDI ports where port 3 plays the tests' synth class, and effects bins
// holding that synth on the listed synth tracks; a rack of that one synth
// with its freeze state, on switch and loaded instance. Tests only.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/effects_bin.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/synth_rack.h"
#include "interfaces/undo_action.h"
#include "midi/host/rewire_device.h"
#include "model/events/event.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/cstring.h"

namespace freeze_test {

class RenderRecord final : public CUndoAction {
public:
    RenderRecord(CTrack* track, CStream* stream) : track_(track), stream_(stream) {}
    ~RenderRecord() override {
        if (!onTrack_)
            CStream::DestroyStream(stream_);
    }
    CString GetName() override { return CString(u"Render"); }
    BOOL IsDone() override { return onTrack_; }
    BOOL IsUndone() override { return !onTrack_; }
    BOOL Undo() override {
        track_->RemoveStream(stream_);
        onTrack_ = FALSE;
        return TRUE;
    }
    BOOL Redo() override {
        track_->AddStream(-1, stream_);
        onTrack_ = TRUE;
        return TRUE;
    }

private:
    CTrack* track_;
    CStream* stream_;
    BOOL onTrack_ = TRUE;
};

inline constexpr GUID kSynthClass = {0x5a1d7e01, 0x2b3c, 0x4d5e, {0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6}};

class SynthPorts final : public IMidiOutPorts {
public:
    SynthPorts() { SetMidiOutPorts(this); }
    ~SynthPorts() { SetMidiOutPorts(nullptr); }
    HRESULT GetMidiOutDevice(CSeq*, std::int32_t, std::int32_t*) override { return S_FALSE; }
    HRESULT SendToPortNow(std::int32_t, std::int32_t, const CEvent&) override { return S_OK; }
    HRESULT SendToTrackOutput(CTrack*, const CEvent&) override { return S_FALSE; }
    std::int32_t GetMidiOutPortCount(CSeq*) override { return 4; }
    HRESULT GetPortSynthClsid(CSeq*, std::int32_t port, GUID* clsid) override {
        if (port != 3)
            return S_FALSE;
        *clsid = kSynthClass;
        return S_OK;
    }
};

class SynthBins final : public ITrackEffectsBins, public IEffectsBin {
public:
    SynthBins() { SetTrackEffectsBins(this); }
    ~SynthBins() { SetTrackEffectsBins(nullptr); }
    IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL) override {
        for (CTrack* t : synthTracks)
            if (t == track)
                return this;
        return nullptr;
    }
    std::int32_t GetEffectCount() override { return 1; }
    HRESULT InsertEffect(std::int32_t, const PlugInReference&, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetEffectReference(std::int32_t index, PlugInReference* out) override {
        if (index != 0)
            return E_INVALIDARG;
        *out = PlugInReference{};
        out->clsid = kSynthClass;
        return S_OK;
    }
    HRESULT GetEffectObject(std::int32_t, IUnknown**) override { return E_NOTIMPL; }
    std::int32_t GetBinValue() override { return 0; }
    void SetBinValue(std::int32_t) override {}
    std::vector<CTrack*> synthTracks;
};

class SynthObject final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// A synth that is a device of a ReWire host: it answers the device's face.
class ReWireSynthObject final : public IReWireDevice {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (iid != platform::com::uuidof<IReWireDevice>() && iid != platform::com::uuidof<IUnknown>())
            return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IReWireDevice*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT Open(const char*) override { return S_OK; }
    HRESULT Activate() override { return S_OK; }
    HRESULT GetUsage(std::int32_t, std::int32_t* count) override {
        *count = 1;
        return S_OK;
    }
    std::int32_t IsRunning() override { return 1; }
    HRESULT Quit(std::uint32_t) override { return S_OK; }
    HRESULT Close(std::uint32_t) override { return S_OK; }
    HRESULT SetMode(std::int32_t) override { return S_OK; }
    std::int32_t CheckClose() override { return 1; }
    ULONG refs = 1;
};

// A rack of one synth with the freeze members: the state, the on switch
// (refused while frozen or unloaded, as the real rack refuses it) and the
// instance that unloading lets go.
class SynthRack final : public ISynthRack {
public:
    std::int32_t GetOutputCount() override { return 1; }
    std::int32_t GetSynthOfOutput(std::int32_t output) override { return output == 0 ? 0 : -1; }
    GUID GetClsid(std::int32_t synth) override { return synth == 0 ? kSynthClass : GUID_NULL; }
    void OnSynthSoloChanged(const GUID&) override {}
    void OnSynthMuteChanged(const GUID&) override {}
    std::int32_t GetSynthCount() override { return 1; }
    void Destroy() override {}
    std::int32_t FindSynthPort(IUnknown* synth) override {
        return loaded && synth == static_cast<IUnknown*>(&object) ? 0 : -1;
    }
    std::u16string GetDisplayName(std::int32_t index) override {
        return index == 0 ? std::u16string(loaded ? u"Synth 1" : u"( Synth 1 )") : std::u16string();
    }
    HRESULT GetSynthFreezeState(std::int32_t index, std::int32_t* out) override {
        if (index != 0)
            return E_INVALIDARG;
        *out = state;
        return S_OK;
    }
    HRESULT SetSynthFreezeState(std::int32_t index, std::int32_t value) override {
        if (index != 0)
            return E_INVALIDARG;
        state = value;
        return S_OK;
    }
    HRESULT EnableSynth(std::int32_t index, BOOL value) override {
        if (index != 0)
            return E_INVALIDARG;
        if (value && (state == 1 || !loaded))
            return S_FALSE;
        on = value != FALSE;
        return on ? S_OK : S_FALSE;
    }
    HRESULT IsConnected(std::int32_t index) override {
        if (index != 0)
            return E_INVALIDARG;
        return on ? S_OK : S_FALSE;
    }
    HRESULT UnloadSynth(std::int32_t index) override {
        if (index != 0)
            return E_INVALIDARG;
        loaded = false;
        ++unloads;
        return S_OK;
    }
    HRESULT ReloadSynth(std::int32_t index) override {
        if (index != 0)
            return E_INVALIDARG;
        loaded = true;
        return S_OK;
    }
    IUnknown* GetSynth(std::int32_t index) override {
        if (index != 0 || !loaded)
            return nullptr;
        IUnknown* synth = instance ? instance : &object;
        synth->AddRef();
        return synth;
    }
    std::int32_t state = 0;
    bool on = true;
    bool loaded = true;
    int unloads = 0;
    SynthObject object;
    // Another instance for the synth (null: `object`).
    IUnknown* instance = nullptr;
};

}  // namespace freeze_test
