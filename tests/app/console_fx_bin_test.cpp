// The effects bin of a console bus strip over a chain of test plug-ins: its rows follow the chain,
// a click on a row's light bypasses that plug-in, the scroll buttons move through the rows, and
// the bin's menu (real right click, real menu) inserts from the installed audio list, deletes and
// bypasses the whole bin, which repaints with the bypassed picture.
#include <gtest/gtest.h>

#include <QMenu>

#include <map>

#include "audio/graph/surround_config.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "midi/host/plugin_lists.h"
#include "resources/string_table.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_adapter.h"
#include "model/seq/seq.h"
#include "platform/media/filter_mapper.h"
#include "tests/app/console_strip_fixture.h"
#include "tests/support/fake_effects_bin.h"
#include "tests/support/fake_fx_chain.h"
#include "tests/support/fake_plugin_linker.h"
#include "tests/support/kept_app_messages.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/support/window_pixels.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/nw_mixer_midi.h"
#include "interfaces/effect_props_views.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/shell_state.h"
#include "model/seq/track.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/fx_drag_block.h"
#include "ui/views/console/mixer_fx_bin.h"
#include <QMimeData>

namespace {

using namespace console_test;

constexpr CLSID kGain = guidOf("6C0FFEE1-2222-4333-8444-0000000000A1");
constexpr CLSID kDelay = guidOf("6C0FFEE1-2222-4333-8444-0000000000A2");
constexpr CLSID kFlanger = guidOf("6C0FFEE1-2222-4333-8444-0000000000A3");
constexpr CLSID kOrgan = guidOf("6C0FFEE1-2222-4333-8444-0000000000B1");

// A plug-in with `count` parameters "P0", "P1", ...; parameter 3 is a switch.
class ParamPlugIn final : public platform::com::ComObject<ParamPlugIn, IMediaParams, IMediaParamInfo> {
public:
    std::uint32_t count = 0;
    HRESULT GetParam(std::uint32_t index, float* value) override {
        if (index >= count)
            return E_INVALIDARG;
        *value = 0.5f;
        return S_OK;
    }
    HRESULT SetParam(std::uint32_t index, float) override { return index < count ? S_OK : E_INVALIDARG; }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return E_NOTIMPL; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return E_NOTIMPL; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return E_NOTIMPL; }
    HRESULT GetParamCount(std::uint32_t* n) override {
        *n = count;
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (index >= count)
            return E_INVALIDARG;
        *info = _MP_PARAMINFO{};
        info->mpType = index == 3 ? MPT_BOOL : MPT_FLOAT;
        info->mpdMaxValue = 1.0f;
        const std::string label = "P" + std::to_string(index);
        std::copy(label.begin(), label.end(), info->szLabel);
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
};

// The property windows: which plug-ins were shown (each call hands over a reference).
class RecordingPropsViews final : public IEffectPropsViews {
public:
    std::vector<std::uint32_t> kinds;
    void CloseEffectPropsViewFor(IUnknown*) override { ++closed; }
    BOOL ShowEffectPropsView(CDocument*, IUnknown* plugin, const PlugInRef*, std::uint32_t kind) override {
        kinds.push_back(kind);
        plugin->Release();
        return TRUE;
    }
    int closed = 0;
};

// A bus strip whose effects chain is the test's.
class ChainBusStrip final : public CMixerBusStrip {
public:
    ChainBusStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT id, IFxChain* chain)
        : CMixerBusStrip(pane, doc, id), chain_(chain) {}
    HRESULT GetEffectsChain(void** out, BOOL* lights) override {
        *out = chain_;
        *lights = TRUE;
        return S_OK;
    }

private:
    IFxChain* chain_;
};

// Hands the document's hints to the strip, as a console pane does for its strips.
class HintRelay final : public CView {
public:
    std::vector<CMixerBaseStrip*> strips;
    void OnUpdate(CView*, LPARAM hint, CObject* object) override {
        const auto key = reinterpret_cast<std::intptr_t>(object);
        for (CMixerBaseStrip* s : strips)
            if (key < 0 || key == static_cast<std::intptr_t>(s->GetStripId()))
                s->OnMixerHint(static_cast<int>(hint));
    }
};

