// A plug-in instance's stored record (class 0x2009) read into an instance without filter; a
// record that loads is written back, which hands the kept state on unchanged.
#include "audio/plugins/instance/dx_plug_in.h"
#include "platform/com/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CDxPlugIn instance;
    platform::com::ComPtr<IStream> in;
    if (FAILED(platform::com::CreateMemoryStream({data, size}, in.GetAddressOf())))
        return 0;
    if (FAILED(instance.GetPersist()->Load(in.Get())))
        return 0;
    platform::com::ComPtr<IStream> out;
    if (SUCCEEDED(platform::com::CreateMemoryStream(out.GetAddressOf())))
        instance.GetPersist()->Save(out.Get(), TRUE);
    return 0;
}
