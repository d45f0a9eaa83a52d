// A scripted parameter collection for mixer and clip tests: raw values per parameter, a
// simple volume × balance gain law with the mute rule, scripted ramps, surround values and
// change points, and a log of the gain questions, automation moves, added parameters and
// shut-down calls. Installed as the collection factory by FakeParamCollectionScope.
// Single-threaded use (the mixing thread).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/aud_param_collection.h"

namespace vexil_test {

class FakeAudParamCollection final : public IAudParamCollection, public IMediaParams {
public:
    struct GainCall {
        std::int32_t volume, pan, mute;
        BOOL stereo;
        bool ramp;
    };
    struct Move {
        std::int64_t position;
        BOOL relative;
    };

    // IUnknown (both faces share one count).
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (riid == platform::com::uuidof<IAudParamCollection>() || riid == platform::com::uuidof<IUnknown>()) {
            *out = static_cast<IAudParamCollection*>(this);
        } else if (riid == platform::com::uuidof<IMediaParams>()) {
            *out = static_cast<IMediaParams*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT AddParam(const WCHAR* name, double defaultValue, const GUID* connectionType,
                     const GUID* containerId, std::int32_t containerNumber, const GUID* containerGuid,
                     const GUID* categoryId, const GUID* categoryClsid, const GUID* parameterType,
                     std::uint32_t ignored, std::uint32_t parameterNumber) override {
        added.push_back({name ? name : u"", defaultValue, *connectionType, *containerId, containerNumber,
                         *containerGuid, *categoryId, *categoryClsid, *parameterType, ignored,
                         parameterNumber});
        values.push_back(0.0f);
        return S_OK;
    }
    HRESULT RemoveAllParams() override {
        shutdown.push_back("remove all");
        values.clear();
        return S_OK;
    }
    HRESULT UnadviseAll() override {
        shutdown.push_back("unadvise all");
        return S_OK;
    }
    HRESULT BindAll() override { return S_OK; }
    HRESULT SetTime(std::int64_t position, BOOL relative) override {
        if (logging)
            moves.push_back({position, relative});
        time = relative ? time + position : position;
        return S_OK;
    }
    BOOL IsHeld(std::uint32_t) override { return FALSE; }
    HRESULT GetStereoGains(std::int32_t volume, std::int32_t pan, std::int32_t mute, BOOL stereo, double* left,
                           double* right) override {
        if (logging)
            calls.push_back({volume, pan, mute, stereo, false});
        if (!left || !right || !Valid(volume) || !Valid(pan) || !Valid(mute))
            return E_INVALIDARG;
        *left = *right = 0.0;
        if (gainsResult != S_OK)
            return gainsResult;
        if (mute >= 0 && values[mute] >= 0.5f)
            return S_OK;
        double l = 1.0, r = 1.0;
        if (pan >= 0) {
            const double p = values[pan];
            l = std::min(1.0, 2.0 * (1.0 - p));
            r = std::min(1.0, 2.0 * p);
        }
        if (volume >= 0) {
            l *= values[volume];
            r *= values[volume];
        }
        *left = l;
        *right = r;
        return S_OK;
    }
    HRESULT GetStereoGainSteps(std::int32_t volume, std::int32_t pan, std::int32_t mute, BOOL stereo,
                               double* leftStep, double* rightStep, double* leftStep2, double* rightStep2,
                               std::uint32_t) override {
        if (logging)
            calls.push_back({volume, pan, mute, stereo, true});
        if (!Valid(volume) || !Valid(pan) || !Valid(mute))
            return E_INVALIDARG;
        const bool automated = volume >= 0 && volume == rampedIndex;
        const double s = automated ? step : 0.0;
        if (leftStep)
            *leftStep = s;
        if (rightStep)
            *rightStep = s;
        if (leftStep2)
            *leftStep2 = 0.0;
        if (rightStep2)
            *rightStep2 = 0.0;
        return automated && s != 0.0 ? S_OK : S_FALSE;
    }
    BOOL IsConstant(std::uint32_t index) override {
        return std::find(moving.begin(), moving.end(), index) == moving.end() ? TRUE : FALSE;
    }
    std::int32_t GetChangePoint() override { return 0; }
    std::int32_t GetNextChangePoint() override { return nextChange; }
    std::int32_t GetTime() override { return static_cast<std::int32_t>(time); }
    std::int32_t RefTimeToSample(std::int64_t) override { return 0; }
    HRESULT AppendConnection(IParamConnection*) override {
        if (appendResult != S_OK)
            return appendResult;
        values.push_back(0.0f);
        return S_OK;
    }
    HRESULT ReplaceConnection(std::uint32_t index, IParamConnection*) override {
        return index < values.size() ? S_OK : E_INVALIDARG;
    }
    HRESULT RemoveParam(std::uint32_t index) override {
        if (index >= values.size())
            return E_INVALIDARG;
        values.erase(values.begin() + index);
        ++removed;
        return S_OK;
    }
    HRESULT GetSurroundParams(std::int32_t, std::int32_t first, std::int32_t extra, std::int32_t fixedIndex,
                              AudSurroundParams* record) override {
        surroundAsked = {first, extra, fixedIndex};
        if (!record)
            return E_INVALIDARG;
        *record = surround;
        return S_OK;
    }
    std::uint32_t GetParamCount() override { return static_cast<std::uint32_t>(values.size()); }

    // IMediaParams
    HRESULT GetParam(std::uint32_t index, float* value) override {
        if (!value || index >= values.size())
            return E_INVALIDARG;
        *value = values[index];
        return S_OK;
    }
    HRESULT SetParam(std::uint32_t index, float value) override {
        if (index >= values.size())
            return E_INVALIDARG;
        values[index] = value;
        return S_OK;
    }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return E_NOTIMPL; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return E_NOTIMPL; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }

    // The arguments of every AddParam, in order.
    struct Added {
        std::u16string name;
        double defaultValue;
        GUID connectionType, containerId;
        std::int32_t containerNumber;
        GUID containerGuid, categoryId, categoryClsid, parameterType;
        std::uint32_t ignored, parameterNumber;
    };

    // Script and log.
    std::vector<Added> added;
    std::vector<std::string> shutdown;  // "unadvise all", "remove all" as they come
    std::vector<float> values;
    std::int32_t rampedIndex = -1;  // the volume index whose ramp is automated
    double step = 0.0;
    std::int32_t nextChange = 0x7FFFFFFF;
    std::vector<std::uint32_t> moving;  // parameters that are not constant
    HRESULT gainsResult = S_OK;
    HRESULT appendResult = S_OK;
    AudSurroundParams surround;
    struct {
        std::int32_t first = -2, extra = -2, fixedIndex = -2;
    } surroundAsked;
    // Off: the log stays as it is, so that the fake itself allocates nothing.
    bool logging = true;
    std::vector<GainCall> calls;
    std::vector<Move> moves;
    std::int64_t time = 0;
    int removed = 0;
    std::atomic<ULONG> refs{1};

private:
    bool Valid(std::int32_t index) const {
        return index < 0 || static_cast<std::size_t>(index) < values.size();
    }
};

// Installs the fake as the pins' collection factory for the scope's lifetime.
class FakeParamCollectionScope {
public:
    FakeParamCollectionScope() { SetAudParamCollectionFactory(&Make); }
    ~FakeParamCollectionScope() { SetAudParamCollectionFactory(nullptr); }
    FakeParamCollectionScope(const FakeParamCollectionScope&) = delete;
    FakeParamCollectionScope& operator=(const FakeParamCollectionScope&) = delete;

    static FakeAudParamCollection* Of(IAudParamCollection* collection) {
        return static_cast<FakeAudParamCollection*>(collection);
    }

private:
    static HRESULT Make(IAudioDocument*, IAudParamCollection** out) {
        *out = new FakeAudParamCollection();
        return S_OK;
    }
};

}  // namespace vexil_test