class ConsoleFxBinTest : public StripTest {
protected:
    // The program object keeps the messages the bins show.
    std::unique_ptr<CWinApp> MakeApplication() override { return std::make_unique<vexil_test::KeptAppMessages>(); }
    vexil_test::KeptAppMessages& Messages() { return *static_cast<vexil_test::KeptAppMessages*>(app_.get()); }
    void SetUp() override {
        StripTest::SetUp();
        ProjectAudio()->topologyOverride = &topology;
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology.CreateBus(0, kStripId, 0, &bus), S_OK);
        manager.SetModuleState(5, 1);
        frame.area.bottom = manager.GetStripsHeight();
        ::MoveWindow(parent.GetSafeHwnd(), 50, 50, 200, manager.GetStripsHeight() + 20, TRUE);
        doc->AddView(&relay);
        previousViews = GetEffectPropsViews();
        SetEffectPropsViews(&views);
    }
    void TearDown() override {
        relay.strips.clear();
        doc->RemoveView(&relay);
        SetEffectPropsViews(previousViews);
        if (strip)
            strip->DestroyWindow();
        if (other)
            other->DestroyWindow();
        bin.reset();
        otherBin.reset();
        shell::SetTransportRecording(FALSE);
        CAudioPlugInManager::Unload();
        CSynthPlugInManager::Unload();
        for (const std::u16string& path : installedKeys)
            RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
        StripTest::TearDown();
    }
    // A soft synth installed (its registration and its class's name, taken out again at the
    // end) and listed by the synth manager.
    void InstallSoftSynth(const CLSID& clsid, const char16_t* name) {
        const std::u16string id = platform::com::formatGuidW(clsid);
        for (const std::u16string& path : {std::u16string(kSoftSynthKeyPath) + u"\\" + id, u"CLSID\\" + id}) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            const std::u16string text = name;
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
            RegCloseKey(key);
            installedKeys.push_back(path);
        }
        ASSERT_TRUE(CSynthPlugInManager::GetInstance().EnumeratePlugIns());
        ASSERT_NE(CSynthPlugInManager::GetInstance().FindPlugInByClsid(clsid), nullptr);
    }
    void AddPlugIn(const CLSID& clsid, const char16_t* name) {
        chain.Add(clsid, {});
        std::u16string n = name;
        std::copy(n.begin(), n.end(), chain.slots.back().record.name);
    }
    CMixerFxBin* MakeBinStrip() {
        bin = std::make_unique<ChainBusStrip>(&frame.panes[0], doc, kStripId, &chain);
        strip = bin.get();
        relay.strips.push_back(strip);
        EXPECT_TRUE(strip->CreateStrip(&parent, frame.area, 101));
        strip->RecalcLayout();
        Pump();
        return strip->GetFxBin();
    }
    // A second bus strip beside the first, over its own chain.
    CMixerFxBin* MakeSecondBinStrip() {
        IAudioBus* bus = nullptr;
        EXPECT_EQ(topology.CreateBus(0, kStripId + 1, 0, &bus), S_OK);
        EXPECT_EQ(manager.RegisterStrip(kStripId + 1, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), nullptr, nullptr),
                  S_OK);
        otherBin = std::make_unique<ChainBusStrip>(&frame.panes[0], doc, kStripId + 1, &otherChain);
        other = otherBin.get();
        relay.strips.push_back(other);
        RECT area = frame.area;
        ::OffsetRect(&area, 90, 0);
        EXPECT_TRUE(other->CreateStrip(&parent, area, 102));
        other->RecalcLayout();
        Pump();
        return other->GetFxBin();
    }
    // What a drag of row `index` of a chain carries.
    std::vector<std::u16string> installedKeys;
    static std::unique_ptr<QMimeData> DragData(IFxChain* source, std::int32_t index, std::uint32_t kind = 0) {
        fx_drag::Block block;
        block.kind = kind;
        block.chain = source;
        block.index = index;
        source->GetPlugInInfo(index, &block.record);
        return MimeOf(fx_drag::WriteBlock(block));
    }
    static std::unique_ptr<QMimeData> MimeOf(const std::vector<std::uint8_t>& bytes) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(QString::fromStdString(platform::ui::mimeTypeOfFormat(CMixerFxBin::GetFxInfoFormat())),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
        return mime;
    }
    // A drop of the data at a point of the strip through its window's drop target, as the drag
    // loop makes it: enter, over, drop.
    DROPEFFECT DropOn(CMixerBaseStrip* target, const QMimeData* mime, POINT at, DWORD keys) {
        COleDataObject data(mime);
        COleDropTarget* t = platform::ui::dropTargetOf(target->m_hWnd);
        if (!t)
            return static_cast<DROPEFFECT>(-1);
        DROPEFFECT effect = t->OnDragEnter(target, &data, keys, at);
        effect = t->OnDragOver(target, &data, keys, at);
        if (effect == DROPEFFECT_NONE) {
            t->OnDragLeave(target);
            return effect;
        }
        return t->OnDrop(target, &data, effect, at) ? effect : DROPEFFECT_NONE;
    }
    POINT BelowRows(CMixerFxBin* b) {
        return POINT{b->GetBinRect().left + 10,
                     b->GetBinRect().top + 6 + static_cast<int>(b->GetRows().size()) * CMixerFxBin::kRowHeight + 4};
    }
    std::vector<CLSID> Classes(const vexil_test::FakeFxChain& c) {
        std::vector<CLSID> out;
        for (const auto& slot : c.slots)
            out.push_back(slot.record.clsid);
        return out;
    }
    void Click(CNWControl* c, POINT at, Qt::MouseButton button = Qt::LeftButton) {
        (void)c;
        QTest::mouseClick(WidgetOf(strip), button, {}, QPoint(at.x, at.y));
        Pump();
    }
    static POINT LightOf(CNWFxControl* row) {
        const RECT& r = row->GetBypassRect();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    COLORREF PixelAt(int x, int y) { return vexil_test::repaintedPixel(strip->m_hWnd, x, y); }
    // Whether the next menu's item with this text is enabled (it is closed without a choice).
    void ReadNext(const QString& item, int* enabled) {
        vexil_test::whenModal({[=] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                    for (QAction* a : m->actions())
                        if (a->text() == item)
                            *enabled = a->isEnabled() ? 1 : 0;
                    m->close();
                    return true;
                }
            return false;
        }});
    }
    void Hint(int hint) {
        doc->Notify(nullptr, hint, -1);
        Pump();
    }
    // A plug-in with parameters at the end of the chain, under its own instance identifier.
    void AddParamPlugIn(const CLSID& clsid, std::uint32_t count, std::uint8_t instance) {
        auto p = platform::com::MakeComObject<ParamPlugIn>();
        p->count = count;
        chain.AddObject(clsid, static_cast<IMediaParams*>(p.Get()));
        chain.slots.back().instanceId = guidOf("0B1E0000-0000-0000-0000-000000000000");
        chain.slots.back().instanceId.Data4[7] = instance;
    }
    std::vector<std::u16string> SliderTexts(CMixerFxBin* b) {
        std::vector<std::u16string> out;
        for (CNWControl* c : b->GetParamControls())
            out.emplace_back(c->GetText().GetString());
        return out;
    }
    std::vector<std::u16string> RowTexts(CMixerFxBin* b) {
        std::vector<std::u16string> out;
        for (CNWFxControl* row : b->GetRows())
            out.emplace_back(row->GetText().GetString());
        return out;
    }

    CTopologyManager topology;
    vexil_test::FakeFxInserts midiChains;  // outlives the project, which holds the chains
    vexil_test::FakeTrackEffectsBins trackBins;  // the tracks' output devices
    HintRelay relay;
    RecordingPropsViews views;
    IEffectPropsViews* previousViews = nullptr;
    vexil_test::FakeFxChain chain;
    std::unique_ptr<ChainBusStrip> bin;
    ChainBusStrip* strip = nullptr;
    vexil_test::FakeFxChain otherChain;
    std::unique_ptr<ChainBusStrip> otherBin;
    ChainBusStrip* other = nullptr;
};

