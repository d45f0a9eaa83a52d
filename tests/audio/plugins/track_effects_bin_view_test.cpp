// A track's effects bin as the program hands it out, over a real effects chain with the test
// gain and delay plug-ins: inserts, references and objects pass through to the chain, a copy
// gets an identity of its own, the bin value is the chain's bypass and is heard in the buffer,
// and one chain has one bin.
#include "tests/audio/plugins/effects_chain_fixture.h"

#include <gtest/gtest.h>

#include "interfaces/effects_bin.h"
#include "model/seq/track_effects_bins.h"

namespace {

class TrackEffectsBinViewTest : public EffectsChainTest {};

TEST_F(TrackEffectsBinViewTest, InsertsReadsAndBypassesTheRealChain) {
    CTrackEffectsBins bins;
    IEffectsBin* bin = bins.BinOfChain(chain.get());
    ASSERT_NE(bin, nullptr);
    EXPECT_EQ(bins.BinOfChain(chain.get()), bin);
    EXPECT_EQ(bins.BinOfChain(nullptr), nullptr);
    EXPECT_EQ(bin->GetEffectCount(), 0);

    PlugInReference gain;
    gain.clsid = CLSID_TestGainPlugin;
    ASSERT_EQ(bin->InsertEffect(0, gain, 0), S_OK);
    EXPECT_EQ(chain->GetPlugInCount(), 1);
    PlugInReference read;
    ASSERT_EQ(bin->GetEffectReference(0, &read), S_OK);
    EXPECT_EQ(read.clsid, CLSID_TestGainPlugin);
    EXPECT_NE(read.instance, GUID_NULL);
    EXPECT_EQ(read.kind, PlugInReference::kPlugIn);

    // A copy of that effect (mode 3) sits before it with an identity of its own.
    ASSERT_EQ(bin->InsertEffect(0, read, 3), S_OK);
    PlugInReference copy;
    ASSERT_EQ(bin->GetEffectReference(0, &copy), S_OK);
    EXPECT_EQ(copy.clsid, CLSID_TestGainPlugin);
    EXPECT_NE(copy.instance, read.instance);
    ASSERT_EQ(bin->GetEffectReference(1, &copy), S_OK);
    EXPECT_EQ(copy.instance, read.instance);

    platform::com::ComPtr<IUnknown> object;
    ASSERT_EQ(bin->GetEffectObject(1, object.GetAddressOf()), S_OK);
    EXPECT_NE(object.Get(), nullptr);

    // Out of range, refused kinds and null outs change nothing.
    EXPECT_EQ(bin->GetEffectReference(2, &copy), E_INVALIDARG);
    EXPECT_EQ(bin->GetEffectReference(0, nullptr), E_POINTER);
    EXPECT_EQ(bin->GetEffectObject(2, object.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(object.Get(), nullptr);
    EXPECT_TRUE(FAILED(bin->InsertEffect(5, gain, 0)));
    PlugInReference other = gain;
    other.kind = 1;
    EXPECT_EQ(bin->InsertEffect(0, other, 0), E_INVALIDARG);
    EXPECT_EQ(bin->GetEffectCount(), 2);

    // The bin value bypasses the chain: the two gains are heard, then not.
    ASSERT_EQ(chain->Pause(), S_OK);
    ASSERT_EQ(chain->Run(), S_OK);
    const float g = kTestGainPluginGain;
    EXPECT_EQ(bin->GetBinValue(), 0);
    EXPECT_EQ(Pass(chain.get(), 1.0f), g * g);
    bin->SetBinValue(1);
    EXPECT_TRUE(chain->IsBypassed());
    EXPECT_EQ(bin->GetBinValue(), 1);
    EXPECT_EQ(Pass(chain.get(), 1.0f), 1.0f);
    bin->SetBinValue(0);
    EXPECT_FALSE(chain->IsBypassed());
    EXPECT_EQ(Pass(chain.get(), 1.0f), g * g);
}

}  // namespace
