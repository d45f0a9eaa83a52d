// Mixdowns through aux buses with effects and sends, reached as a user reaches them and rendered
// by the real engine over the file device. File > Export > Audio of a project whose track sends
// into an aux bus carrying the test gain plug-in writes the mix the project plays live, the send
// and the bus's effect in it; a send switched off and the bus's chain bypassed in the project stay
// so in the bounce. Track > Bounce to Track(s) of a surround aux bus in stereo folds the bus into
// a stereo clip on a new track, one undo step, and File > Export > Audio of the bus in stereo
// folds it the same way into a stereo file. In a project with two mains the whole mix sums them
// and an export of the mains by their ids writes a file for each; an export of track sources
// renders them with every bus and main cut. A take played straight into the surround main and
// exported with that main as the source, "as source", makes a six-channel extensible file, and
// so does the whole mix of that project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/graph/audio_bus.h"
#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/host/aud_ref_clock.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_manager.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_effects_bins.h"
#include "model/streams/stream.h"
#include "platform/media/media_sample.h"
#include "platform/system/dynlib.h"
#include "platform/system/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/app/mixdown_project_fixture.h"
#include "tests/app/project_file_device.h"
#include "tests/audio/plugins/linked_plugin_image.h"
#include "tests/support/kept_messages.h"
#include "tests/support/plugins/gain_plugin.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "ui/commands/bounce_settings.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/mix_dlg_hlpr.h"
#include "ui/commands/mixdown_dlg.h"
#include "ui/commands/selection.h"
#include "ui/dialogs/export/file_export_audio_dlg.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"

// Qt's keywords last: the audio headers use one of them as a name.
#include <QAbstractItemView>
#include <QComboBox>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

namespace fs = std::filesystem;
using app_test::ReadMixdownWords;
using vexil_test::ModalStep;

class BcQuietLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

HWND BcMixDialog() { return dialog_input::FindEditDialog(CMixdownDlg::kDestination); }
ModalStep BcWhen(std::function<void(HWND)> act) {
    return [act] {
        const HWND d = BcMixDialog();
        if (!d) return false;
        act(d);
        return true;
    };
}
void BcClick(HWND dialog, int id) {
    QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
// A drop-down of the mixdown dialog opened by a click, then its row clicked.
void BcChooseRow(std::vector<ModalStep>& steps, int id, int row) {
    steps.push_back(BcWhen([id](HWND d) {
        QWidget* w = platform::ui::qt::widgetOf(GetDlgItem(d, id));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }));
    steps.push_back([id, row] {
        const HWND d = BcMixDialog();
        QWidget* w = d ? platform::ui::qt::widgetOf(GetDlgItem(d, id)) : nullptr;
        auto* box = w ? w->findChild<QComboBox*>() : nullptr;
        if (!box || !box->view()->isVisible()) return false;
        QAbstractItemView* list = box->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        return true;
    });
}

// Two steps: a drop-down of the export dialog's panel opened by a click, then the row whose item
// data is `data` clicked.
void BcChooseExportRow(std::vector<ModalStep>& steps, int id, int data) {
    steps.push_back([id] {
        const HWND extra = file_dialogs_test::FdExtra();
        QWidget* w = extra ? platform::ui::qt::widgetOf(GetDlgItem(extra, id)) : nullptr;
        if (!w) return false;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        return true;
    });
    steps.push_back([id, data] {
        const HWND extra = file_dialogs_test::FdExtra();
        const HWND combo = extra ? GetDlgItem(extra, id) : nullptr;
        QWidget* w = combo ? platform::ui::qt::widgetOf(combo) : nullptr;
        auto* box = w ? w->findChild<QComboBox*>() : nullptr;
        if (!box || !box->view()->isVisible()) return false;
        int row = -1;
        for (int i = 0; i < static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)) && row < 0; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) row = i;
        if (row < 0) return false;
        QAbstractItemView* list = box->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        return true;
    });
}

// File > Export > Audio's steps up to its name: the folder typed and entered, the source kind and
// the channel format chosen when given (-1: left as offered), 24 bits chosen, the name typed and
// entered. A caller adds what follows (the list of files an export of several sources shows).
std::vector<ModalStep> BcExportSteps(const fs::path& folder, int sourceKind, int channelFormat, const QString& name) {
    std::vector<ModalStep> steps{file_dialogs_test::FdWhen([] { return file_dialogs_test::FdExtra() != nullptr; }),
                                 file_dialogs_test::FdTypeName(QString::fromStdString(folder.string()), true)};
    if (sourceKind >= 0)
        BcChooseExportRow(steps, CMixDlgHlpr::kSourceKind, sourceKind);
    if (channelFormat >= 0)
        BcChooseExportRow(steps, CFileExportAudioDlg::kChannelFormat, channelFormat);
    file_dialogs_test::FdChooseRow(
        steps,
        [] {
            return file_dialogs_test::FdExtra() ? GetDlgItem(file_dialogs_test::FdExtra(), CFileExportAudioDlg::kBitDepth)
                                                : nullptr;
        },
        1);
    steps.push_back(file_dialogs_test::FdTypeName(name, true));
    return steps;
}

// The export's list of the files it will write, kept in `listed` when given, confirmed with OK.
ModalStep BcConfirmFileList(std::u16string* listed = nullptr) {
    return [listed] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        QWidget* ok = nullptr;
        if (box) ok = box->button(QMessageBox::Ok) ? static_cast<QWidget*>(box->button(QMessageBox::Ok)) : box->defaultButton();
        if (!ok) return false;
        if (listed) *listed = box->text().toStdU16String();
        QTest::mouseClick(ok, Qt::LeftButton);
        return true;
    };
}