TEST_F(ConsoleFxBinTest, RowsFollowTheChainAndARebuildOfTheSameCountKeepsTheRowControls) {
    CMixerFxBin* fx = MakeBinStrip();
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->GetRows().empty());
    EXPECT_EQ(fx->GetSelected(), -1);
    EXPECT_FALSE(fx->GetScrollUp()->IsVisible());
    EXPECT_TRUE(fx->GetScrollDown()->IsVisible() == FALSE || fx->GetVisibleRows() == 0);
    EXPECT_EQ(fx->GetVisibleRows(), 4);
    // The bin stands in module 5.
    EXPECT_EQ(fx->GetBinRect().top, manager.GetModuleTop(5));

    AddPlugIn(kGain, u"Gain");
    AddPlugIn(kDelay, u"Delay");
    Hint(CMixerFxBin::kHintEffects);
    Pump();
    ASSERT_EQ(fx->GetRows().size(), 2u);
    EXPECT_EQ(RowTexts(fx), (std::vector<std::u16string>{u"Gain", u"Delay"}));
    EXPECT_EQ(fx->GetSelected(), 0);
    for (CNWFxControl* row : fx->GetRows()) {
        EXPECT_TRUE(row->IsChecked());  // lights on: both plug-ins run
        EXPECT_TRUE(row->IsVisible());
    }
    EXPECT_TRUE(fx->GetRows()[0]->GetHighlight());
    // The rows stand one under the other from 6 pixels below the bin's top.
    EXPECT_EQ(fx->GetRows()[0]->GetRect().top, fx->GetBinRect().top + 6);
    EXPECT_EQ(fx->GetRows()[1]->GetRect().top, fx->GetBinRect().top + 6 + CMixerFxBin::kRowHeight);

    // Same count: the controls stay, texts and lights follow the chain.
    CNWFxControl* first = fx->GetRows()[0];
    std::copy_n(u"Gain 2", 7, chain.slots[0].record.name);
    chain.SetPlugInBypass(1, TRUE);
    Hint(CMixerFxBin::kHintEffects);
    Pump();
    EXPECT_EQ(fx->GetRows()[0], first);
    EXPECT_EQ(RowTexts(fx)[0], u"Gain 2");
    EXPECT_FALSE(fx->GetRows()[1]->IsChecked());

    // A plug-in removed from the chain: the last selected row falls back to the new last one.
    fx->SelectRow(1);
    chain.RemovePlugIn(1);
    Hint(CMixerFxBin::kHintEffects);
    Pump();
    ASSERT_EQ(fx->GetRows().size(), 1u);
    EXPECT_EQ(fx->GetSelected(), 0);
}

TEST_F(ConsoleFxBinTest, ClickingARowsLightBypassesOnlyThatPlugInAndPaintsTheLightOff) {
    AddPlugIn(kGain, u"Gain");
    AddPlugIn(kDelay, u"Delay");
    AddPlugIn(kFlanger, u"Flanger");
    CMixerFxBin* fx = MakeBinStrip();
    ASSERT_EQ(fx->GetRows().size(), 3u);
    CNWFxControl* second = fx->GetRows()[1];
    const POINT light = LightOf(second);
    EXPECT_EQ(PixelAt(light.x, light.y), RGB(0, 220, 0));

    Click(second, light);
    EXPECT_FALSE(chain.IsPlugInBypassed(0));
    EXPECT_TRUE(chain.IsPlugInBypassed(1));
    EXPECT_FALSE(chain.IsPlugInBypassed(2));
    EXPECT_EQ(fx->GetSelected(), 1);
    EXPECT_FALSE(fx->GetRows()[1]->IsChecked());
    EXPECT_EQ(PixelAt(light.x, light.y), RGB(64, 64, 64));
    EXPECT_EQ(PixelAt(LightOf(fx->GetRows()[0]).x, LightOf(fx->GetRows()[0]).y), RGB(0, 220, 0));

    // The same click again lets the plug-in run.
    Click(second, light);
    EXPECT_FALSE(chain.IsPlugInBypassed(1));
    EXPECT_TRUE(fx->GetRows()[1]->IsChecked());
    EXPECT_EQ(PixelAt(light.x, light.y), RGB(0, 220, 0));

    // A click on a row's name selects it and leaves its plug-in as it is.
    CNWFxControl* third = fx->GetRows()[2];
    Click(third, POINT{third->GetRect().right - 4, (third->GetRect().top + third->GetRect().bottom) / 2});
    EXPECT_EQ(fx->GetSelected(), 2);
    EXPECT_TRUE(third->GetHighlight());
    EXPECT_FALSE(second->GetHighlight());
    EXPECT_FALSE(chain.IsPlugInBypassed(2));
}

TEST_F(ConsoleFxBinTest, TheScrollButtonsMoveOneRowAndStopWithOneEmptyPlaceBelowTheLast) {
    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        AddPlugIn(kGain, name);
    CMixerFxBin* fx = MakeBinStrip();
    ASSERT_EQ(fx->GetRows().size(), 4u);
    // Exactly as many plug-ins as rows: the way down is open, the way up not.
    EXPECT_TRUE(fx->GetScrollDown()->IsVisible());
    EXPECT_FALSE(fx->GetScrollUp()->IsVisible());
    const RECT down = fx->GetScrollDown()->GetRect();
    Click(fx->GetScrollDown(), POINT{(down.left + down.right) / 2, (down.top + down.bottom) / 2});
    EXPECT_EQ(fx->GetFirstRow(), 1);
    EXPECT_FALSE(fx->GetScrollDown()->IsVisible());
    EXPECT_TRUE(fx->GetScrollUp()->IsVisible());
    EXPECT_FALSE(fx->GetRows()[0]->IsVisible());
    EXPECT_EQ(fx->GetRows()[1]->GetRect().top, fx->GetBinRect().top + 6);

    const RECT up = fx->GetScrollUp()->GetRect();
    Click(fx->GetScrollUp(), POINT{(up.left + up.right) / 2, (up.top + up.bottom) / 2});
    EXPECT_EQ(fx->GetFirstRow(), 0);
    EXPECT_TRUE(fx->GetRows()[0]->IsVisible());
    EXPECT_FALSE(fx->GetScrollUp()->IsVisible());
}

