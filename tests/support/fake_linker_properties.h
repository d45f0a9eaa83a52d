// A surround linker's properties as the linker page sees them: channel names, each instance's
// channel slots, link states, bypass flags and the unlinked copies live in public fields; every
// call that changes something is logged ("assign 4,0,2", "unlinkAll 1", "refresh 0", ...).
// The object lives on the test's stack; its count never deletes it.
#pragma once

#include <string>
#include <vector>

#include "interfaces/plugin_linker.h"

namespace vexil_test {

// Answers queries from public fields that a test fills in beforehand and that the changing calls
// update. Those calls write their log entry before checking any argument, so a refused call is
// logged too. Unlinked copies are addressed by a merged index that starts at paramCount:
// GetUnlinkedParamIndex turns a position into that index, and GetUnlinkedParam and RelinkParam
// take it back.
class FakeLinkerProperties final : public ILinkerProperties {
public:
    struct Instance {
        int first = -1;  // channel index, -1 for none
        int second = -1;
        std::int32_t linkState = 0;  // 0 all linked, 1 some, 2 none
        std::int32_t bypassed = 0;
    };
    struct Copy {
        std::uint32_t instance;
        CString label;
    };

    std::vector<CString> channelNames;
    std::vector<Instance> instances;
    std::vector<Copy> copies;  // unlinked copies, merged index = paramCount + position
    std::uint32_t paramCount = 3;
    // Set to report a channel count that disagrees with the names.
    std::int32_t channelCountSkew = 0;
    std::int32_t mono = 0;
    std::int32_t linkingFixed = 0;
    std::int32_t hasParameters = 1;
    std::vector<std::string> log;
    // Starts at 1 for the test's own reference, so a holder that has released everything it took
    // brings it back to 1.
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == ILinkerProperties::iid) {
            *out = static_cast<ILinkerProperties*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    // The skew is added in signed arithmetic, so it may be negative: three names with a skew of -1
    // report 2.
    HRESULT GetChannelCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(static_cast<std::int32_t>(channelNames.size()) + channelCountSkew);
        return S_OK;
    }
    HRESULT GetInstanceCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(instances.size());
        return S_OK;
    }
    HRESULT GetChannelNames(std::vector<CString>* names) override {
        *names = channelNames;
        return S_OK;
    }
    // Any nonzero second picks the second slot. An unknown instance gives E_INVALIDARG and an
    // empty slot gives E_FAIL; name is left untouched in both cases.
    HRESULT GetInstanceChannelName(std::uint32_t index, std::int32_t second, CString* name, std::int32_t) override {
        if (index >= instances.size()) return E_INVALIDARG;
        const int channel = second ? instances[index].second : instances[index].first;
        if (channel < 0) return E_FAIL;
        *name = channelNames[static_cast<std::size_t>(channel)];
        return S_OK;
    }
    HRESULT AssignChannel(std::uint32_t index, std::int32_t second, std::uint32_t channel) override {
        record("assign", index, second, channel);
        // Assigning to the index just past the end creates the instance, with its other slot still
        // -1. With two instances, index 2 appends a third and index 3 is refused. The append has
        // to come before the range check, which would otherwise let index 2 through to a missing
        // element.
        if (index == instances.size()) instances.push_back({});
        if (index > instances.size()) return E_INVALIDARG;
        (second ? instances[index].second : instances[index].first) = static_cast<int>(channel);
        return S_OK;
    }
    HRESULT IsMonoMode(std::int32_t* out) override {
        *out = mono;
        return S_OK;
    }
    HRESULT IsLinkingFixed(std::int32_t* out) override {
        *out = linkingFixed;
        return S_OK;
    }
    HRESULT HasParameters(std::int32_t* out) override {
        *out = hasParameters;
        return S_OK;
    }
    HRESULT GetInstanceLinkState(std::uint32_t index, std::int32_t* state) override {
        if (index >= instances.size()) return E_INVALIDARG;
        *state = instances[index].linkState;
        return S_OK;
    }
    HRESULT GetUnlinkedParamCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(copies.size());
        return S_OK;
    }
    HRESULT GetUnlinkedParam(std::uint32_t index, std::uint32_t* instance, CString* label) override {
        // The first comparison also keeps the unsigned subtraction from wrapping. With paramCount
        // 3 and two copies, indexes 3 and 4 are accepted, while 2 and 5 are refused.
        if (index < paramCount || index - paramCount >= copies.size()) return E_INVALIDARG;
        *instance = copies[index - paramCount].instance;
        *label = copies[index - paramCount].label;
        return S_OK;
    }
    HRESULT GetUnlinkedParamIndex(std::uint32_t k, std::uint32_t* index) override {
        if (k >= copies.size()) return E_INVALIDARG;
        *index = paramCount + k;
        return S_OK;
    }
    // Changes only the link state; copies stays as the test set it. An unknown index makes at()
    // throw std::out_of_range instead of returning an error code.
    HRESULT UnlinkAllParams(std::uint32_t index) override {
        record("unlinkAll", index);
        instances.at(index).linkState = 2;
        return S_OK;
    }
    HRESULT RelinkAllParams(std::uint32_t index) override {
        record("relinkAll", index);
        instances.at(index).linkState = 0;
        return S_OK;
    }
    // Logs the request and nothing more: a test that expects a new unlinked copy must add it to
    // copies itself.
    HRESULT UnlinkParam(std::uint32_t index, std::uint32_t param) override {
        record("unlink", index, param);
        return S_OK;
    }
    HRESULT RelinkParam(std::uint32_t index) override {
        record("relink", index);
        if (index < paramCount || index - paramCount >= copies.size()) return E_INVALIDARG;
        // Erasing moves later copies down by one merged index. With paramCount 3 and three copies,
        // relinking 4 turns the old 5 into 4, so a caller relinking several must go from the
        // highest down or ask for the indexes again. The instance's linkState does not change.
        copies.erase(copies.begin() + (index - paramCount));
        return S_OK;
    }
    HRESULT SetInstanceBypass(std::uint32_t index, std::int32_t bypassed) override {
        // The flag is logged as unsigned, so a value of -1 would read 4294967295 in the log, while
        // the field keeps the signed value.
        record("bypass", index, static_cast<std::uint32_t>(bypassed));
        instances.at(index).bypassed = bypassed;
        return S_OK;
    }
    HRESULT GetInstanceBypass(std::uint32_t index, std::int32_t* bypassed) override {
        if (index >= instances.size()) return E_INVALIDARG;
        *bypassed = instances[index].bypassed;
        return S_OK;
    }
    HRESULT Refresh(std::int32_t notify) override {
        record("refresh", static_cast<std::uint32_t>(notify));
        return S_OK;
    }

private:
    template <class... Args>
    void record(const char* what, Args... args) {
        std::string entry = what;
        // The fold handles the arguments from left to right and switches the separator to a comma
        // after the first, so 4, 0 and 2 become " 4,0,2" behind the call's name.
        char sep = ' ';
        ((entry += sep, entry += std::to_string(args), sep = ','), ...);
        log.push_back(entry);
    }
};

}  // namespace vexil_test
