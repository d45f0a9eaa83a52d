// IEffectsBin: a track's chain of effect plug-ins as the data model sees it:
// the effects in order with their reference records and plug-in objects, and
// one value of the bin as a whole. The plug-in host implements it and hands
// out a track's bin through ITrackEffectsBins, registered at start-up.
// IVSTWrapper is the wrapper of a plug-in of a foreign format. User-interface
// thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

class CTrack;
class IAudioDocument;

// What plug-in an effect of a bin is.
struct PlugInReference {
    static constexpr std::uint32_t kPlugIn = 4;
    std::uint32_t kind = kPlugIn;
    // Both 0 on a soft synth.
    std::uint32_t kindWords[2] = {0, 0};
    CLSID clsid = GUID_NULL;
    // The effect's own identity in the project.
    GUID instance = GUID_NULL;
};

class IEffectsBin {
public:
    virtual std::int32_t GetEffectCount() = 0;
    // Inserts the plug-in the record names at index; mode 3 inserts a copy
    // of another bin's effect.
    virtual HRESULT InsertEffect(std::int32_t index, const PlugInReference& reference,
                                 std::int32_t mode) = 0;
    virtual HRESULT GetEffectReference(std::int32_t index, PlugInReference* out) = 0;
    // The plug-in object, with a reference.
    virtual HRESULT GetEffectObject(std::int32_t index, IUnknown** out) = 0;
    virtual std::int32_t GetBinValue() = 0;
    virtual void SetBinValue(std::int32_t value) = 0;
    // Hands the bin the project's audio document (a bin that keeps none
    // ignores it).
    virtual HRESULT SetDocument(IAudioDocument* document) {
        (void)document;
        return S_OK;
    }

protected:
    ~IEffectsBin() = default;
};

class ITrackEffectsBins {
public:
    // The track's bin; with `create` one is made when it has none. Null
    // when there is none.
    virtual IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) = 0;

protected:
    ~ITrackEffectsBins() = default;
};

struct IVSTWrapper : IUnknown {
    VEXIL_INTERFACE_ID(IVSTWrapper, "5C0E6A3B-94D1-4F7E-A2B8-31F6D07C9E45");
    // Kinds 1 and 3 wrap soft synths.
    virtual HRESULT GetWrapperKind(std::int32_t* kind) = 0;
    // The size of the state block the next load reads.
    virtual HRESULT SetStateSize(std::uint32_t bytes) = 0;

protected:
    ~IVSTWrapper() = default;
};