TEST_F(ConsoleFxBinTest, SelectingARowOutOfSightScrollsItIntoTheShownRows) {
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E", u"F"})
        AddPlugIn(kGain, name);
    CMixerFxBin* fx = MakeBinStrip();
    struct Case {
        int select;
        int first;
    };
    // Below the shown rows: it becomes the last shown one; above them: the first.
    for (const Case& c : {Case{5, 2}, Case{3, 2}, Case{0, 0}, Case{4, 1}, Case{1, 1}}) {
        fx->OnRowFocus(fx->GetRows()[static_cast<std::size_t>(c.select)]);
        EXPECT_EQ(fx->GetFirstRow(), c.first) << c.select;
        EXPECT_TRUE(fx->GetRows()[static_cast<std::size_t>(c.select)]->IsVisible()) << c.select;
    }
    EXPECT_EQ(fx->SetFirstRow(-1), E_INVALIDARG);
    EXPECT_EQ(fx->GetFirstRow(), 1);
}

TEST_F(ConsoleFxBinTest, TheMenuBypassesTheWholeBinWhichPaintsTheBypassedPicture) {
    AddPlugIn(kGain, u"Gain");
    CMixerFxBin* fx = MakeBinStrip();
    const RECT& bin = fx->GetBinRect();
    // A point of the background's middle tile, below the rows.
    const int x = bin.left + 2 + CMixerFxBin::kEdgeWidth + 3, y = bin.top + 2 + 50;
    ASSERT_NE(vexil_test::cachedPicturePixel(CMixerFxBin::kBmpBin, 23, 50), vexil_test::cachedPicturePixel(CMixerFxBin::kBmpBinBypassed, 23, 50));
    EXPECT_EQ(PixelAt(x, y), vexil_test::cachedPicturePixel(CMixerFxBin::kBmpBin, CMixerFxBin::kEdgeWidth + 3, 50));

    vexil_test::pickNextMenuItem(QStringLiteral("&Bypass All Effects"));
    Click(fx->GetRows()[0], CentreOf(fx->GetRows()[0]), Qt::RightButton);
    EXPECT_TRUE(chain.IsBypassed());
    EXPECT_EQ(PixelAt(x, y), vexil_test::cachedPicturePixel(CMixerFxBin::kBmpBinBypassed, CMixerFxBin::kEdgeWidth + 3, 50));
    // The rows are disabled while the bin is bypassed.
    EXPECT_FALSE(fx->GetRows()[0]->IsInputEnabled());

    vexil_test::pickNextMenuItem(QStringLiteral("&Bypass All Effects"));
    Click(fx->GetRows()[0], CentreOf(fx->GetRows()[0]), Qt::RightButton);
    EXPECT_FALSE(chain.IsBypassed());
    EXPECT_EQ(PixelAt(x, y), vexil_test::cachedPicturePixel(CMixerFxBin::kBmpBin, CMixerFxBin::kEdgeWidth + 3, 50));
    EXPECT_TRUE(fx->GetRows()[0]->IsInputEnabled());
}

TEST_F(ConsoleFxBinTest, TheMenuInsertsFromTheAudioListAtTheEndAndDeletesTheRowUnderTheCursor) {
    ASSERT_EQ(platform::media::RegisterFilter(kFlanger, u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_TRUE(CAudioPlugInManager::GetInstance().EnumeratePlugIns());
    ASSERT_EQ(CAudioPlugInManager::GetInstance().GetCount(), 1u);
    // Real-time use, as the engine's inventory marks the effects it can run.
    CAudioPlugInManager::GetInstance().GetAt(0)->realTime = 1;
    AddPlugIn(kGain, u"Gain");
    CMixerFxBin* fx = MakeBinStrip();
    const RECT& bin = fx->GetBinRect();
    const POINT empty{bin.left + 10, bin.top + 6 + 2 * CMixerFxBin::kRowHeight + 4};

    // Below the last row: nothing to delete.
    int deletable = -1;
    ReadNext(QStringLiteral("&Delete Effect"), &deletable);
    Click(nullptr, empty, Qt::RightButton);
    EXPECT_EQ(deletable, 0);

    // Inserting from there appends, selects the new row and names it from the list.
    vexil_test::pickNextMenuItem(QStringLiteral("Flanger"), QStringLiteral("Audio Effects"));
    Click(nullptr, empty, Qt::RightButton);
    ASSERT_EQ(chain.GetPlugInCount(), 2);
    EXPECT_EQ(chain.slots[1].record.clsid, kFlanger);
    ASSERT_EQ(chain.offered.size(), 1u);
    EXPECT_STREQ(chain.offered[0].name, "Flanger");
    ASSERT_EQ(fx->GetRows().size(), 2u);
    EXPECT_EQ(fx->GetSelected(), 1);
    // Its property window opens, as a bus's.
    EXPECT_EQ(views.kinds, (std::vector<std::uint32_t>{6}));

    // Delete on the first row: it goes, the selection stays on the (new) last row.
    vexil_test::pickNextMenuItem(QStringLiteral("&Delete Effect"));
    Click(fx->GetRows()[0], CentreOf(fx->GetRows()[0]), Qt::RightButton);
    ASSERT_EQ(chain.GetPlugInCount(), 1);
    EXPECT_EQ(chain.slots[0].record.clsid, kFlanger);
    ASSERT_EQ(fx->GetRows().size(), 1u);
    EXPECT_EQ(fx->GetSelected(), 0);
    EXPECT_EQ(views.closed, 1);
    EXPECT_TRUE(doc->IsModified());
    platform::media::UnregisterFilter(kFlanger);
}

TEST_F(ConsoleFxBinTest, WhileRecordingTheMenuIsRefusedAndNothingChanges) {
    AddPlugIn(kGain, u"Gain");
    CMixerFxBin* fx = MakeBinStrip();
    shell::SetTransportRecording(TRUE);
    // A menu that opened anyway is closed again and counted.
    bool opened = false;
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                opened = true;
                m->close();
            }
        return true;
    }});
    Click(fx->GetRows()[0], CentreOf(fx->GetRows()[0]), Qt::RightButton);
    EXPECT_FALSE(opened);
    EXPECT_EQ(fx->GetMenu(), nullptr);
    EXPECT_EQ(chain.GetPlugInCount(), 1);
}