// Frames [from, to) of stereo words hold sound.
bool BcSounds(const std::vector<std::int32_t>& words, std::size_t from, std::size_t to) {
    bool any = false;
    for (std::size_t i = 2 * from; i < 2 * to && i < words.size(); ++i) any = any || words[i] != 0;
    return any;
}

// At the render's first round: how many connections the aux buses and mains of the document being
// rendered still have, leaving out the buses the render made to feed its files.
class BcBusWatch final : public IRenderProgress {
public:
    void Show() override {}
    BOOL Update(std::int64_t, std::int64_t) override {
        IAudioDocument* doc = nullptr;
        auto* audio = SUCCEEDED(GetRenderEngine()->GetDocument(&doc)) ? dynamic_cast<CAudDocument*>(doc) : nullptr;
        ITopologyManager* topology = audio ? audio->GetTopology() : nullptr;
        if (seen || !topology)
            return FALSE;
        seen = true;
        for (const std::int32_t kind : {std::int32_t{IAudioBus::kAuxBus}, std::int32_t{IAudioBus::kOutputBus}}) {
            std::uint32_t count = 0;
            topology->GetBusCount(&count, kind);
            for (std::uint32_t i = 0; i < count; ++i) {
                IAudioBus* bus = nullptr;
                IAudioProcessor* node = nullptr;
                std::u16string name;
                if (FAILED(topology->GetBusByIndex(i, kind, &bus)) || !bus ||
                    FAILED(topology->GetNode(bus->GetId(), &node, nullptr)) || !node)
                    continue;
                if (SUCCEEDED(topology->GetNodeName(bus->GetId(), &name)) && name == u"Bounce Tee Bus") {
                    ++tees;
                    continue;
                }
                std::uint32_t ins = 0, outs = 0;
                node->GetInputCount(&ins);
                node->GetOutputCount(&outs);
                for (std::uint32_t k = 0; k < ins + outs; ++k) {
                    std::int32_t stream = 0, peer = -1, peerInput = -1;
                    if ((k < ins ? node->GetInputId(k, &stream) : node->GetOutputId(k - ins, &stream)) == S_OK &&
                        topology->GetConnection(bus->GetId(), stream, &peer, &peerInput) == S_OK)
                        ++connections;
                }
            }
        }
        return FALSE;
    }
    void Hide() override {}
    bool seen = false;
    int connections = 0;
    int tees = 0;
};

class MixdownBusChainTest : public app_test::MixdownProjectFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        ASSERT_TRUE(gain_.load(fs::absolute(VEXIL_GAIN_PLUGIN_LIBRARY))) << gain_.error();
        auto reg = gain_.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ProgramAudRefClockHook().EnsureAudRefClock();
        // Buses get effects chains that take plug-ins, and a track's effects reach its copies.
        RegisterBusEffectsChains();
        SetTrackEffectsBins(&trackBins_);
        MixdownProjectFixture::SetUp();
        host_.automation = automationDoc_.Get();
        CDxPlugIn::SetHost(&host_);
        CQuorvaneAppParts parts;
        parts.prompt = &messages_;
        app_ = std::make_unique<CQuorvaneApp>(log_, std::move(parts));
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        LastTrackBounceSettings() = BOUNCE_SETTINGS();
        SetExportAudioDialog(&dialog_);
    }
    void TearDown() override {
        SetExportAudioDialog(nullptr);
        LastFileBounceSettings() = BOUNCE_SETTINGS();
        LastTrackBounceSettings() = BOUNCE_SETTINGS();
        app_.reset();
        MixdownProjectFixture::TearDown();
        platform::ui::destroyThreadWindows();
        CDxPlugIn::SetHost(nullptr);
        SetTrackEffectsBins(nullptr);
        RegisterBusEffectsChains(false);
        ProgramAudRefClockHook().ReleaseAudRefClock();
        if (auto unreg = gain_.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
    }

    ITopologyManager* Topology() const { return seq_->GetTopology(); }
    std::int32_t Main() const {
        std::set<std::int32_t> mains;
        EXPECT_EQ(CollectMixSources(seq_, Topology(), BOUNCE_SETTINGS::kMains, &mains), S_OK);
        return mains.empty() ? -1 : *mains.begin();
    }
    // An aux bus of the project feeding `main`, stereo or surround; 0 after a failure.
    std::int32_t MakeAuxBus(std::int32_t main, bool surround) {
        ITopologyManager* topology = Topology();
        std::uint32_t id = 0;
        IAudioBus* bus = nullptr;
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, input = 0;
        if (FAILED(topology->AllocNodeId(&id, TRUE)) ||
            FAILED(topology->CreateBus(IAudioBus::kAuxBus, static_cast<std::int32_t>(id), 0, &bus)) ||
            (surround && FAILED(topology->SetBusSurround(static_cast<std::int32_t>(id), TRUE))) ||
            FAILED(topology->GetNode(static_cast<std::int32_t>(id), &node, nullptr)) || !node ||
            FAILED(node->GetOutputId(0, &out)) ||
            FAILED(AssignTrackOutputBus(topology, static_cast<std::int32_t>(id), out, main, &input)))
            return 0;
        node->SetName(surround ? u"Surround FX" : u"Reverb");
        return static_cast<std::int32_t>(id);
    }
    // Routes the first output of `track` to the bus `target` (a main or an aux bus).
    HRESULT RouteTrackTo(std::int32_t track, std::int32_t target) {
        IAudioProcessor* node = nullptr;
        std::int32_t out = 0, input = 0;
        if (FAILED(Topology()->GetNode(track, &node, nullptr)) || !node || FAILED(node->GetOutputId(0, &out)))
            return E_FAIL;
        return AssignTrackOutputBus(Topology(), track, out, target, &input);
    }
    // The last message the program showed, for a failure's explanation.
    std::string LastMessage() const {
        return messages_.texts.empty() ? std::string() : platform::text::toUtf8(messages_.texts.back());
    }
    // The gain plug-in in the bus's effects chain.
    CEffectsBin* InsertGain(std::int32_t busId) {
        IAudioBus* bus = nullptr;
        if (FAILED(Topology()->GetBus(busId, &bus)) || !bus)
            return nullptr;
        auto* owner = dynamic_cast<CAudioBus*>(bus);
        auto* chain = owner ? dynamic_cast<CEffectsBin*>(owner->GetChainQueries()) : nullptr;
        PlugInRef ref{};
        InitPlugInRefEx(&ref);
        ref.clsid = CLSID_TestGainPlugin;
        return chain && chain->InsertPlugIn(0, &ref, CDxPlugIn::kBindParams) == S_OK ? chain : nullptr;
    }
    // Runs `work` with the engine up over the project.
    template <typename Work>
    void WithEngine(Work&& work) {
        app_test::ProjectFileDevice device(home_.path());
        EXPECT_TRUE(device.WithEngine(seq_, [&] {
            GetRenderEngine()->SetRenderProgress(progress_);
            work();
            GetRenderEngine()->SetRenderProgress(nullptr);
        }));
    }
    // File > Export > Audio: the folder typed and entered, the channel format chosen when given,
    // 24 bits chosen, the name typed, Enter.
    BOOL ExportMix(const fs::path& folder, const char* name, CCmdAudBounceToFile* command, int channelFormat = -1) {
        std::vector<ModalStep> steps = BcExportSteps(folder, -1, channelFormat, QString::fromUtf8(name));
        vexil_test::whenModal(steps);
        BOOL result = FALSE;
        CTrkEvtSelection selection(seq_, nullptr);
        WithEngine([&] { result = command->RunInteractive(&selection); });
        return result;
    }

    platform::DynamicLibrary gain_;
    linked_test::AutomationHost host_;
    CTrackEffectsBins trackBins_;
    BcQuietLog log_;
    vexil_test::KeptMessages messages_;
    std::unique_ptr<CQuorvaneApp> app_;
    CProgramExportAudioDialog dialog_;
};

