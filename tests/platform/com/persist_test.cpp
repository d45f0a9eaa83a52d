/*
 * Checks that one object can serve both persistence interfaces from a single state. Settings holds
 * an int and a dirty flag: set changes both, Save writes the int's raw bytes to a stream and Load
 * reads them back. The test saves through one interface, then resets and loads through the other,
 * so a value or flag that differed between the two would show.
 */
#include "platform/com/persist.h"

#include <gtest/gtest.h>

#include "platform/com/memory_stream.h"

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::MakeComObject;

constexpr CLSID kSettingsClass = platform::com::guidOf("3C0E7A51-9B24-4D8F-A6E2-5F1B0C9D7E33");

// A persistable object answering both persistence interfaces with one set of
// methods, as component objects do.
class Settings : public ComObject<Settings, IPersistStream, IPersistStreamInit> {
public:
    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = kSettingsClass;
        return S_OK;
    }
    // S_FALSE is also a success code, so callers must compare with S_OK; SUCCEEDED would be true
    // for a clean object too.
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT Load(IStream* s) override {
        if (!s)
            return STG_E_INVALIDPOINTER;
        ULONG got = 0;
        const HRESULT hr = s->Read(&value_, sizeof value_, &got);
        if (FAILED(hr))
            return hr;
        // Read can succeed with fewer bytes than asked, so the count decides whether the value is
        // complete.
        return got == sizeof value_ ? S_OK : STG_E_READFAULT;
    }
    HRESULT Save(IStream* s, BOOL clearDirty) override {
        if (!s)
            return STG_E_INVALIDPOINTER;
        const HRESULT hr = s->Write(&value_, sizeof value_, nullptr);
        // The flag survives a failed write, so unsaved changes still count as dirty.
        if (SUCCEEDED(hr) && clearDirty)
            dirty_ = false;
        return hr;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size)
            return E_POINTER;
        size->QuadPart = sizeof value_;
        return S_OK;
    }
    HRESULT InitNew() override {
        value_ = 0;
        dirty_ = false;
        return S_OK;
    }

    void set(int v) {
        value_ = v;
        dirty_ = true;
    }
    int value() const { return value_; }

private:
    int value_ = 0;
    bool dirty_ = false;
};

TEST(PersistTest, BothInterfacesReachTheSameObjectThroughTheirSlots) {
    ComPtr<Settings> obj = MakeComObject<Settings>();
    obj->set(0x1234);

    ComPtr<IPersistStreamInit> init = obj.As<IPersistStreamInit>();
    ComPtr<IPersistStream> ps = obj.As<IPersistStream>();
    ComPtr<IPersist> p = init.As<IPersist>();
    ASSERT_TRUE(init && ps && p);
    CLSID id{};
    EXPECT_EQ(p->GetClassID(&id), S_OK);
    EXPECT_EQ(id, kSettingsClass);

    // Save through one interface, load through the other.
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
    EXPECT_EQ(ps->IsDirty(), S_OK);
    ASSERT_EQ(ps->Save(stream.Get(), TRUE), S_OK);
    EXPECT_EQ(init->IsDirty(), S_FALSE);
    ULARGE_INTEGER max{};
    ASSERT_EQ(init->GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, sizeof(int));

    // Zeroing the value first proves that 0x1234 later comes from the stream.
    ASSERT_EQ(init->InitNew(), S_OK);
    EXPECT_EQ(obj->value(), 0);
    // Save left the position behind the written int, so Load needs a rewind.
    ASSERT_EQ(stream->Seek(MakeLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(init->Load(stream.Get()), S_OK);
    EXPECT_EQ(obj->value(), 0x1234);
    // A stream that ends early is a read fault, not success.
    EXPECT_EQ(ps->Load(stream.Get()), STG_E_READFAULT);
}

}  // namespace