TEST_F(ConsoleFxBinTest, TheSelectedPlugInGetsUpToFourSlidersWhoseMenuChoosesAnyParameterAndIsRemembered) {
    // The expanded bin: the strip grows to its new height.
    manager.SetModuleState(5, 2);
    frame.area.bottom = manager.GetStripsHeight();
    ::MoveWindow(parent.GetSafeHwnd(), 50, 50, 200, manager.GetStripsHeight() + 20, TRUE);
    AddParamPlugIn(kGain, 2, 1);
    AddParamPlugIn(kDelay, 30, 2);
    AddParamPlugIn(kDelay, 30, 3);
    CMixerFxBin* fx = MakeBinStrip();
    // Two parameters: two sliders, bound, under the list.
    ASSERT_EQ(fx->GetSelected(), 0);
    EXPECT_EQ(SliderTexts(fx), (std::vector<std::u16string>{u"P0", u"P1"}));
    for (CNWControl* c : fx->GetParamControls()) {
        EXPECT_NE(strip->GetBinding(c), nullptr);
        EXPECT_TRUE(c->IsVisible());
        EXPECT_GE(c->GetRect().top, fx->GetBinRect().top + 6 + fx->GetVisibleRows() * CMixerFxBin::kRowHeight);
    }
    // Thirty: four, the switch parameter bound as a switch.
    Click(nullptr, CentreOf(fx->GetRows()[1]));
    ASSERT_EQ(fx->GetSelected(), 1);
    ASSERT_EQ(SliderTexts(fx), (std::vector<std::u16string>{u"P0", u"P1", u"P2", u"P3"}));
    EXPECT_TRUE(strip->GetBinding(fx->GetParamControls()[3])->IsToggle());
    EXPECT_FALSE(strip->GetBinding(fx->GetParamControls()[2])->IsToggle());

    // The third slider's menu lists all thirty with its own checked; "P12" shows parameter 12.
    CMenu menu;
    menu.CreatePopupMenu();
    EXPECT_EQ(fx->FillParamMenu(fx->GetParamControls()[2], &menu), 1);
    EXPECT_EQ(menu.GetMenuItemCount(), 30);
    EXPECT_EQ(::GetMenuState(menu, 3, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    menu.DestroyMenu();
    vexil_test::pickNextMenuItem(QStringLiteral("P12"));
    Click(nullptr, CentreOf(fx->GetParamControls()[2]), Qt::RightButton);
    EXPECT_EQ(fx->GetParamControls()[2]->GetText(), CString(u"P12"));
    std::vector<std::int32_t> stored;
    const GUID instanceA = chain.slots[1].instanceId, instanceB = chain.slots[2].instanceId;
    ASSERT_EQ(manager.GetPluginParamList(kStripId, kDelay, instanceA, &stored), S_OK);
    EXPECT_EQ(stored, (std::vector<std::int32_t>{0, 1, 12, 3}));
    // Another instance of the class shows the class's list until it gets its own.
    Click(nullptr, CentreOf(fx->GetRows()[2]));
    EXPECT_EQ(SliderTexts(fx), (std::vector<std::u16string>{u"P0", u"P1", u"P12", u"P3"}));
    // A parameter the plug-in does not have changes nothing.
    EXPECT_EQ(fx->AssignParamToControl(fx->GetParamControls()[0], 30), E_INVALIDARG);
    EXPECT_EQ(fx->GetParamControls()[0]->GetText(), CString(u"P0"));

    // Removing instance A leaves the class default for the others.
    chain.RemovePlugIn(1);
    Hint(CMixerFxBin::kHintEffects);
    stored.clear();
    ASSERT_EQ(manager.GetPluginParamList(kStripId, kDelay, instanceB, &stored), S_OK);
    EXPECT_EQ(stored, (std::vector<std::int32_t>{0, 1, 12, 3}));

    // In the list-only layout the sliders are hidden.
    manager.SetModuleState(5, 1);
    strip->RecalcLayout();
    for (CNWControl* c : fx->GetParamControls())
        EXPECT_FALSE(c->IsVisible());
}

TEST_F(ConsoleFxBinTest, DraggingARowOntoAnotherStripsBinMovesThePlugInAndBothBinsReadTheirChains) {
    AddPlugIn(kGain, u"Gain");
    AddPlugIn(kDelay, u"Delay");
    CMixerFxBin* a = MakeBinStrip();
    otherChain.Add(kFlanger, {});
    CMixerFxBin* b = MakeSecondBinStrip();
    ASSERT_EQ(b->GetRows().size(), 1u);
    // The pointer leaves the row for the other strip's bin and lets go there.
    const POINT target = BelowRows(b);
    const POINT press = CentreOf(a->GetRows()[0]);
    // Inside the drag loop the strip holds the mouse: the pointer's way is given in its terms.
    const QPoint there(target.x + 90, target.y);
    vexil_test::whenModal({[&] {
                               QTest::mouseMove(WidgetOf(strip), QPoint(press.x + 2, press.y + 12));
                               return true;
                           },
                           [&, there] {
                               QTest::mouseMove(WidgetOf(strip), there);
                               return true;
                           },
                           [&, there] {
                               QTest::mouseRelease(WidgetOf(strip), Qt::LeftButton, {}, there);
                               return true;
                           }});
    QTest::mousePress(WidgetOf(strip), Qt::LeftButton, {}, QPoint(press.x, press.y));
    Pump();
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{kDelay}));
    EXPECT_EQ(Classes(otherChain), (std::vector<CLSID>{kFlanger, kGain}));
    ASSERT_EQ(a->GetRows().size(), 1u);
    ASSERT_EQ(b->GetRows().size(), 2u);
    EXPECT_EQ(RowTexts(a), (std::vector<std::u16string>{u"Delay"}));
    EXPECT_FALSE(b->IsDropMarkerShown());
    EXPECT_EQ(b->GetDropIndex(), -1);
}