// The track plays into the main and, through a send, into an aux bus whose chain halves it. The
// exported mix is what the project plays live, frame for frame; its bus part is the track's own
// part halved; and the send switched off, or the bus's chain bypassed, in the project, the export
// follows.
TEST_F(MixdownBusChainTest, AnExportedMixHearsTheSendAndTheAuxBusEffectsAsTheProjectPlaysThem) {
    AddTake("one", 3, 600, 100);
    const std::int32_t track = Tracks().at(0)->GetTrackId();
    std::int32_t bus = 0, send = -1;
    CEffectsBin* chain = nullptr;
    WithEngine([&] {
        bus = MakeAuxBus(Main(), false);
        ASSERT_NE(bus, 0);
        IAudioBus* target = nullptr;
        ASSERT_EQ(Topology()->GetBus(bus, &target), S_OK);
        std::int32_t input = -1;
        ASSERT_EQ(AddSend(Topology(), track, target, 0, 0, &send, &input), S_OK);
        ASSERT_EQ(SetBusEnabled(Topology(), track, send, TRUE), S_OK);
        chain = InsertGain(bus);
        ASSERT_NE(chain, nullptr);
        // Their controls in the automation document, as an opened project's nodes have them.
        ASSERT_EQ(Topology()->AttachNodeAutomation(track, TRUE), S_OK);
        ASSERT_EQ(Topology()->AttachNodeAutomation(bus, TRUE), S_OK);
    });
    ASSERT_FALSE(HasFatalFailure());
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);

    // What the export writes, and what the project plays live, as 24-bit stereo words.
    const auto exportAndPlay = [&](const char* name, std::vector<std::int32_t>* words) {
        CCmdAudBounceToFile exported;
        ASSERT_TRUE(ExportMix(out, name, &exported)) << name;
        int channels = 0;
        *words = ReadMixdownWords(out / (std::string(name) + ".wav"), &channels);
        EXPECT_EQ(channels, 2) << name;
        ASSERT_GT(words->size(), std::size_t(2 * 650)) << name;
        const std::vector<std::int32_t> played = Play(static_cast<std::int32_t>(words->size() / 2) + 512);
        ASSERT_GE(played.size(), words->size()) << name;
        for (std::size_t i = 0; i < words->size(); ++i)
            ASSERT_NEAR((*words)[i], played[i], 1) << name << ", frame " << i / 2;
    };
    std::vector<std::int32_t> mix;
    ASSERT_NO_FATAL_FAILURE(exportAndPlay("mix", &mix));

    // The send off: only the track's own part is left.
    WithEngine([&] { ASSERT_EQ(SetBusEnabled(Topology(), track, send, FALSE), S_OK); });
    std::vector<std::int32_t> dry;
    ASSERT_NO_FATAL_FAILURE(exportAndPlay("dry", &dry));
    ASSERT_EQ(dry.size(), mix.size());
    bool sounds = false;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        sounds = sounds || dry[i] != 0;
        // Through the send and the halving gain: the bus adds half of the track's part.
        ASSERT_NEAR(mix[i] - dry[i], dry[i] / 2, 2) << "frame " << i / 2;
    }
    EXPECT_TRUE(sounds);

    // The send on again and the bus's chain bypassed: the bus adds the track's part whole.
    WithEngine([&] {
        ASSERT_EQ(SetBusEnabled(Topology(), track, send, TRUE), S_OK);
        chain->SetBypassed(TRUE);
    });
    std::vector<std::int32_t> bypassed;
    ASSERT_NO_FATAL_FAILURE(exportAndPlay("bypassed", &bypassed));
    ASSERT_EQ(bypassed.size(), mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        ASSERT_NEAR(bypassed[i] - dry[i], dry[i], 2) << "frame " << i / 2;

    // The send's level turned down in the project: the export sends at that level too.
    static constexpr GUID kTrackContainer = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    static constexpr GUID kSendLevel = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
    ASSERT_EQ(NotifyGroupsByAttribute(Document()->GetParamConnectionGroupsBorrowed(), &kTrackContainer, &kSendLevel,
                                      0.4, track),
              S_OK);
    std::vector<std::int32_t> lower;
    ASSERT_NO_FATAL_FAILURE(exportAndPlay("lower", &lower));
    ASSERT_EQ(lower.size(), mix.size());
    std::int64_t busPart = 0, unityPart = 0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        busPart += std::abs(lower[i] - dry[i]);
        unityPart += std::abs(bypassed[i] - dry[i]);
    }
    EXPECT_GT(busPart, 0) << "the send still sounds";
    EXPECT_LT(busPart, unityPart * 9 / 10) << "lower than at unity";

    EXPECT_TRUE(messages_.texts.empty()) << "no bounce reported a failure";
}

