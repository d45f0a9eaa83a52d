// Fakes shared by the parameter tests: a plug-in-like parameter target
// (one range for every parameter, records what it is given, an optional
// capture face) and an audio document that hands out an automation document.
// Test thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/audio_document.h"
#include "interfaces/media_params.h"
#include "tests/support/inert_audio_document.h"

namespace params_test {

// A plug-in-like target with one range for every parameter.
class FakeParamTarget final : public IMediaParams, public IMediaParamInfo, public IMediaParamsCapture {
public:
    // Begin and end calls share this one record type and one list, so their order relative to each
    // other can be checked; begin tells them apart.
    struct Capture {
        bool begin;
        std::uint32_t index;
        std::int64_t time;
        std::uint32_t flags;
    };
    FakeParamTarget() = default;
    // The neutral value is not a parameter here: it stays 440 for any range unless the test sets
    // the field.
    FakeParamTarget(float low, float high, std::uint32_t capsOf, bool capture)
        : lo(low), hi(high), caps(capsOf), withCapture(capture) {}

    float lo = 20.0f, hi = 20000.0f, neutral = 440.0f;
    std::uint32_t caps = 0;
    bool withCapture = true;
    std::vector<std::pair<std::uint32_t, float>> sets;
    // Entry i names the parameter of envelopes[i]; AddEnvelope pushes to both lists together.
    std::vector<std::uint32_t> envelopeIndex;
    std::vector<std::vector<MP_ENVELOPE_SEGMENT>> envelopes;
    // Start and end times only; the parameter index of the call is not kept.
    std::vector<std::pair<std::int64_t, std::int64_t>> flushes;
    std::vector<Capture> captures;
    // Starts at 1 for the test's own hold, so a test can compare it afterwards to see whether
    // references were given back.
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID riid, void** out) override {
        using platform::com::uuidof;
        // IUnknown is answered through the IMediaParams base each time, which keeps the object's
        // identity pointer the same for all askers. The capture face is refused when withCapture
        // is false, and a refusal leaves the count untouched.
        if (riid == uuidof<IMediaParams>() || riid == uuidof<IUnknown>())
            *out = static_cast<IMediaParams*>(this);
        else if (riid == uuidof<IMediaParamInfo>())
            *out = static_cast<IMediaParamInfo*>(this);
        else if (riid == uuidof<IMediaParamsCapture>() && withCapture)
            *out = static_cast<IMediaParamsCapture*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Never deletes the object, even at 0, so the fake can be a local or a member.
    ULONG Release() override { return --refs; }

    HRESULT GetParam(std::uint32_t, float*) override { return E_NOTIMPL; }
    // The value is stored as given, without clamping to lo and hi, so a test sees exactly what the
    // caller computed.
    HRESULT SetParam(std::uint32_t index, float value) override {
        sets.emplace_back(index, value);
        return S_OK;
    }
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count,
                        MP_ENVELOPE_SEGMENT* segments) override {
        envelopeIndex.push_back(index);
        // The segments are copied, so the caller's array need not outlive the call; a count of 0
        // records an empty envelope.
        envelopes.emplace_back(segments, segments + count);
        return S_OK;
    }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t a, std::int64_t b) override {
        flushes.emplace_back(a, b);
        return S_OK;
    }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }

    HRESULT GetParamCount(std::uint32_t* count) override {
        *count = 4;
        return S_OK;
    }
    // The index is ignored and any index succeeds. Clearing the structure first leaves the fields
    // not set below at zero.
    HRESULT GetParamInfo(std::uint32_t, _MP_PARAMINFO* info) override {
        *info = {};
        info->mpType = MPT_FLOAT;
        info->mpdMinValue = lo;
        info->mpdMaxValue = hi;
        info->mpdNeutralValue = neutral;
        info->mopCaps = caps;
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }

    // Both capture calls only append to the list; an end without a begin is recorded like any
    // other.
    HRESULT BeginCapture(std::uint32_t index, std::int64_t t, std::uint32_t flags) override {
        captures.push_back({true, index, t, flags});
        return S_OK;
    }
    HRESULT EndCapture(std::uint32_t index, std::int64_t t, std::uint32_t flags) override {
        captures.push_back({false, index, t, flags});
        return S_OK;
    }
};

// The owner of parameter collections: only its automation document matters.
class FakeParamOwner final : public vexil_test::InertAudioDocument {
public:
    // Borrowed: the owner takes no reference for itself, so the document must outlive its use
    // here. Null makes GetAutomationDoc fail.
    IAutomationDoc* doc = nullptr;
    ITopologyManager* GetTopology() override { return nullptr; }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        if (!doc)
            return E_FAIL;
        // The caller receives a reference of its own and has to release it; on the failing path
        // above, the out pointer is not written.
        doc->AddRef();
        *out = doc;
        return S_OK;
    }
    void SetTimeServer(ITimeServer*) override {}
    void SetPitchMarkers(IPitchMarkers*) override {}
    std::int32_t GetSampleRate() override { return 48000; }
    std::int32_t GetBitDepth() override { return 24; }
    std::uint32_t GetFolderWord() override { return 0; }
    void Delete() override {}
};

}  // namespace params_test