TEST_F(ConsoleFxBinTest, DropsFollowTheRulesOfTheBinsAndRefuseDataNotMadeByThisProcessForALiveChain) {
    AddPlugIn(kGain, u"Gain");
    AddPlugIn(kDelay, u"Delay");
    chain.PlugInAt(0)->state = {1, 2, 3};
    CMixerFxBin* a = MakeBinStrip();
    otherChain.Add(kFlanger, {});
    CMixerFxBin* b = MakeSecondBinStrip();
    const POINT onFirstRow = CentreOf(a->GetRows()[0]);

    // A row dropped on itself: nothing moves.
    auto self = DragData(&chain, 0);
    EXPECT_EQ(DropOn(strip, self.get(), onFirstRow, 0), DROPEFFECT_NONE);
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{kGain, kDelay}));
    // On the empty place after the last row of the same bin: to the end.
    EXPECT_EQ(DropOn(strip, self.get(), BelowRows(a), 0), DROPEFFECT_MOVE);
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{kDelay, kGain}));
    EXPECT_EQ(a->GetSelected(), 1);

    // Refused: a MIDI effect into an audio bin, a short block, another process's block, a block
    // naming a chain that is not live; the marker stays off and nothing changes.
    auto midi = DragData(&chain, 0, 1);
    fx_drag::Block real;
    real.chain = &chain;
    real.index = 0;
    std::vector<std::uint8_t> bytes = fx_drag::WriteBlock(real);
    ASSERT_EQ(bytes.size(), fx_drag::kBlockSize);
    std::vector<std::uint8_t> shortBlock(bytes.begin(), bytes.begin() + 204);
    std::vector<std::uint8_t> foreign = bytes;
    foreign[204] ^= 0x5A;
    std::vector<std::uint8_t> unknown = bytes;
    unknown[4] ^= 0x40;
    for (const QMimeData* data : {midi.get(), MimeOf(shortBlock).release(), MimeOf(foreign).release(),
                                  MimeOf(unknown).release()}) {
        EXPECT_EQ(DropOn(other, data, BelowRows(b), 0), DROPEFFECT_NONE);
        EXPECT_FALSE(b->IsDropMarkerShown());
        if (data != midi.get())
            delete data;
    }
    EXPECT_EQ(otherChain.GetPlugInCount(), 1);
    EXPECT_EQ(chain.GetPlugInCount(), 2);

    // Ctrl: an independent copy with the same settings and a new instance identifier.
    auto gain = DragData(&chain, 1);
    EXPECT_EQ(DropOn(other, gain.get(), BelowRows(b), MK_CONTROL), DROPEFFECT_COPY);
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{kDelay, kGain}));
    ASSERT_EQ(Classes(otherChain), (std::vector<CLSID>{kFlanger, kGain}));
    ASSERT_NE(otherChain.PlugInAt(1), nullptr);
    EXPECT_EQ(otherChain.PlugInAt(1)->state, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(otherChain.PlugInAt(1), chain.PlugInAt(1));
    ASSERT_FALSE(otherChain.offered.empty());
    EXPECT_NE(otherChain.offered.back().instanceId, GUID_NULL);
    EXPECT_EQ(b->GetSelected(), 1);
    EXPECT_EQ(views.kinds, (std::vector<std::uint32_t>{6}));

    // A move the chain refuses leaves both chains as they were.
    chain.refuseMoves = true;
    auto refused = DragData(&chain, 0);
    EXPECT_EQ(DropOn(other, refused.get(), BelowRows(b), 0), DROPEFFECT_MOVE);
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{kDelay, kGain}));
    EXPECT_EQ(otherChain.GetPlugInCount(), 2);
}

// A surround bus's bin refuses a soft synth dropped on it and a plug-in hosted through the
// adapter that comes from a stereo bin; a plain effect from the stereo bin moves in.
TEST_F(ConsoleFxBinTest, ASurroundBinRefusesDroppedSynthsAndAdaptedPlugInsFromAStereoBin) {
    InstallSoftSynth(kOrgan, u"Organ");
    ASSERT_EQ(topology.SetBusSurround(kStripId, TRUE), S_OK);
    CMixerFxBin* surround = MakeBinStrip();
    otherChain.Add(kOrgan, {});
    otherChain.Add(kFlanger, {});
    otherChain.Add(kDelay, {});
    CMixerFxBin* stereo = MakeSecondBinStrip();
    ASSERT_EQ(stereo->GetRows().size(), 3u);
    auto from = [&](std::int32_t index, BOOL adapted) {
        fx_drag::Block block;
        block.chain = &otherChain;
        block.index = index;
        otherChain.GetPlugInInfo(index, &block.record);
        block.record.adapterCreated = adapted ? 1 : 0;
        block.sourceSurround = FALSE;
        return MimeOf(fx_drag::WriteBlock(block));
    };
    for (const auto& [index, adapted] : {std::pair{0, FALSE}, std::pair{1, TRUE}}) {
        SCOPED_TRACE(index);
        auto data = from(index, adapted);
        EXPECT_EQ(DropOn(strip, data.get(), BelowRows(surround), 0), DROPEFFECT_NONE);
        EXPECT_FALSE(surround->IsDropMarkerShown());
    }
    EXPECT_EQ(chain.GetPlugInCount(), 0);
    EXPECT_EQ(otherChain.GetPlugInCount(), 3);
    auto plain = from(2, FALSE);
    EXPECT_EQ(DropOn(strip, plain.get(), BelowRows(surround), 0), DROPEFFECT_MOVE);
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{kDelay}));
    EXPECT_EQ(Classes(otherChain), (std::vector<CLSID>{kOrgan, kFlanger}));
}