// Two mains: one take plays into the main output, the other into a surround bus made as the
// program's bus insertion makes one, which feeds the surround main. File > Export > Audio of the
// whole mix sums both mains into the one file: sample for sample the sum of the whole mixes of
// each take alone (each reaching one main), each take where it plays.
TEST_F(MixdownBusChainTest, AWholeMixOverTwoMainsIsTheSumOfTheMains) {
    AddTake("one", 3, 600, 100);
    AddTake("two", 5, 600, 900, 1);
    ASSERT_EQ(Tracks().size(), 2u);
    const std::int32_t second = Tracks()[1]->GetTrackId();
    std::set<std::int32_t> mains;
    std::uint32_t mainsBefore = 0;
    WithEngine([&] {
        std::int32_t bus = 0;
        IAudioBus* made = nullptr;
        ASSERT_EQ(CreateBusNode(Topology(), IAudioBus::kAuxBus, 2, &bus, &made), S_OK);
        ASSERT_TRUE(SUCCEEDED(RouteTrackTo(second, bus)));
        ASSERT_EQ(CollectMixSources(seq_, Topology(), BOUNCE_SETTINGS::kWholeMix, &mains), S_OK);
        ASSERT_EQ(Topology()->GetBusCount(&mainsBefore, IAudioBus::kOutputBus), S_OK);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(mains.size(), 2u) << "each take reaches a main of its own";
    const fs::path out = home_.path() / "out";
    fs::create_directories(out);

    CCmdAudBounceToFile exported;
    ASSERT_TRUE(ExportMix(out, "mix", &exported, BOUNCE_SETTINGS::kStereo))
        << LastMessage();
    EXPECT_EQ(exported.Settings.SourceKind, BOUNCE_SETTINGS::kWholeMix);
    int channels = 0;
    const std::vector<std::int32_t> words = ReadMixdownWords(out / "mix.wav", &channels);
    EXPECT_EQ(channels, 2);
    ASSERT_GE(words.size(), std::size_t(2 * 1500));
    // Each take alone (the other track archived) reaches one main, rendered as that main alone.
    std::vector<std::int32_t> sum(words.size(), 0);
    for (int alone = 0; alone < 2; ++alone) {
        SCOPED_TRACE(alone);
        CTrack* other = Tracks()[1 - alone];
        other->GetStrip().SetArchived(TRUE);
        CCmdAudBounceToFile single;
        single.Settings = exported.Settings;
        single.Settings.FileName = Utf16(out / ("alone" + std::to_string(alone) + ".wav"));
        const BOOL rendered = Bounce(&single);
        other->GetStrip().SetArchived(FALSE);
        ASSERT_TRUE(rendered) << LastMessage();
        int singleChannels = 0;
        const std::vector<std::int32_t> part =
            ReadMixdownWords(out / ("alone" + std::to_string(alone) + ".wav"), &singleChannels);
        EXPECT_EQ(singleChannels, 2);
        ASSERT_EQ(part.size(), words.size());
        for (std::size_t i = 0; i < part.size(); ++i) sum[i] += part[i];
    }
    for (std::size_t i = 0; i < words.size(); ++i)
        ASSERT_NEAR(words[i], sum[i], 2) << "frame " << i / 2;
    const auto sounds = [&](std::size_t from, std::size_t to) {
        bool any = false;
        for (std::size_t i = 2 * from; i < 2 * to; ++i) any = any || words[i] != 0;
        return any;
    };
    EXPECT_FALSE(sounds(0, 100));
    EXPECT_TRUE(sounds(100, 700)) << "the take on the main output";
    EXPECT_FALSE(sounds(720, 880));
    EXPECT_TRUE(sounds(900, 1500)) << "the take through the surround main";
    // The project keeps its mains and gets no bus of the render.
    std::uint32_t auxAfter = 0, mainsAfter = 0;
    ASSERT_EQ(Topology()->GetBusCount(&auxAfter, IAudioBus::kAuxBus), S_OK);
    ASSERT_EQ(Topology()->GetBusCount(&mainsAfter, IAudioBus::kOutputBus), S_OK);
    EXPECT_EQ(auxAfter, 1u);
    EXPECT_EQ(mainsAfter, mainsBefore);
    EXPECT_TRUE(messages_.texts.empty());
}

// The two-main project of the whole-mix test, exported from the export dialog with the mains as
// the sources (the dialog lists the project's mains by their ids and chooses them all): one file
// per main, named as the dialog listed them (a main renamed in the project too), each holding the
// take that plays into that main and nothing of the other.
TEST_F(MixdownBusChainTest, TheMainsOfATwoMainProjectExportedByTheirIdsGiveAFileForEachMain) {
    AddTake("one", 3, 600, 100);
    AddTake("two", 5, 600, 900, 1);
    ASSERT_EQ(Tracks().size(), 2u);
    const std::int32_t second = Tracks()[1]->GetTrackId();
    std::set<std::int32_t> mains;
    WithEngine([&] {
        std::int32_t bus = 0;
        IAudioBus* made = nullptr;
        ASSERT_EQ(CreateBusNode(Topology(), IAudioBus::kAuxBus, 2, &bus, &made), S_OK);
        ASSERT_TRUE(SUCCEEDED(RouteTrackTo(second, bus)));
        ASSERT_EQ(CollectMixSources(seq_, Topology(), BOUNCE_SETTINGS::kMains, &mains), S_OK);
        IAudioProcessor* main = nullptr;
        ASSERT_EQ(Topology()->GetNode(*mains.begin(), &main, nullptr), S_OK);
        main->SetName(u"Drums Out");
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(mains.size(), 2u);
    const fs::path folder = home_.path() / "out";
    fs::create_directories(folder);

    std::vector<ModalStep> steps = BcExportSteps(folder, BOUNCE_SETTINGS::kMains, BOUNCE_SETTINGS::kStereo, QStringLiteral("mains"));
    std::u16string listed;
    steps.push_back(BcConfirmFileList(&listed));
    vexil_test::whenModal(steps);
    CCmdAudBounceToFile exported;
    BOOL written = FALSE;
    CTrkEvtSelection selection(seq_, nullptr);
    WithEngine([&] { written = exported.RunInteractive(&selection); });
    ASSERT_TRUE(written) << LastMessage();
    EXPECT_EQ(exported.Settings.SourceKind, BOUNCE_SETTINGS::kMains);
    EXPECT_EQ(exported.Settings.Sources, mains);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("mains", 0) == 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << "a file for each main";
    EXPECT_NE(listed.find(u"Drums Out"), std::u16string::npos) << platform::text::toUtf8(listed);
    for (const fs::path& file : files)
        EXPECT_NE(listed.find(platform::text::fromUtf8(file.filename().string())), std::u16string::npos)
            << file.filename().string() << " is listed in " << platform::text::toUtf8(listed);
    int early = 0, late = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        int channels = 0;
        const std::vector<std::int32_t> words = ReadMixdownWords(file, &channels);
        EXPECT_EQ(channels, 2);
        ASSERT_GE(words.size(), std::size_t(2 * 1500));
        EXPECT_FALSE(BcSounds(words, 0, 100));
        EXPECT_FALSE(BcSounds(words, 720, 880));
        const bool first = BcSounds(words, 100, 700), second = BcSounds(words, 900, 1500);
        EXPECT_NE(first, second) << "each main holds one take";
        early += first ? 1 : 0;
        late += second ? 1 : 0;
    }
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
    EXPECT_TRUE(messages_.texts.empty());
}

// A take played straight into the surround main, exported from the export dialog with that main
// as the source and the channel format "as source": one six-channel extensible WAVE file, its
// speakers those of the 5.1 main, each channel the take panned, frame for frame where it plays,
// and silence elsewhere. The whole mix exported "as source" is that main's six channels too.
TEST_F(MixdownBusChainTest, ASurroundMainExportedAsSourceWritesAnExtensibleSixChannelFile) {
    AddTake("take", 7, 600, 100);
    ASSERT_EQ(Tracks().size(), 1u);
    const std::int32_t track = Tracks()[0]->GetTrackId();
    std::int32_t surroundMain = -1;
    WithEngine([&] {
        // A surround bus brings the surround main; the track then feeds that main directly.
        std::int32_t bus = 0;
        IAudioBus* made = nullptr;
        ASSERT_EQ(CreateBusNode(Topology(), IAudioBus::kAuxBus, 2, &bus, &made), S_OK);
        IAudioBus* shared = nullptr;
        ASSERT_TRUE(SUCCEEDED(Topology()->EnsureMainBus(&shared)));
        ASSERT_NE(shared, nullptr);
        ASSERT_EQ(shared->IsSurround(), S_OK);
        surroundMain = shared->GetId();
        ASSERT_TRUE(SUCCEEDED(RouteTrackTo(track, surroundMain)));
    });
    ASSERT_FALSE(HasFatalFailure());
    std::set<std::int32_t> mains;
    ASSERT_EQ(CollectMixSources(seq_, Topology(), BOUNCE_SETTINGS::kMains, &mains), S_OK);
    ASSERT_EQ(mains, std::set<std::int32_t>{surroundMain}) << "the take reaches the surround main alone";
    const fs::path folder = home_.path() / "out";
    fs::create_directories(folder);

    const auto exportMix = [&](std::int32_t sourceKind, std::int32_t channelFormat, const char* name) {
        std::vector<ModalStep> steps = BcExportSteps(folder, sourceKind, channelFormat, QString::fromUtf8(name));
        // An export of the mains lists the files it will write; OK.
        if (sourceKind == BOUNCE_SETTINGS::kMains)
            steps.push_back(BcConfirmFileList());
        vexil_test::whenModal(steps);
        CCmdAudBounceToFile exported;
        BOOL written = FALSE;
        CTrkEvtSelection selection(seq_, nullptr);
        WithEngine([&] { written = exported.RunInteractive(&selection); });
        EXPECT_TRUE(written) << LastMessage();
        EXPECT_EQ(exported.Settings.SourceKind, sourceKind);
        EXPECT_EQ(exported.Settings.ChannelFormat, channelFormat);
        if (sourceKind == BOUNCE_SETTINGS::kMains)
            EXPECT_EQ(exported.Settings.Sources, mains);
        fs::path file;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(name, 0) == 0) file = entry.path();
        return file;
    };
    const fs::path wide = exportMix(BOUNCE_SETTINGS::kMains, BOUNCE_SETTINGS::kAsSource, "wide");
    ASSERT_FALSE(wide.empty()) << "the six-channel file is written";
    EXPECT_TRUE(messages_.texts.empty()) << platform::text::toUtf8(messages_.texts.back());

    // The header: WAVE_FORMAT_EXTENSIBLE, six channels, the 5.1 speakers, PCM.
    std::ifstream in(wide, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::size_t fmt = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size() && !fmt;) {
        const std::uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | std::uint32_t(bytes[at + 7]) << 24;
        if (std::string(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4)) == "fmt ")
            fmt = at + 8;
        at += 8 + size + (size & 1);
    }
    ASSERT_GT(fmt, 0u);
    ASSERT_GE(bytes.size(), fmt + 40);
    EXPECT_EQ(bytes[fmt] | bytes[fmt + 1] << 8, 0xFFFE) << "extensible";
    EXPECT_EQ(bytes[fmt + 2], 6);
    EXPECT_EQ(bytes[fmt + 16] | bytes[fmt + 17] << 8, 22) << "the extension's size";
    EXPECT_EQ(bytes[fmt + 18] | bytes[fmt + 19] << 8, 24) << "valid bits";
    EXPECT_EQ(bytes[fmt + 20] | bytes[fmt + 21] << 8 | bytes[fmt + 22] << 16, 0x3F) << "front L/R/C, LFE, back L/R";
    EXPECT_EQ(std::memcmp(&bytes[fmt + 24], &MEDIASUBTYPE_PCM, 16), 0);

    int channels = 0;
    const std::vector<std::int32_t> words = ReadMixdownWords(wide, &channels);
    ASSERT_EQ(channels, 6);
    ASSERT_EQ(words.size() % 6, 0u);
    // The project ends with the take: the file holds it to its last frame.
    ASSERT_GE(words.size() / 6, std::size_t(700));
    const std::size_t end = 700;
    const auto soundsIn = [&](int channel, std::size_t from, std::size_t to) {
        bool any = false;
        for (std::size_t f = from; f < to && 6 * f + 5 < words.size(); ++f) any = any || words[6 * f + channel] != 0;
        return any;
    };
    for (int c = 0; c < 6; ++c) {
        EXPECT_FALSE(soundsIn(c, 0, 100)) << "channel " << c << " before the take";
        EXPECT_FALSE(soundsIn(c, 700, words.size() / 6)) << "channel " << c << " after the take";
    }
    // Each channel is the take panned: a fixed blend of its left and right, frame for frame
    // where it plays (fitted by least squares, then every frame within 3 of the fit).
    const auto take = [](std::size_t frame, int side) {
        return 256.0 * app_test::MixdownSourceValue(7, static_cast<std::int64_t>(2 * frame + std::size_t(side)));
    };
    int sounding = 0;
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        double ll = 0, lr = 0, rr = 0, lw = 0, rw = 0;
        for (std::size_t f = 0; f + 100 < end; ++f) {
            const double l = take(f, 0);
            const double r = take(f, 1);
            const double w = words[6 * (100 + f) + std::size_t(c)];
            ll += l * l;
            lr += l * r;
            rr += r * r;
            lw += l * w;
            rw += r * w;
        }
        const double det = ll * rr - lr * lr;
        ASSERT_GT(det, 0.0);
        const double a = (lw * rr - rw * lr) / det, b = (rw * ll - lw * lr) / det;
        for (std::size_t f = 0; f + 100 < end; ++f)
            ASSERT_NEAR(words[6 * (100 + f) + std::size_t(c)], a * take(f, 0) + b * take(f, 1), 3.0)
                << "frame " << 100 + f << " (left " << a << ", right " << b << ")";
        sounding += std::abs(a) + std::abs(b) > 0.05 ? 1 : 0;
    }
    EXPECT_GE(sounding, 2) << "the take is in the file's channels";
    EXPECT_TRUE(soundsIn(0, 100, end) && soundsIn(1, 100, end)) << "front left and right carry the take";

    // The whole mix "as source" of this project is its surround main: the same six channels.
    const fs::path whole = exportMix(BOUNCE_SETTINGS::kWholeMix, BOUNCE_SETTINGS::kAsSource, "whole");
    ASSERT_FALSE(whole.empty());
    int mixChannels = 0;
    const std::vector<std::int32_t> mix = ReadMixdownWords(whole, &mixChannels);
    EXPECT_EQ(mixChannels, 6);
    ASSERT_EQ(mix.size(), words.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        ASSERT_NEAR(mix[i], words[i], 1) << "frame " << i / 6 << ", channel " << i % 6;
}

// File > Export > Audio of the tracks as the sources, over a project whose first track also sends
// into an aux bus: while the tracks render, every aux bus and main is cut from everything (the
// rest of the mix is not rendered); each file holds its own track alone, and afterwards the
// project's routes are as they were.
TEST_F(MixdownBusChainTest, AnExportOfTrackSourcesRendersThemWithEveryBusCut) {
    AddTake("one", 3, 600, 100);
    AddTake("two", 5, 600, 900, 1);
    ASSERT_EQ(Tracks().size(), 2u);
    const std::int32_t first = Tracks()[0]->GetTrackId();
    std::int32_t send = -1, out = 0, peer = -1, peerInput = -1;
    WithEngine([&] {
        const std::int32_t bus = MakeAuxBus(Main(), false);
        ASSERT_NE(bus, 0);
        IAudioBus* target = nullptr;
        ASSERT_EQ(Topology()->GetBus(bus, &target), S_OK);
        std::int32_t input = -1;
        ASSERT_EQ(AddSend(Topology(), first, target, 0, 0, &send, &input), S_OK);
        ASSERT_EQ(SetBusEnabled(Topology(), first, send, TRUE), S_OK);
        IAudioProcessor* node = nullptr;
        ASSERT_EQ(Topology()->GetNode(first, &node, nullptr), S_OK);
        ASSERT_EQ(node->GetOutputId(0, &out), S_OK);
        ASSERT_EQ(Topology()->GetConnection(first, out, &peer, &peerInput), S_OK);
    });
    ASSERT_FALSE(HasFatalFailure());
    const fs::path folder = home_.path() / "out";
    fs::create_directories(folder);

    std::vector<ModalStep> steps = BcExportSteps(folder, BOUNCE_SETTINGS::kTrackSources, BOUNCE_SETTINGS::kStereo, QStringLiteral("tracks"));
    steps.push_back(BcConfirmFileList());
    vexil_test::whenModal(steps);
    BcBusWatch watch;
    progress_ = &watch;
    CCmdAudBounceToFile exported;
    BOOL written = FALSE;
    CTrkEvtSelection selection(seq_, nullptr);
    WithEngine([&] { written = exported.RunInteractive(&selection); });
    progress_ = nullptr;
    ASSERT_TRUE(written) << LastMessage();
    EXPECT_EQ(exported.Settings.SourceKind, BOUNCE_SETTINGS::kTrackSources);
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.connections, 0) << "every aux bus and main is cut while the tracks render";
    EXPECT_EQ(watch.tees, 2) << "each track feeds its file through a tee of the render";

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("tracks", 0) == 0) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << "a file for each track";
    int early = 0, late = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        int channels = 0;
        const std::vector<std::int32_t> words = ReadMixdownWords(file, &channels);
        EXPECT_EQ(channels, 2);
        ASSERT_GE(words.size(), std::size_t(2 * 1500));
        const bool one = BcSounds(words, 100, 700), two = BcSounds(words, 900, 1500);
        EXPECT_NE(one, two) << "each file holds its own track alone";
        early += one ? 1 : 0;
        late += two ? 1 : 0;
    }
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
    // Without the track automation the tracks' own outputs feed the files, no tee between: the
    // same files.
    ASSERT_EQ(exported.Settings.ApplyTrackAutomation, 1);
    CCmdAudBounceToFile direct;
    direct.Settings = exported.Settings;
    direct.Settings.ApplyTrackAutomation = 0;
    direct.Settings.FileName = Utf16(folder / "direct.wav");
    ASSERT_TRUE(Bounce(&direct));
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(k);
        int channels = 0;
        const std::vector<std::int32_t> teed = ReadMixdownWords(files[k], &channels);
        const std::vector<std::int32_t> plain =
            ReadMixdownWords(folder / ("direct-Track " + std::to_string(k + 1) + "-" + std::to_string(k + 1) + ".wav"), &channels);
        ASSERT_EQ(plain.size(), teed.size());
        for (std::size_t i = 0; i < teed.size(); ++i)
            ASSERT_NEAR(teed[i], plain[i], 1) << "frame " << i / 2;
    }
    std::int32_t peerAfter = -1, inputAfter = -1;
    ASSERT_EQ(Topology()->GetConnection(first, out, &peerAfter, &inputAfter), S_OK);
    EXPECT_EQ(peerAfter, peer) << "the project's route stays";
    EXPECT_EQ(IsBusEnabled(Topology(), first, send), S_OK) << "and its send";
    EXPECT_TRUE(messages_.texts.empty());
}

