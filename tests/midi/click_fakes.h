// A click player and a processing graph for the audio click's tests: the
// player logs every call it gets, in order; the graph logs its calls and
// hands out the player from its effect bin.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/click_graph.h"
#include "interfaces/click_player.h"
#include "interfaces/mfx_filters.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "tests/support/plugins/test_plugin_kit.h"

namespace click_test {

using platform::com::ComPtr;

// A click player that logs every call it gets, in order.
class McPlayer final : public IClickPlayer, public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth> {
public:
    std::vector<std::string> log;
    bool synthFace = true;
    HRESULT prepareResult = S_OK;
    int contextRefs = 0;
    // A failure refuses the context, and with it the reference handed over.
    HRESULT connectResult = S_OK;

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid == platform::com::uuidof<IUnknown>() ||
            riid == platform::com::uuidof<IClickPlayer>())
            *out = static_cast<IClickPlayer*>(this);
        else if (synthFace && riid == platform::com::uuidof<IMfxSoftSynth>())
            *out = static_cast<IMfxSoftSynth*>(this);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT LoadFirstBeatSound(const char* key, const char* path, std::int32_t*) override {
        return Log(std::string("sound ") + key + " " + path);
    }
    HRESULT LoadOtherBeatSound(const char* key, const char* path, std::int32_t*) override {
        return Log(std::string("sound ") + key + " " + path);
    }
    HRESULT SetDuration(std::int32_t v) override { return Log("duration " + std::to_string(v)); }
    HRESULT SetFirstBeatNote(std::int32_t v) override { return Log("first note " + std::to_string(v)); }
    HRESULT SetFirstBeatLevel(std::int32_t v) override {
        return Log("first level " + std::to_string(v));
    }
    HRESULT SetOtherBeatNote(std::int32_t v) override { return Log("other note " + std::to_string(v)); }
    HRESULT SetOtherBeatLevel(std::int32_t v) override {
        return Log("other level " + std::to_string(v));
    }
    HRESULT SetGain(float v) override { return Log("gain " + std::to_string(v)); }
    HRESULT Prepare(std::int32_t v) override {
        Log("prepare " + std::to_string(v));
        return prepareResult;
    }
    HRESULT SetFirstBeatOption(std::int32_t v) override {
        return Log("first option " + std::to_string(v));
    }
    HRESULT SetOtherBeatOption(std::int32_t v) override {
        return Log("other option " + std::to_string(v));
    }
    HRESULT Enable(BOOL on) override { return Log("enable " + std::to_string(on)); }

    HRESULT Connect(IUnknown* context) override {
        Log("connect");
        if (FAILED(connectResult))
            return connectResult;
        context->Release();  // the reference handed over
        ++contextRefs;
        return S_OK;
    }
    HRESULT Disconnect() override { return Log("disconnect"); }
    HRESULT OnStart(std::int32_t t) override {
        Log("start " + std::to_string(t));
        return 7;
    }
    HRESULT OnLoop(std::int32_t a, std::int32_t b) override {
        return Log("loop " + std::to_string(a) + " " + std::to_string(b));
    }
    HRESULT OnStop(std::int32_t t) override { return Log("stop " + std::to_string(t)); }

private:
    virtual ~McPlayer() = default;
    HRESULT Log(std::string entry) {
        log.push_back(std::move(entry));
        return S_OK;
    }
    ULONG m_refs = 1;
};

// A processing graph that logs the calls and hands out the test player.
class McGraph final : public IClickGraph {
public:
    std::vector<std::string> log;
    std::int32_t nextNode = 40;
    std::int32_t defaultOutput = 3;
    std::int32_t connectedTo = -1;  // where the source's first output goes
    std::vector<CLSID> effects;
    ComPtr<McPlayer> player;
    bool nodeExists = true;
    HRESULT failRemove = S_OK;
    HRESULT failGetEffect = S_OK;

    HRESULT NewNodeId(std::int32_t* node) override {
        *node = nextNode++;
        return Log("new node " + std::to_string(*node));
    }
    HRESULT CreateClickChannel(std::int32_t source, std::int32_t* channel) override {
        *channel = 90;
        return Log("channel for " + std::to_string(source));
    }
    HRESULT SetUpClickChannel(std::int32_t channel) override {
        return Log("set up channel " + std::to_string(channel));
    }
    HRESULT GetDefaultOutput(std::int32_t* output) override {
        *output = defaultOutput;
        return Log("default output");
    }
    HRESULT FindNode(std::int32_t node) override {
        Log("find " + std::to_string(node));
        return nodeExists ? S_OK : S_FALSE;
    }
    HRESULT GetOutputConnection(std::int32_t node, std::int32_t* output) override {
        *output = connectedTo;
        return Log("connection of " + std::to_string(node));
    }
    HRESULT ConnectToOutput(std::int32_t node, std::int32_t output) override {
        connectedTo = output;
        return Log("connect " + std::to_string(node) + " to " + std::to_string(output));
    }
    HRESULT StopSource(std::int32_t node) override { return Log("stop " + std::to_string(node)); }
    HRESULT RemoveNode(std::int32_t node) override {
        Log("remove " + std::to_string(node));
        return failRemove;
    }
    HRESULT SwitchSource(std::int32_t node, BOOL halt) override {
        return Log("switch " + std::to_string(node) + " " + std::to_string(halt));
    }
    HRESULT GetEffectCount(std::int32_t, std::int32_t* count) override {
        *count = static_cast<std::int32_t>(effects.size());
        return S_OK;
    }
    HRESULT InsertEffect(std::int32_t node, const CLSID& clsid, std::int32_t flags,
                         const std::u16string& name) override {
        effects.push_back(clsid);
        return Log("insert " + std::to_string(node) + " " + platform::text::toUtf8(name) + " " +
                   std::to_string(flags));
    }
    HRESULT GetEffect(std::int32_t, std::int32_t index, IUnknown** effect) override {
        if (FAILED(failGetEffect))
            return failGetEffect;
        Log("effect " + std::to_string(index));
        *effect = static_cast<IClickPlayer*>(player.Get());
        (*effect)->AddRef();
        return S_OK;
    }
    HRESULT GetEffectClass(std::int32_t, std::int32_t index, CLSID* clsid) override {
        *clsid = effects[static_cast<std::size_t>(index)];
        return S_OK;
    }

private:
    HRESULT Log(std::string entry) {
        log.push_back(std::move(entry));
        return S_OK;
    }
};

}  // namespace click_test
