// What a linked plug-in on a surround bus shows of itself, for tests that save and reopen it:
// the bus channel of every instance slot, each instance's value of parameter 0, the merged
// parameter count and the instance of each unlinked copy.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "platform/com/unknown.h"

namespace linked_test {

// The plug-in host of a test: no extra buffers, the automation document the test names.
class AutomationHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    IUnknown* ActiveAutomation() override { return automation; }
    IUnknown* automation = nullptr;
};

// A parameter face of a linked instance or of the wrapper itself.
template <class Face>
platform::com::ComPtr<Face> EbsFace(IUnknown* filter) {
    platform::com::ComPtr<Face> face;
    if (filter != nullptr)
        filter->QueryInterface(platform::com::uuidof<Face>(), platform::com::ppvArg(face.GetAddressOf()));
    return face;
}
inline platform::com::ComPtr<IMediaParams> EbsParams(IUnknown* filter) { return EbsFace<IMediaParams>(filter); }
inline std::uint32_t EbsParamCount(IUnknown* filter) {
    std::uint32_t count = 0;
    if (platform::com::ComPtr<IMediaParamInfo> info = EbsFace<IMediaParamInfo>(filter))
        info->GetParamCount(&count);
    return count;
}

// The linker properties of a linked plug-in; null when it runs without a linker.
inline platform::com::ComPtr<ILinkerProperties> LinkerProperties(CDxPlugIn* plugIn) {
    platform::com::ComPtr<ILinkerProperties> props;
    IPluginLinker* linker = nullptr;
    if (plugIn != nullptr && plugIn->GetLinker(&linker) == S_OK && linker != nullptr)
        linker->QueryInterface(platform::com::uuidof<ILinkerProperties>(),
                               platform::com::ppvArg(props.GetAddressOf()));
    return props;
}

// What a reopened linked plug-in must show again: the bus channel of every slot, each
// instance's value of parameter 0, the parameter count (copies included) and where the copies
// sit.
struct EbsLinkedImage {
    std::vector<std::uint32_t> channels;
    std::vector<float> values;
    std::uint32_t paramCount = 0;
    std::vector<std::uint32_t> copies;  // (instance) of each unlinked copy, in order

    static EbsLinkedImage Of(CDxPlugIn* plugIn) {
        EbsLinkedImage image;
        IPluginLinker* linker = nullptr;
        if (plugIn == nullptr || plugIn->GetLinker(&linker) != S_OK || linker == nullptr)
            return image;
        std::uint32_t count = 0;
        linker->GetInstanceCount(&count);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::int32_t second : {0, 1}) {
                std::uint32_t bit = 0;
                linker->GetInstanceChannel(i, second, &bit);
                image.channels.push_back(bit);
            }
            IUnknown* filter = nullptr;
            float value = -1.0f;
            if (linker->GetInstanceFilter(i, &filter) == S_OK)
                if (platform::com::ComPtr<IMediaParams> params = EbsParams(filter))
                    params->GetParam(0, &value);
            image.values.push_back(value);
        }
        image.paramCount = EbsParamCount(plugIn->HasFilter());
        if (platform::com::ComPtr<ILinkerProperties> props = LinkerProperties(plugIn)) {
            std::uint32_t unlinked = 0;
            props->GetUnlinkedParamCount(&unlinked);
            for (std::uint32_t k = 0; k < unlinked; ++k) {
                std::uint32_t instance = 0;
                CString label;
                props->GetUnlinkedParam(image.paramCount - unlinked + k, &instance, &label);
                image.copies.push_back(instance);
            }
        }
        return image;
    }
    bool operator==(const EbsLinkedImage&) const = default;
};

}  // namespace linked_test