// Track > Bounce to Track(s) with the buses as sources and stereo as the format, over a track that
// plays into a surround aux bus: the bus is folded into a stereo clip on a new track that holds
// the take where it plays and silence before it, folded as the project's stereo main folds the bus
// live, while the project's bus stays surround and as wide. Undone, the new track goes; redone,
// it is back with its clip. Exported from the export dialog as a stereo file, the bus is folded
// the same way.
TEST_F(MixdownBusChainTest, ASurroundBusBouncedToATrackInStereoIsFoldedIntoAStereoClip) {
    AddTake("one", 3, 600, 200);
    const std::int32_t track = Tracks().at(0)->GetTrackId();
    std::int32_t bus = 0;
    std::uint32_t width = 0;
    WithEngine([&] {
        bus = MakeAuxBus(Main(), true);
        ASSERT_NE(bus, 0);
        ASSERT_TRUE(SUCCEEDED(RouteTrackTo(track, bus)));
        IAudioBus* made = nullptr;
        ASSERT_EQ(Topology()->GetBus(bus, &made), S_OK);
        ASSERT_EQ(made->GetChannelCount(&width), S_OK);
        ASSERT_GT(width, 2u);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Tracks().size(), 1u);
    const std::vector<std::int32_t> played = Play(1400);

    // The buses as the sources, stereo (the third format row), OK.
    std::vector<ModalStep> steps;
    BcChooseRow(steps, CMixDlgHlpr::kSourceKind, BOUNCE_SETTINGS::kBuses);
    BcChooseRow(steps, CMixdownDlg::kChannelFormat, 2);
    steps.push_back(BcWhen([](HWND d) { BcClick(d, IDOK); }));
    vexil_test::whenModal(steps);
    CCmdAudBounceToTrack bounce;
    BOOL done = FALSE;
    CTrkEvtSelection selection(seq_, nullptr);
    WithEngine([&] { done = bounce.RunInteractive(&selection); });
    ASSERT_TRUE(done) << LastMessage();
    EXPECT_EQ(LastTrackBounceSettings().Sources, std::set<std::int32_t>{bus});
    EXPECT_EQ(LastTrackBounceSettings().ChannelFormat, BOUNCE_SETTINGS::kStereo);

    const auto expectClip = [&](const char* when) {
        ASSERT_EQ(Tracks().size(), 2u) << when;
        CTrack* made = Tracks()[1];
        ASSERT_EQ(made->GetStreamCount(), 1) << when;
        const CEvent* event = made->GetStreamAt(0)->GetEvent(0);
        ASSERT_NE(event, nullptr) << when;
        const auto* clip = static_cast<const CAudEvent*>(event->GetAudioEvent());
        ASSERT_NE(clip, nullptr) << when;
        ASSERT_EQ(clip->GetChannelCount(), 2) << when;
        ASSERT_GE(clip->GetLength(), 800) << when;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(clip->GetLength()) * 2);
        ASSERT_NE(clip->ReadInt16Samples(0, clip->GetLength(), samples.data()), 0) << when;
        bool silentBefore = true, left = false, right = false;
        for (std::size_t f = 0; f < samples.size() / 2; ++f) {
            if (f < 200) {
                silentBefore = silentBefore && samples[2 * f] == 0 && samples[2 * f + 1] == 0;
            } else if (f < 800) {
                left = left || samples[2 * f] != 0;
                right = right || samples[2 * f + 1] != 0;
            }
        }
        EXPECT_TRUE(silentBefore) << when;
        EXPECT_TRUE(left && right) << when << ": the take is in both channels";
    };
    ASSERT_NO_FATAL_FAILURE(expectClip("bounced"));
    {
        // Folded as the project's stereo main folds the bus live (the clip in 16 bits, the device
        // in 24).
        const auto* clip = static_cast<const CAudEvent*>(Tracks()[1]->GetStreamAt(0)->GetEvent(0)->GetAudioEvent());
        const std::int32_t frames = std::min<std::int32_t>(clip->GetLength(), 1400);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
        ASSERT_NE(clip->ReadInt16Samples(0, frames, samples.data()), 0);
        ASSERT_GE(played.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i] * 256, played[i], 256) << "frame " << i / 2;
    }
    IAudioBus* after = nullptr;
    ASSERT_EQ(Topology()->GetBus(bus, &after), S_OK);
    std::uint32_t widthAfter = 0;
    ASSERT_EQ(after->GetChannelCount(&widthAfter), S_OK);
    EXPECT_EQ(widthAfter, width) << "the project's bus keeps its width";
    EXPECT_EQ(after->IsSurround(), S_OK);

    ASSERT_TRUE(bounce.Undo());
    EXPECT_EQ(Tracks().size(), 1u) << "undone, the new track is gone";
    ASSERT_TRUE(bounce.Redo());
    ASSERT_NO_FATAL_FAILURE(expectClip("redone"));

    // File > Export > Audio of the bus in stereo: the same fold in a 24-bit file.
    const fs::path folder = home_.path() / "out";
    fs::create_directories(folder);
    std::vector<ModalStep> exporting = BcExportSteps(folder, BOUNCE_SETTINGS::kBuses, BOUNCE_SETTINGS::kStereo, QStringLiteral("surround"));
    // A bus export lists the files it will write, named by the bus; OK.
    std::u16string listed;
    exporting.push_back([&listed] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        QWidget* ok = nullptr;
        if (box) ok = box->button(QMessageBox::Ok) ? static_cast<QWidget*>(box->button(QMessageBox::Ok)) : box->defaultButton();
        if (!ok) return false;
        listed = box->text().toStdU16String();
        QTest::mouseClick(ok, Qt::LeftButton);
        return true;
    });
    vexil_test::whenModal(exporting);
    CCmdAudBounceToFile exported;
    BOOL written = FALSE;
    WithEngine([&] { written = exported.RunInteractive(&selection); });
    ASSERT_TRUE(written);
    EXPECT_NE(listed.find(u"surround-Surround FX.wav"), std::u16string::npos) << platform::text::toUtf8(listed);
    EXPECT_EQ(exported.Settings.SourceKind, BOUNCE_SETTINGS::kBuses);
    EXPECT_EQ(exported.Settings.Sources, std::set<std::int32_t>{bus});
    int channels = 0;
    const std::vector<std::int32_t> words = ReadMixdownWords(folder / "surround-Surround FX.wav", &channels);
    EXPECT_EQ(channels, 2);
    ASSERT_GE(words.size(), std::size_t(2 * 800));
    bool sounds = false;
    for (std::size_t i = 0; i < std::min(words.size(), played.size()); ++i) {
        sounds = sounds || words[i] != 0;
        ASSERT_NEAR(words[i], played[i], 1) << "frame " << i / 2;
    }
    EXPECT_TRUE(sounds);
}

}  // namespace
