// The EQ filter's library: registered, created by class identifier, answering its faces with
// its 31 parameters, saving through IPersistStream, and unloaded once its last filter goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/plugins/eq/filter/eq_filter.h"
#include "audio/plugins/eq/filter/eq_filter_ids.h"
#include "interfaces/media_params.h"
#include "platform/com/class_registry.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/media/base_filter.h"
#include "platform/system/dynlib.h"

namespace {

using platform::com::ComPtr;
using platform::com::uuidof;

// Runs one filter class through its whole life in a fixed order: load, register, create, use,
// release, unload, unregister. The steps depend on each other, so the ones later steps need are
// ASSERTs that end the test, while plain value checks are EXPECTs.
TEST(EqFilterLibraryTest, CreatedByClassIdentifierAndUnloaded) {
    platform::DynamicLibrary lib;
    ASSERT_TRUE(lib.load(std::filesystem::absolute(VEXIL_EQ_FILTER_LIBRARY))) << lib.error();
    auto registerServer = lib.function<HRESULT (*)()>("DllRegisterServer");
    auto canUnload = lib.function<HRESULT (*)()>("DllCanUnloadNow");
    auto unregisterServer = lib.function<HRESULT (*)()>("DllUnregisterServer");
    // All three exports are looked up and checked before the first call, so a missing one fails
    // here instead of calling through a null pointer.
    ASSERT_TRUE(registerServer && canUnload && unregisterServer);
    ASSERT_EQ(registerServer(), S_OK);

    {
        // Every interface pointer lives in this inner block. The closing brace releases them all,
        // which the S_OK from canUnload further down relies on.
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(
            CoCreateInstance(CLSID_EqFilter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IBaseFilter>(),
                             reinterpret_cast<void**>(filter.GetAddressOf())),
            S_OK);
        // One live filter is enough to hold the library, hence S_FALSE here.
        EXPECT_EQ(canUnload(), S_FALSE);
        CLSID id{};
        ASSERT_EQ(filter->GetClassID(&id), S_OK);
        EXPECT_EQ(id, CLSID_EqFilter);

        ComPtr<IMediaParams> params;
        ComPtr<IMediaParamInfo> info;
        ComPtr<IMediaParamsCapture> capture;
        ComPtr<IMediaParamsSetUICallback> callback;
        ComPtr<IPersistStream> persist;
        // Each successful QueryInterface adds a reference to the same filter, held by its ComPtr
        // until the block ends.
        ASSERT_EQ(filter->QueryInterface(uuidof<IMediaParams>(),
                                         reinterpret_cast<void**>(params.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(filter->QueryInterface(uuidof<IMediaParamInfo>(),
                                         reinterpret_cast<void**>(info.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(filter->QueryInterface(uuidof<IMediaParamsCapture>(),
                                         reinterpret_cast<void**>(capture.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(filter->QueryInterface(uuidof<IMediaParamsSetUICallback>(),
                                         reinterpret_cast<void**>(callback.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(filter->QueryInterface(uuidof<IPersistStream>(),
                                         reinterpret_cast<void**>(persist.GetAddressOf())),
                  S_OK);

        std::uint32_t count = 0;
        ASSERT_EQ(info->GetParamCount(&count), S_OK);
        // Six bands with five values each (switch, type, frequency, gain, width) plus one trim: 6
        // * 5 + 1 = 31.
        EXPECT_EQ(count, 31u);
        _MP_PARAMINFO pi{};
        ASSERT_EQ(info->GetParamInfo(9, &pi), S_OK);
        EXPECT_EQ(pi.mpType, MPT_ENUM);
        // The five filter types are numbered 0 to 4, so 4 is the top of the range.
        EXPECT_EQ(pi.mpdMaxValue, 4.0f);
        GUID format{};
        std::int64_t data = -1;
        ASSERT_EQ(info->GetCurrentTimeFormat(&format, &data), S_OK);
        EXPECT_EQ(format, GUID_TIME_REFERENCE);
        EXPECT_EQ(params->SetTimeFormat(GUID_TIME_REFERENCE, 0), S_OK);
        EXPECT_EQ(params->SetTimeFormat(GUID_NULL, 0), E_INVALIDARG);

        // Changing a parameter has to mark the filter as unsaved. 0.75 is exact in binary, so it
        // can be compared without a tolerance after the round trip.
        ASSERT_EQ(params->SetParam(kEqGainParam + 2, 0.75f), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_OK);
        ULARGE_INTEGER size{};
        ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
        // The announced maximum equals the size actually written below, so a change to the saved
        // layout must update both checks.
        EXPECT_EQ(size.QuadPart, 132u);
        ComPtr<IStream> saved;
        ASSERT_EQ(platform::com::CreateMemoryStream(saved.GetAddressOf()), S_OK);
        // TRUE asks Save to clear the dirty flag; the next check depends on it.
        ASSERT_EQ(persist->Save(saved.Get(), TRUE), S_OK);
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(platform::com::GetMemoryStreamBytes(saved.Get(), &bytes), S_OK);
        ASSERT_EQ(bytes.size(), 132u);

        // A second filter takes the state over.
        ComPtr<IPersistStream> other;
        ASSERT_EQ(CoCreateInstance(CLSID_EqFilter, nullptr, CLSCTX_INPROC_SERVER,
                                   uuidof<IPersistStream>(),
                                   reinterpret_cast<void**>(other.GetAddressOf())),
                  S_OK);
        ComPtr<IStream> in;
        // Loading uses a new stream built from the bytes, as the seek position of the first one
        // stands after the data just written.
        ASSERT_EQ(platform::com::CreateMemoryStream(bytes, in.GetAddressOf()), S_OK);
        ASSERT_EQ(other->Load(in.Get()), S_OK);
        ComPtr<IMediaParams> otherParams;
        ASSERT_EQ(other->QueryInterface(uuidof<IMediaParams>(),
                                        reinterpret_cast<void**>(otherParams.GetAddressOf())),
                  S_OK);
        float v = 0.0f;
        // SetParam is never called on this second filter, so the value has to arrive through Load.
        ASSERT_EQ(otherParams->GetParam(kEqGainParam + 2, &v), S_OK);
        EXPECT_EQ(v, 0.75f);

        EXPECT_EQ(capture->BeginCapture(3, 0, 0), S_OK);
        // With 31 parameters the valid indexes are 0 to 30: 3 is accepted and 40 refused.
        EXPECT_EQ(capture->BeginCapture(40, 0, 0), E_INVALIDARG);
        EXPECT_EQ(callback->SetUICallback(nullptr), S_OK);
        // The filter is never listed as a user plug-in: other classes are not its to make.
        IClassFactory* factory = nullptr;
        // This calls the function directly, not through the loaded library. The request is
        // refused, so the raw pointer receives no factory to release.
        EXPECT_EQ(eq_filter::GetClassObject(GUID_NULL, IID_IClassFactory,
                                            reinterpret_cast<void**>(&factory)),
                  CLASS_E_CLASSNOTAVAILABLE);
    }
    // A reference leaked anywhere in the block above would still give S_FALSE here.
    EXPECT_EQ(canUnload(), S_OK);
    // A delay of 0 asks COM to drop unused libraries at once. The test's own load through lib
    // still stands, so unregisterServer can be called afterwards.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_EQ(unregisterServer(), S_OK);
    ComPtr<IBaseFilter> gone;
    // With the registration gone, creation has to fail; any failure code will do.
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_EqFilter, nullptr, CLSCTX_INPROC_SERVER,
                                        uuidof<IBaseFilter>(),
                                        reinterpret_cast<void**>(gone.GetAddressOf()))));
}

}  // namespace