TEST_F(ConsoleFxBinTest, ThePlugInThatCannotRunOnSixSpeakersIsRefusedOnASurroundBusAndTakenOnAStereoOne) {
    ASSERT_EQ(platform::media::RegisterFilter(CMixerFxBin::kSurroundLimitedClsid, u"Limited", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_TRUE(CAudioPlugInManager::GetInstance().EnumeratePlugIns());
    ASSERT_EQ(CAudioPlugInManager::GetInstance().GetCount(), 1u);
    CAudioPlugInManager::GetInstance().GetAt(0)->realTime = 1;
    // The project's surround format is 5.1: six channels.
    ASSERT_EQ(topology.SetBusSurround(kStripId, TRUE), S_OK);
    CMixerFxBin* surround = MakeBinStrip();
    CMixerFxBin* stereo = MakeSecondBinStrip();
    vexil_test::KeptAppMessages& app = Messages();

    vexil_test::pickNextMenuItem(QStringLiteral("Limited"), QStringLiteral("Audio Effects"));
    Click(nullptr, BelowRows(surround), Qt::RightButton);
    EXPECT_EQ(chain.GetPlugInCount(), 0);
    EXPECT_TRUE(chain.offered.empty());
    EXPECT_TRUE(surround->GetRows().empty());
    EXPECT_EQ(app.messageIds, (std::vector<UINT>{18488})) << "the refusal says why";

    vexil_test::pickNextMenuItem(QStringLiteral("Limited"), QStringLiteral("Audio Effects"));
    const POINT at = BelowRows(stereo);
    QTest::mouseClick(WidgetOf(other), Qt::RightButton, {}, QPoint(at.x, at.y));
    Pump();
    EXPECT_EQ(Classes(otherChain), (std::vector<CLSID>{CMixerFxBin::kSurroundLimitedClsid}));
    EXPECT_EQ(stereo->GetRows().size(), 1u);

    // A five-channel surround format takes it on the surround bus too.
    CSurroundConfig five;
    bool found = false;
    for (std::int32_t format = 0; format < 64 && !found; ++format)
        found = five.SetFormat(format) == S_OK && five.GetChannelCount() == 5;
    ASSERT_TRUE(found);
    ASSERT_EQ(topology.SetSurroundConfig(&five), S_OK);
    ASSERT_EQ(topology.GetSurroundConfigPtr()->GetChannelCount(), 5u);
    vexil_test::pickNextMenuItem(QStringLiteral("Limited"), QStringLiteral("Audio Effects"));
    Click(nullptr, BelowRows(surround), Qt::RightButton);
    EXPECT_EQ(Classes(chain), (std::vector<CLSID>{CMixerFxBin::kSurroundLimitedClsid}));
    EXPECT_EQ(surround->GetRows().size(), 1u);
    EXPECT_EQ(app.messageIds.size(), 1u) << "no further message";
    platform::media::UnregisterFilter(CMixerFxBin::kSurroundLimitedClsid);
}

// A plug-in object of the chain that may come wrapped (answering for a linker that names the
// class it wraps) or hosted through the adapter; it goes with its last reference.
class HostedPlugIn final : public IUnknown {
public:
    explicit HostedPlugIn(const CLSID& wrapped, bool adapter) : adapter_(adapter) { linker_.plugInClass = wrapped; }
    HRESULT QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        // An audio effect is a filter; only the kind is asked for.
        if (riid == IID_IUnknown || riid == kPlugInKindFilter)
            *out = static_cast<IUnknown*>(this);
        else if (linker_.plugInClass != GUID_NULL && riid == IPluginLinker::iid)
            *out = static_cast<IPluginLinker*>(&linker_);
        // The bin only asks whether the adapter's face is there.
        else if (adapter_ && riid == IPlugInAdapter::iid)
            *out = static_cast<IUnknown*>(this);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override {
        const int left = --refs_;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

private:
    ~HostedPlugIn() = default;
    bool adapter_;
    int refs_ = 1;
    vexil_test::FakePluginLinker linker_{this};
};

// A wrapped plug-in's row is named after the class it wraps, one hosted through the adapter
// carries its name in brackets.
TEST_F(ConsoleFxBinTest, AWrappedPlugInsRowTakesTheWrappedNameAndAnAdaptedOneItsNameInBrackets) {
    ASSERT_EQ(platform::media::RegisterFilter(kFlanger, u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_TRUE(CAudioPlugInManager::GetInstance().EnumeratePlugIns());
    const CLSID wrapperFilter = guidOf("593B6630-92D8-4FB2-B1E2-EDF029F9AF89");
    for (auto [clsid, plugIn] : {std::pair{wrapperFilter, new HostedPlugIn(kFlanger, false)},
                                 std::pair{kFlanger, new HostedPlugIn(GUID_NULL, true)},
                                 std::pair{kFlanger, new HostedPlugIn(GUID_NULL, false)}}) {
        chain.AddObject(clsid, plugIn);
        plugIn->Release();
    }
    CMixerFxBin* fx = MakeBinStrip();
    ASSERT_EQ(fx->GetRows().size(), 3u);
    EXPECT_EQ(fx->GetRows()[0]->GetName(), CString(u"Flanger")) << "named after what it wraps";
    EXPECT_EQ(fx->GetRows()[1]->GetName(), CString(u"(Flanger)"));
    EXPECT_EQ(fx->GetRows()[2]->GetName(), CString(u"Flanger"));
    platform::media::UnregisterFilter(kFlanger);
}

// Below the rows the bin's menu has nothing to delete and no parameter automation to set up (both
// grey); a stereo bus lists the installed soft synths, a surround bus leaves the list out.
TEST_F(ConsoleFxBinTest, BelowTheRowsDeleteAndAutomationAreGreyAndOnlyAStereoBusListsTheSynths) {
    InstallSoftSynth(kOrgan, u"Organ");
    ASSERT_EQ(CSynthPlugInManager::GetInstance().GetCount(), 1u);
    ASSERT_EQ(topology.SetBusSurround(kStripId, TRUE), S_OK);
    CMixerFxBin* surround = MakeBinStrip();
    CMixerFxBin* stereo = MakeSecondBinStrip();
    // The top-level items of the menu a right click below the rows opens, and which are enabled.
    auto items = [&](CMixerBaseStrip* s, CMixerFxBin* fx) {
        std::map<QString, bool> seen;
        vexil_test::whenModal({[&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                    for (QAction* a : m->actions())
                        if (!a->isSeparator())
                            seen[a->text()] = a->isEnabled();
                    m->close();
                    return true;
                }
            return false;
        }});
        const POINT at = BelowRows(fx);
        QTest::mouseClick(WidgetOf(s), Qt::RightButton, {}, QPoint(at.x, at.y));
        Pump();
        return seen;
    };
    const QString remove = QStringLiteral("&Delete Effect");
    const QString automation = QString::fromStdU16String(
        resources::loadString(CAudioPlugInManager::GetEnvelopeCommandStringId()));
    const QString synths =
        QString::fromStdU16String(resources::loadString(GetPlugInMenuStrings(CSynthPlugInManager::GetInstance()).label));
    const std::map<QString, bool> onStereo = items(other, stereo);
    ASSERT_TRUE(onStereo.count(remove) && onStereo.count(automation));
    EXPECT_FALSE(onStereo.at(remove));
    EXPECT_FALSE(onStereo.at(automation));
    ASSERT_TRUE(onStereo.count(synths)) << "a stereo bus lists the synths";
    EXPECT_TRUE(onStereo.at(synths));
    const std::map<QString, bool> onSurround = items(strip, surround);
    EXPECT_TRUE(onSurround.count(remove) && !onSurround.at(remove));
    EXPECT_FALSE(onSurround.count(synths)) << "no synths on a surround bus";
}

// An insertion the audio engine refuses for its plug-in limit shows the bin's own message and
// leaves the bin as it was.
TEST_F(ConsoleFxBinTest, AnInsertionPastThePlugInLimitShowsItsMessageAndChangesNothing) {
    ASSERT_EQ(platform::media::RegisterFilter(kFlanger, u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_TRUE(CAudioPlugInManager::GetInstance().EnumeratePlugIns());
    CAudioPlugInManager::GetInstance().GetAt(0)->realTime = 1;
    AddPlugIn(kGain, u"Gain");
    CMixerFxBin* fx = MakeBinStrip();
    vexil_test::KeptAppMessages& app = Messages();
    chain.insertResult = static_cast<HRESULT>(0x8CA10001);
    vexil_test::pickNextMenuItem(QStringLiteral("Flanger"), QStringLiteral("Audio Effects"));
    Click(nullptr, BelowRows(fx), Qt::RightButton);
    ASSERT_EQ(chain.offered.size(), 1u) << "the chain was asked";
    EXPECT_EQ(chain.GetPlugInCount(), 1);
    EXPECT_EQ(fx->GetRows().size(), 1u);
    EXPECT_EQ(app.messageIds, (std::vector<UINT>{17334}));
    EXPECT_TRUE(views.kinds.empty()) << "no property window for a plug-in that is not there";
    platform::media::UnregisterFilter(kFlanger);
}

TEST_F(ConsoleFxBinTest, AMidiTrackStripsBinEditsTheTracksMidiEffectChainWithoutLightsAndOffersOnlyTheMidiList) {
    constexpr std::int32_t kMidiTrack = 40;
    CSeq* seq = doc->GetSeq();
    CTrack* track = CTrack::CreateTrack(seq, kMidiTrack, 0, 0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(seq->AddTrack(track), S_OK);
    ASSERT_EQ(manager.RegisterStrip(kMidiTrack, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), nullptr, nullptr), S_OK);
    frame.document = doc;
    auto midi = std::make_unique<CMixerMidiTrackStrip>(&frame.panes[0], doc, kMidiTrack);
    ASSERT_TRUE(midi->CreateStrip(&parent, frame.area, 120));
    midi->RecalcLayout();
    Pump();
    CMixerFxBin* fx = midi->GetFxBin();
    ASSERT_NE(fx, nullptr);
    EXPECT_FALSE(fx->HasLights());
    EXPECT_EQ(fx->GetBypassButton(), nullptr);
    // The same chain the track's strip keeps for the track view.
    IFxChain* kept = nullptr;
    ASSERT_TRUE(track->GetStrip().GetFxContainer(&kept, FALSE, nullptr));
    EXPECT_EQ(fx->GetChain(), kept);

    QStringList items;
    vexil_test::whenModal({[&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                for (QAction* a : m->actions())
                    items << a->text();
                m->close();
                return true;
            }
        return false;
    }});
    const POINT at = BelowRows(fx);
    QTest::mouseClick(WidgetOf(midi.get()), Qt::RightButton, {}, QPoint(at.x, at.y));
    Pump();
    // No bin bypass, no automation item and no audio list; the empty MIDI list leaves the delete
    // item alone, with no separator after it.
    EXPECT_EQ(items, QStringList{QStringLiteral("&Delete Effect")});
    midi->DestroyWindow();
}

TEST_F(ConsoleFxBinTest, TheMenuIsBuiltAnewAfterThePlugInListsChangeAndDeletingTheOnlyRowLeavesNoSelection) {
    AddPlugIn(kGain, u"Gain");
    CMixerFxBin* fx = MakeBinStrip();
    int listed = -1;
    ReadNext(QStringLiteral("Audio Effects"), &listed);
    Click(nullptr, BelowRows(fx), Qt::RightButton);
    EXPECT_EQ(listed, -1);  // the audio list is empty: no popup
    ASSERT_NE(fx->GetMenu(), nullptr);

    // A plug-in installed: hint 28 drops the kept menu, the next right click lists it.
    ASSERT_EQ(platform::media::RegisterFilter(kFlanger, u"Flanger", 0x200000,
                                              {{false, MEDIATYPE_Audio, GUID_NULL}, {true, MEDIATYPE_Audio, GUID_NULL}}),
              S_OK);
    ASSERT_TRUE(CAudioPlugInManager::GetInstance().EnumeratePlugIns());
    CAudioPlugInManager::GetInstance().GetAt(0)->realTime = 1;
    Hint(CMixerBaseStrip::kHintPlugInLists);
    EXPECT_EQ(fx->GetMenu(), nullptr);
    ReadNext(QStringLiteral("Audio Effects"), &listed);
    Click(nullptr, BelowRows(fx), Qt::RightButton);
    EXPECT_EQ(listed, 1);
    platform::media::UnregisterFilter(kFlanger);

    vexil_test::pickNextMenuItem(QStringLiteral("&Delete Effect"));
    Click(fx->GetRows()[0], CentreOf(fx->GetRows()[0]), Qt::RightButton);
    EXPECT_EQ(chain.GetPlugInCount(), 0);
    EXPECT_TRUE(fx->GetRows().empty());
    EXPECT_EQ(fx->GetSelected(), -1);
}

}  // namespace
