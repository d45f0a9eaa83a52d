// Writes the seed corpus of every fuzz target with the program's own writers:
// small objects of each kind, saved, one file per seed. Run by hand when a
// stored form changes (the corpus is checked in):
//   fuzz_make_corpus tests/fuzz/corpus
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "Automation/automation_lock.h"
#include "Automation/connection_attributes.h"
#include "Automation/connection_groups.h"
#include "Automation/gangs.h"
#include "Automation/group_body.h"
#include "files/project_file.h"
#include "files/vexil_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "foundation/persist/legacy_file.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_record.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/project/j5_pattern.h"
#include "midi/mfx/mfx_pattern_event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/marker_map.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/seq/seq_persist.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "platform/system/registry_format.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/fuzz/automation_fixture.h"
#include "tests/fuzz/linker_fixture.h"
#include "tests/fuzz/chunk_tree.h"
#include "tests/fuzz/fuzz_ddx.h"
#include "tests/fuzz/track_project.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_section.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/nodes/distributor.h"
#include "audio/graph/surround_config.h"
#include "tests/fuzz/topology_fixture.h"
#include "audio/plugins/chain/effects_bin.h"
#include "midi/connections/midi_out_connection.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_stream_owner.h"
#include "tests/support/fake_time_convert.h"
#include "audio/data/seq_aud_bridge.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/omf_test_files.h"
#include "midi/host/drum_map.h"
#include "model/project/destinations.h"
#include "platform/com/task_mem.h"
#include "audio/plugins/eq/eq_proxy_data.h"
#include "audio/plugins/eq/filter/eq_filter_params.h"
#include "tests/ui/views/console/console_fakes.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/time/tempo_state.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Image;
using platform::com::ComPtr;

fs::path g_root;

void Put(const char* target, const std::string& seed, const Image& bytes) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream(dir / ("seed-" + seed), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The first input byte of targets that choose a version or a kind.
Image Prefixed(std::uint8_t first, const Image& rest) {
    Image out(rest.size() + 1, first);
    std::copy(rest.begin(), rest.end(), out.begin() + 1);
    return out;
}

Image Text(std::string_view s) {
    return Image(s.begin(), s.end());
}

template <class Object>
Image Saved(Object& o) {
    auto s = fuzz::StreamOf({});
    FUZZ_CHECK(SUCCEEDED(o.Save(s.Get(), FALSE)));
    return fuzz::BytesOf(s.Get());
}

template <class Body>
Image Exchanged(Body body) {
    auto s = fuzz::StreamOf({});
    FUZZ_CHECK(SUCCEEDED(fuzz::SaveWith(s.Get(), body)));
    return fuzz::BytesOf(s.Get());
}

CTempoEntry Tempo(std::int32_t tempo, std::int32_t tick) {
    CTempoEntry e;
    e.tempo = tempo;
    e.tick = tick;
    return e;
}

void TimeMaps() {
    vexil_test::FakeTimeServer server;
    vexil_test::FakeTimeMapProject project(&server);

    CTempoMap* tempo = CTempoMap::Create(&server);
    Put("tempo_map", "default", Saved(*tempo));
    tempo->SetSmpteFormat(CTempoMap::kSmpte2997Drop);
    tempo->SetSmpteOffset(1800);
    tempo->SelectTempoRatio(2);
    tempo->InsertEntry(nullptr, Tempo(12000, 0), nullptr);
    tempo->InsertEntry(nullptr, Tempo(9050, 1920), nullptr);
    tempo->InsertEntry(nullptr, Tempo(30000, 7680), nullptr);  // beyond what version 0 holds
    Put("tempo_map", "three-entries", Saved(*tempo));
    CTempoMap::Delete(tempo);

    CMeterMap* meter = CMeterMap::Create(&server);
    Put("meter_map", "default", Saved(*meter));
    CMeterEntry e;
    e.measure = 5;
    e.beats = 7;
    e.denominatorCode = 3;
    e.key = -3;
    meter->InsertEntry(e);
    e.measure = 9;
    e.beats = 3;
    e.denominatorCode = 2;
    e.key = 5;
    meter->InsertEntry(e);
    Put("meter_map", "three-entries", Saved(*meter));
    CMeterMap::Delete(meter);

    CMarkerMap* markers = CMarkerMap::Create(&project);
    Put("marker_map", "empty", Saved(*markers));
    CMarker m;
    m.time = std::int64_t{1920} << 16;
    m.name = CString(u"Verse");
    markers->AddMarker(m);
    m.kind = CMarker::kSmpteLocked;
    m.time = 900;
    m.name = CString(u"Hit \u00e9");
    m.pitch = 4;
    markers->AddMarker(m);
    m.kind = CMarker::kAbsolute;
    m.time = 441000;
    m.name = CString();
    m.pitch = -1;
    markers->AddMarker(m);
    Put("marker_map", "three-kinds", Saved(*markers));
    CMarkerMap::Delete(markers);
}

std::vector<CEvent> SampleEvents(ITimeConvert* converter) {
    std::vector<CEvent> events;
    CEvent note(CEvent::NOTE);
    note.SetTick(480);
    note.SetKey(64);
    note.SetVelocity(100);
    note.SetDuration(240);
    events.push_back(note);
    CEvent control(0xB1, 7, 100);
    control.SetTick(960);
    events.push_back(control);
    events.emplace_back(CEvent::PATCH, 2, 17);
    events.emplace_back(CEvent::WHEEL, 9000);
    events.emplace_back(CEvent::RPN, 6, 64);
    events.emplace_back(CEvent::TEXT, u"Intro");
    events.emplace_back(CEvent::LYRIC, u"la");
    events.emplace_back(CEvent::CHORD, u"Cmaj7");
    const std::uint8_t sysx[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
    events.emplace_back(CEvent::SYSXDATA, sysx, std::uint32_t{sizeof sysx});
    CEvent hairpin(CEvent::HAIRPIN);
    hairpin.SetCrescendo(true);
    hairpin.SetDuration(960);
    events.push_back(hairpin);
    CShapeEvent shape(converter);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetDuration(CXTime(converter, std::int32_t{960}));
    shape.SetStartValue(0.25);
    events.emplace_back(shape);
    vexil_test::FakeAudioEvent clip(441);
    events.emplace_back(clip);
    return events;
}

void Events() {
    vexil_test::FakeTimeServer server;
    vexil_test::FakeAudioEventLayer audio;
    const std::vector<CEvent> events = SampleEvents(&server);
    int n = 0;
    for (const CEvent& e : events) {
        CEvent copy(e);
        Put("event", "kind-" + std::to_string(n++),
            Exchanged([&](CPersistDDX& d) { return copy.Persist(0, d); }));
    }

    vexil_test::FakeStreamOwner owner;
    CStreamImp* list = CStreamImp::Create(&owner, 0);
    list->SetAttribute1(7);
    list->SetAttribute2(9);
    auto exchange = [&](CPersistDDX& d) {
        HRESULT hr = list->Persist(persist_ids::MakeTag(persist_ids::kStream.classId, 0), &d);
        return FAILED(hr)
                   ? hr
                   : list->Persist(persist_ids::MakeTag(persist_ids::kStream.classId, 3), &d);
    };
    Put("stream_imp", "empty", Exchanged(exchange));
    for (const CEvent& e : events)
        list->InsertEvents(list->GetCount(), e, 1, true);
    Put("stream_imp", "every-kind", Exchanged(exchange));
    list->RemoveOwner(&owner);

    CShapeEvent shape(&server);
    Put("shape_event", "default", Exchanged([&](CPersistDDX& d) { return shape.Persist(0, d); }));
    shape.SetStart(CXTime(&server, std::int32_t{1920}));
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetDuration(CXTime(&server, std::int32_t{480}));
    shape.SetStartValue(0.8);
    shape.SetEndValue(0.1);
    Put("shape_event", "ticks", Exchanged([&](CPersistDDX& d) { return shape.Persist(0, d); }));
    shape.MakeSeconds(nullptr);
    Put("shape_event", "seconds", Exchanged([&](CPersistDDX& d) { return shape.Persist(0, d); }));
}

void AudioRecords() {
    CAudEvent* clip = CAudEvent::Create();
    clip->SetName(CString(u"Take 1"));
    auto s = fuzz::StreamOf({});
    FUZZ_CHECK(WriteAudioEventRecord(s.Get(), clip) == 1);
    Image record = fuzz::BytesOf(s.Get());
    CAudEvent::Delete(clip);
    // The record names the data of identity 1 (the target's clip data) and,
    // read in the layout of every section version, data of identity 2 (empty).
    for (std::uint32_t identity : {1u, 2u}) {
        for (std::size_t i = 0; i < 4; ++i)
            record[record.size() - 4 + i] = static_cast<std::uint8_t>(identity >> (8 * i));
        for (std::uint8_t version = 0; version < 4; ++version) {
            if (identity == 2 && version != 1)
                continue;
            Image in = record;
            if (version == 2)
                in.insert(in.end() - 4, {0, 0, 0, 0});  // the reserved word before the identity
            if (version == 3)
                in.insert(in.end(), {0, 0, 0, 0});  // the word after it
            if (version == 0)
                in.erase(in.end() - 8, in.end() - 4);  // no level
            Put("audio_event_record",
                "v" + std::to_string(version) + "-identity" + std::to_string(identity),
                Prefixed(version, in));
        }
    }
}

void ClipsAndLoops() {
    CClip* clip = nullptr;
    FUZZ_CHECK(CClip::Create(&clip) == S_OK);
    Put("clip_loop", "clip-default", Prefixed(1, Saved(*clip)));
    clip->SetRange(100, 44100);
    clip->SetFades(441, 882);
    clip->SetFadeCurves(2, 3);
    clip->SetLoopClipMirror(TRUE);
    clip->SetFlags(CClip::kMuted, CClip::kMuted);
    Put("clip_loop", "clip-edited", Prefixed(1, Saved(*clip)));
    clip->Release();

    CStreamLoopRemix loop(nullptr);
    Put("clip_loop", "loop-default", Prefixed(0, Saved(loop)));
    loop.SetEnabled(TRUE);
    loop.SetBeats(8);
    loop.SetNativeTempo(120.0);
    loop.SetRootNote(60);
    loop.SetPitchRatio(1.5);
    loop.SetSliceGrid(4);
    loop.SetTransientThreshold(30);
    loop.Transients().push_back({1000, 0.5f});
    loop.Transients().push_back({5000, 0.75f});
    CLoopMarkerManager::Marker marker;
    marker.position = CStreamLoopRemix::kBeatUTicks;
    marker.samplePosition = 22050;
    loop.GetMarkerManager().Markers().push_back(marker);
    Put("clip_loop", "loop-edited", Prefixed(0, Saved(loop)));
}

void Patterns() {
    SetPatternEventFactory(&GetMfxPatternEventFactory());
    CJ5Pattern empty(0, 1);
    Put("pattern_file", "empty", Saved(empty));
    CJ5Pattern beat(0, 1);
    beat.SetLength(1920);
    beat.SetName(u"Beat");
    for (std::int32_t tick : {0, 480, 960, 1440}) {
        auto* e = new CMfxPatternEvent;
        e->Event().time = tick;
        beat.Events().emplace_back(e);
    }
    auto* controller = new CMfxPatternEvent;
    controller->Event() = CMfxEvent(kMfxController);
    controller->Event().time = 1800;
    beat.Events().emplace_back(controller);
    Put("pattern_file", "four-notes", Saved(beat));
    SetPatternEventFactory(nullptr);
}

void Automation() {
    automation_test::FakeAutomationDoc fakeDoc;
    const GUID track = CONTAINER_TRACK;
    const GUID plugin = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    CConnectionAttributes plain(CONNTYPE_AUDIO, CONTAINER_TRACK, 3, GUID_NULL, CATEGORY_MIXER,
                                GUID_NULL, GUID_NULL, 1, u"Volume");
    CConnectionAttributes full(CONNTYPE_AUDIO, track, 4, plugin, CATEGORY_MIXER, plugin, GUID_NULL,
                               7, nullptr);
    for (const auto* r : {&plain, &full}) {
        auto s = fuzz::StreamOf({});
        FUZZ_CHECK(r->Save(&fakeDoc, s.Get()) == S_OK);
        Put("connection_attributes", r == &plain ? "named" : "with-guids",
            Prefixed(3, fuzz::BytesOf(s.Get())));
    }

    GroupBody body;
    Put("group_body", "default", Prefixed(3, [&] {
            auto s = fuzz::StreamOf({});
            FUZZ_CHECK(SaveGroupBody(s.Get(), body, &fakeDoc) == S_OK);
            return fuzz::BytesOf(s.Get());
        }()));
    body.valueState = 2;
    body.value = 0.75;
    body.valueTime = 44100;
    body.gang = plugin;
    body.recordArmed = true;
    body.name = u"Lead";
    body.records = {plain, full};
    body.offsetMode = true;
    body.offsetValue = 0.5;
    body.initialOffset = 0.25;
    Put("group_body", "full", Prefixed(3, [&] {
            auto s = fuzz::StreamOf({});
            FUZZ_CHECK(SaveGroupBody(s.Get(), body, &fakeDoc) == S_OK);
            return fuzz::BytesOf(s.Get());
        }()));

    vexil_test::FakeTimeConvert time;
    auto doc = fuzz::NewDocument(&time);
    Put("group_list", "empty", Saved(*doc->Groups()));
    Put("gang_list", "empty", Saved(*doc->Gangs()));
    Put("automation_doc", "empty", Saved(*doc.Get()));

    ComPtr<IParamGangs> gangs;
    FUZZ_CHECK(doc.As(&gangs) == S_OK);
    GUID gangId = plugin;
    std::u16string gangName = u"Drums";
    ComPtr<IParamGang> gang, other;
    FUZZ_CHECK(gangs->Create(&gangId, gangName.data(), gang.GetAddressOf()) == S_OK);
    GUID otherId = {0x6A000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}};
    FUZZ_CHECK(gangs->Create(&otherId, nullptr, other.GetAddressOf()) == S_OK);
    std::uint8_t gangData[] = {0xDE, 0xAD};
    FUZZ_CHECK(gang->SetData(gangData, 2) == S_OK);

    ComPtr<IParamConnectionGroups> groups;
    FUZZ_CHECK(doc.As(&groups) == S_OK);
    std::vector<std::pair<ComPtr<IParamConnectionGroup>, ComPtr<vexil_test::FakeParamConnection>>>
        bound;
    const GUID ids[] = {{0x40000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 4}},
                        {0x40000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}}};
    std::uint32_t param = 1;
    for (GUID id : ids) {
        ComPtr<IParamConnectionGroup> g;
        FUZZ_CHECK(groups->Create(&id, nullptr, g.GetAddressOf()) == S_OK);
        GUID connId = id;
        connId.Data1 = 0xC0000000 + param;
        auto c = vexil_test::FakeParamConnection::Make(connId, CONNTYPE_AUDIO);
        c->containerId = CONTAINER_TRACK;
        c->containerNum = c->containerHandle = 4;
        c->categoryId = CATEGORY_MIXER;
        c->parameterNum = param++;
        FUZZ_CHECK(g->Advise(c.Get()) == S_OK);
        bound.emplace_back(g, c);
    }
    FUZZ_CHECK(bound[0].first->SetGang(gang.Get()) == S_OK);
    Put("group_list", "two-groups", Saved(*doc->Groups()));
    Put("gang_list", "two-gangs", Saved(*doc->Gangs()));
    Put("automation_doc", "gangs-and-groups", Saved(*doc.Get()));
    for (auto& [g, c] : bound)
        g->Unadvise(c.Get());
}

void TextFiles() {
    namespace format = platform::registry::format;
    format::Key root;
    format::Key& software = root.addChild(u"Software");
    software.className = u"Settings";
    format::Key& vexil = software.addChild(u"Vexil %Tab\t");
    auto put = [](format::Key& k, std::u16string name, DWORD type, std::vector<BYTE> data) {
        format::Value& v = k.setValue(name);
        v.type = type;
        v.data = std::move(data);
    };
    auto wide = [](std::u16string_view s, bool terminated) {
        std::vector<BYTE> out;
        for (char16_t c : s) {
            out.push_back(static_cast<BYTE>(c));
            out.push_back(static_cast<BYTE>(c >> 8));
        }
        if (terminated)
            out.insert(out.end(), {0, 0});
        return out;
    };
    put(vexil, u"Steps", REG_DWORD, {0x15, 0xCD, 0x5B, 0x07});
    put(vexil, u"Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
    put(vexil, u"Path", REG_SZ, wide(u"/home/\u00e9\\\"x\"", true));
    put(vexil, u"", REG_SZ, wide(u"default", true));
    put(vexil, u"Raw", REG_SZ, wide(u"odd", false));
    put(vexil, u"List", REG_MULTI_SZ, wide(std::u16string_view(u"a\0bc\0\0", 6), false));
    put(software, u"Blob", REG_BINARY, {1, 2, 3});
    put(software, u"Other", 0x99, {0xAA});
    put(software, u"Lone", REG_SZ, wide(std::u16string_view(u"\xD800", 1), true));
    Put("registry_text", "sample", Text(format::serialize(root, "HKEY_CURRENT_USER")));

    using platform::ini::IniFile;
    IniFile ini = IniFile::fromBytes(
        "; settings\r\n[Audio]\r\nRate=44100\r\n\r\n[MIDI]\r\nIn = \"Port 1\" \r\n");
    FUZZ_CHECK(ini.setValue(u"Audio", u"Depth", u"24"));
    FUZZ_CHECK(ini.setValue(u"Paths", u"Home", u"/home/\u00e9"));
    Put("ini_text", "utf8-crlf", Text(ini.bytes()));
    IniFile ansi = IniFile::fromBytes("[Names]\nFirst=Caf\xe9\nSecond=na\xefve\n[Empty]\n");
    FUZZ_CHECK(ansi.setValue(u"Names", u"Third", u"plain"));
    Put("ini_text", "windows-1252", Text(ansi.bytes()));
}

void ProjectChunks() {
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    CSeqChunk empty(project.seq);
    Put("seq_chunk", "empty", Saved(empty));
    CTrack* track = CTrack::CreateTrack(project.seq, 1, 0, 1);
    FUZZ_CHECK(track != nullptr);
    FUZZ_CHECK(CTrack::CreateTrack(project.seq, CTrack::kSpecialId, 0, 1) != nullptr);
    CStream* notes = CStream::CreateStream(track, 0, CStream::kTrackStream);
    FUZZ_CHECK(notes != nullptr);
    CEvent note(CEvent::NOTE);
    note.SetTick(240);
    FUZZ_CHECK(notes->InsertEvent(0, note) == 1);
    project.seq->SetText(0, CString(u"Song"));
    project.seq->SetLoopEnabled(1);
    project.seq->SetLoopEnd(std::int64_t{1920} << 16);
    ClearLoadedStreamDicts();
    CSeqChunk tracks(project.seq);
    Put("seq_chunk", "two-tracks", Saved(tracks));
    ClearLoadedStreamDicts();
    CVexilFile root(project.seq);
    Put("project_root", "two-tracks", Saved(root));
    ClearLoadedStreamDicts();
    CMemStreamFile file;
    FUZZ_CHECK(SaveToFile(project.seq, &file) == CSeq::kFileResultSuccess);
    Put("project_open", "two-tracks", file.GetBytes());
}

void TrackChunks() {
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    CTrack* track = CTrack::CreateTrack(project.seq, 1, 0, 1);
    FUZZ_CHECK(track != nullptr);
    ClearLoadedStreamDicts();
    Put("track_chunk", "empty", Saved(*track));
    CStream* notes = CStream::CreateStream(track, 0, CStream::kTrackStream);
    FUZZ_CHECK(notes != nullptr);
    CEvent note(CEvent::NOTE);
    note.SetTick(120);
    FUZZ_CHECK(notes->InsertEvent(0, note) == 1);
    CStream* sharer = CStream::CreateStream(track, 0, CStream::kTrackStream);
    FUZZ_CHECK(sharer != nullptr && sharer->ShareDataWith(notes) == 1);
    track->SetName(CString(u"Track"));
    track->SetColors({3, -1, -1});
    ClearLoadedStreamDicts();
    Put("track_chunk", "shared-streams", Saved(*track));
    ClearLoadedStreamDicts();
    CTrack::DestroyTrack(track);
    // An audio track whose levels wait on the track for an audio side.
    CTrack* audio = CTrack::CreateTrack(project.seq, 2, -1, 1);
    FUZZ_CHECK(audio != nullptr);
    audio->DisconnectAudioParams(FALSE);
    audio->GetStrip().SetVolume(0.25);
    audio->GetStrip().SetPan(0.75);
    ClearLoadedStreamDicts();
    Put("track_chunk", "audio-track-levels", Saved(*audio));
    ClearLoadedStreamDicts();
    CTrack::DestroyTrack(audio);
    project.seq->GetClipDict()->RemoveAll();
}

void ChunkStreams() {
    int budget = fuzz::kMaxNodes;
    fuzz::Node root(&budget);
    Put("chunk_stream", "single", fuzz::Written(&root));
    root.SetValue(1);
    fuzz::Node& a = root.AddChild();
    a.SetValue(2);
    a.AddChild().SetValue(3);
    root.AddChild().SetValue(4);
    Put("chunk_stream", "tree", fuzz::Written(&root));
}

// Interchange files of both versions and byte orders: a composition over a
// master mob whose sound is embedded in two segments, with an effect and a
// timecode track; and one whose media only a locator names.
void InterchangeFiles() {
    for (int version : {1, 2})
        for (bool little : {true, false}) {
            test_omf::OmfBuilder b(version, little);
            const test_omf::Uid master{1, 1, 2}, file{1, 1, 3};
            const auto comp = b.mob("CMOB", {1, 1, 1}, "Song");
            const auto clip = b.sourceClip("Sound", 4, {25, 1}, master, 1, 0);
            const auto rendered = b.sourceClip("Sound", 2, {25, 1}, master, 1, 1);
            b.track(comp, 1, {25, 1}, "Vox",
                    b.sequence("Sound", 8, {25, 1}, {b.component("FILL", "Sound", 2, {25, 1}), clip,
                                                     b.effect(2, {25, 1}, rendered)}));
            b.track(comp, 2, {30, 1}, "TC", b.timecode(8, {30, 1}, 108000, 30, version == 2));
            const auto mob = b.mob("MMOB", master, "Take");
            b.track(mob, 1, {44100, 1}, "T1", b.sourceClip("Sound", 6, {44100, 1}, file, 1, 0));
            b.fileMob(file, version == 2 ? "WAVD" : "AIFD", 44100, {{"UNXL", "take.wav"}});
            const test_omf::Bytes samples{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            b.embed(file, version == 2 ? test_omf::makeWave(1, 44100, 16, samples)
                                       : test_omf::makeAifc(1, 44100, 16, samples),
                    version == 1, 2);
            const std::string name = std::string("v") + std::to_string(version) + (little ? "-little" : "-big");
            Put("omf_reader", name, b.finish());
        }
    test_omf::OmfBuilder b(2, true);
    const auto mob = b.mob("MMOB", {2, 2, 2}, "External");
    b.track(mob, 1, {48000, 1}, "", b.sourceClip("Sound", 6, {48000, 1}, {2, 2, 3}, 1, 0));
    b.fileMob({2, 2, 3}, "WAVD", 48000, {{"DOSL", "C:\\take.wav"}, {"NETL", "file://host/take.wav"}});
    Put("omf_reader", "external", b.finish());
}

// The bus and track effect lists as current project bodies write them.
void LegacyEffectLists() {
    ComPtr<IStream> lists;
    FUZZ_CHECK(platform::com::CreateMemoryStream({}, lists.GetAddressOf()) == S_OK);
    FUZZ_CHECK(CSeqAudBridge::WriteLegacyBusEffects(lists.Get()));
    FUZZ_CHECK(CSeqAudBridge::WriteLegacyEffectList(lists.Get()));
    Image bytes;
    FUZZ_CHECK(platform::com::GetMemoryStreamBytes(lists.Get(), &bytes) == S_OK);
    Put("legacy_effect_lists", "empty-lists", Prefixed(0, bytes));
}

// The outputs a drum map's host offers: hardware ports 0 and 1.
class CorpusDrumHost : public platform::com::ComObject<CorpusDrumHost, IMfxHostOutputPorts,
                                                       IMfxNotifyHost> {
public:
    HRESULT GetOutputPorts(std::int32_t* count, MfxOutputPort** out) override {
        *count = 2;
        *out = static_cast<MfxOutputPort*>(CoTaskMemAlloc(2 * sizeof(MfxOutputPort)));
        (*out)[0] = {0, GUID_NULL, -1, 0};
        (*out)[1] = {1, GUID_NULL, -1, 0};
        return S_OK;
    }
    HRESULT NotifyHost(std::uint32_t, std::uintptr_t, std::uintptr_t) override { return S_OK; }
};

// A drum-map preset: the map's chunk, then the destinations it reports, one
// of them with a patch of its own.
void DrumMapPresets() {
    ComPtr<CDrumMap> map;
    map.Attach(CDrumMap::Create());
    auto host = platform::com::MakeComObject<CorpusDrumHost>();
    host->AddRef();  // handed over with the context
    FUZZ_CHECK(map->Connect(static_cast<IMfxHostOutputPorts*>(host.Get())) == S_OK);
    map->SetName(u"Rock Kit");
    FUZZ_CHECK(map->AddRow(36, 0, 9, 36, u"Kick") == S_OK);
    FUZZ_CHECK(map->AddRow(38, 1, 9, 40, u"Snare") == S_OK);
    FUZZ_CHECK(map->AddRow(42, 1, 3, 42, u"Hat") == S_OK);
    DrumMapKey snare;
    snare.note = 38;
    map->SetVelocityScale(snare, 0.5f);
    map->SetVelocityOffset(snare, 10);
    map->SetSolo(snare, 1);
    CDestinations destinations(nullptr);
    FUZZ_CHECK(destinations.ReportDestinations(static_cast<IMfxRouter*>(map.Get())) == S_OK);
    std::int32_t words[CDestinations::kWords];
    FUZZ_CHECK(destinations.GetDestination(1, 9, words) == S_OK);
    words[CDestinations::kBank] = 2;
    words[CDestinations::kPatch] = 5;
    FUZZ_CHECK(destinations.SetDestination(1, 9, words) == S_OK);
    auto stream = fuzz::StreamOf({});
    FUZZ_CHECK(SUCCEEDED(map->Save(stream.Get(), TRUE)));
    FUZZ_CHECK(SUCCEEDED(destinations.Save(stream.Get(), TRUE)));
    Put("drum_map_preset", "three-rows-one-patch", fuzz::BytesOf(stream.Get()));
    map->Disconnect();
}

}  // namespace

void MidiConnections() {
    vexil_test::FakeAutomationDocument doc;
    const std::uint8_t prefix[] = {0xF0, 0x43, 0x10};
    const std::uint8_t suffix[] = {0xF7};
    for (const bool sysex : {false, true}) {
        vexil_test::McConnection* conn = nullptr;
        FUZZ_CHECK(NewParamConnection(&conn, static_cast<IParamConnections*>(&doc), nullptr) ==
                   S_OK);
        GUID type = CONNTYPE_MIDI, container = CONTAINER_TRACK, category = CATEGORY_MIXER;
        GUID clsid = GUID_NULL, parameter = {0xB7BDD95B, 0x001C, 0x11D4,
                                             {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
        conn->SetName(const_cast<LPWSTR>(u"Volume"));
        conn->Lock(TRUE);
        conn->SetConnectionType(&type);
        conn->SetContainerAttributes(&container, 3, nullptr);
        conn->SetCategoryAttributes(&category, &clsid);
        conn->SetParameterAttributes(&parameter, 7);
        conn->Lock(FALSE);
        conn->BindFromParameterAttributes();
        if (sysex) {
            conn->SetMessageType(vexil_test::McConnection::MSG_SYSX14_MSB);
            conn->SetMessagePrefix(prefix, 3);
            conn->SetMessageSuffix(suffix, 1);
        }
        auto s = fuzz::StreamOf({});
        CFile file(s.Get());
        FUZZ_CHECK(conn->Save(&file) == S_OK);
        Put("midi_connection_record", sysex ? "sysex" : "controller", fuzz::BytesOf(s.Get()));
        conn->Release();
    }
}

// Seeds of the input and track output connections' records (a selector
// byte first) and of a live message stream.
void MidiConnectionTails() {
    vexil_test::FakeAutomationDocument doc;
    IUnknown* unknown = static_cast<IParamConnections*>(&doc);
    {
        CMidiInConnection* in = nullptr;
        FUZZ_CHECK(CreateMidiInConnection(&in, unknown, nullptr, nullptr) == S_OK);
        in->SetInputMode(CMidiInConnection::MODE_STEP);
        in->Steps().Add(1, 0.01f);
        in->Steps().Add(127, -0.01f);
        in->Scale().Add(64, 1.5f);
        auto s = fuzz::StreamOf({});
        CFile file(s.Get());
        FUZZ_CHECK(in->Save(&file) == S_OK);
        std::vector<std::uint8_t> bytes = {0};
        const auto saved = fuzz::BytesOf(s.Get());
        bytes.insert(bytes.end(), saved.begin(), saved.end());
        Put("midi_connection_tails", "input", bytes);
        in->Release();
    }
    {
        CTrackMidiOutConnection* out = nullptr;
        FUZZ_CHECK(CreateTrackMidiOutConnection(&out, unknown, nullptr) == S_OK);
        out->SetBuiltIn(1);
        auto s = fuzz::StreamOf({});
        CFile file(s.Get());
        FUZZ_CHECK(out->Save(&file) == S_OK);
        std::vector<std::uint8_t> bytes = {1};
        const auto saved = fuzz::BytesOf(s.Get());
        bytes.insert(bytes.end(), saved.begin(), saved.end());
        Put("midi_connection_tails", "track-output", bytes);
        out->Release();
    }
    Put("midi_connection_tails", "messages",
        {2, 0xB0, 7, 100, 0x90, 60, 90, 0x80, 60, 0, 0xE3, 0x00, 0x40, 0xF0, 8, 0xF0, 0x43, 0x10,
         0x4C, 0x00, 0x00, 0x40, 0xF7, 0xF0, 8, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x41, 0xF7});
}

// Graph nodes: a node with two inputs and one output, an empty one, and a
// distributor of two nodes, each after the target's selector byte.
class SeedNode final : public CAudioProcessor {
public:
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return S_OK; }
    HRESULT GetOutput(std::uint32_t, IMediaSample** sample) override {
        *sample = nullptr;
        return S_FALSE;
    }
};

class SeedChain final : public CDistributor {
public:
    void Add(IAudioProcessor* child) { MutableChildren().push_back(child); }
};

void GraphNodes() {
    SeedNode empty;
    Put("audio_node_chunk", "node-empty", Prefixed(0, Saved(*empty.GetPersistStream())));
    SeedNode mix;
    mix.SetName(u"Mix");
    mix.SetSampleRate(48000);
    mix.AddInputStream(nullptr);
    mix.AddInputStream(nullptr);
    mix.AddOutputStream(nullptr);
    mix.SetInputChannels(1, 1);
    mix.EnableInput(1, 0);
    Put("audio_node_chunk", "node-two-inputs-one-output", Prefixed(0, Saved(*mix.GetPersistStream())));
    SeedNode a, b;
    for (SeedNode* n : {&a, &b}) {
        n->AddInputStream(nullptr);
        n->AddOutputStream(nullptr);
    }
    SeedChain chain;
    chain.Add(&a);
    chain.Add(&b);
    chain.SetName(u"Chain");
    Put("audio_node_chunk", "distributor-two-children", Prefixed(1, Saved(*chain.GetPersistStream())));
}

// Buses with their own mixer and effects chain, as the bus chunk target
// makes them.
void BusChunks() {
    RegisterBusEffectsChains();
    static const char* const names[] = {"aux-bus-with-send", "track-bus-with-send",
                                        "surround-output-bus"};
    for (std::uint32_t kind : {0u, 1u, 2u}) {
        CAudioBus* raw = nullptr;
        CAudioBus::Create(&raw, nullptr, static_cast<std::int32_t>(10 + kind), kind);
        std::unique_ptr<CAudioBus> bus(raw);
        bus->SetSampleRate(48000);
        bus->AddInputStream(nullptr);
        bus->AddInputStream(nullptr);
        bus->AddOutputStream(nullptr);
        if (kind == 2)
            bus->SetSurround(1);
        Put("bus_chunk", names[kind], Saved(*bus->GetPersistStream()));
    }
    RegisterBusEffectsChains(false);
}

// Surround configurations after the target's output-count byte: the default 5.1 routed to
// two stereo outputs, and a 7.1 with bass management and its own fold-down gains.
void SurroundConfigs() {
    CSurroundConfig five;
    five.SetChannelOrder({1, 2, 3, 4, 0, 0});
    Put("surround_config", "five-one-two-outputs", Prefixed(2, Saved(five)));
    CSurroundConfig seven;
    seven.SetFormat(34);
    seven.SetBassManagement(1);
    seven.SetCrossoverMode(3);
    seven.SetChannelOrder({1, 2, 3, 4, 5, 6, 7, 8, 0, 0});
    seven.SetCentreGain(0.5);
    seven.SetSurroundGain(0.25);
    seven.SetLfeGain(0.125);
    Put("surround_config", "seven-one-bass-management", Prefixed(5, Saved(seven)));
}

// Saved audio graphs: the renderer with its output buses, and two aux buses
// feeding outputs, one soloed, with a send between them and a surround main bus.
void TopologyChunks() {
    const BOOL keep = GetKeepEmptyVersionChunks();
    SetKeepEmptyVersionChunks(FALSE);
    {
        topology_fuzz::Project plain;
        FUZZ_CHECK(SUCCEEDED(plain->EnsureHardwareRenderer()));
        Put("topology_chunk", "outputs-only", Saved(*plain.Persist()));
    }
    topology_fuzz::Project project;
    CTopologyManager& t = project.topology();
    FUZZ_CHECK(SUCCEEDED(t.EnsureHardwareRenderer()));
    std::int32_t aux[2] = {};
    for (std::int32_t& id : aux) {
        std::uint32_t next = 0;
        IAudioBus* bus = nullptr;
        t.AllocNodeId(&next, TRUE);
        id = static_cast<std::int32_t>(next);
        FUZZ_CHECK(SUCCEEDED(t.CreateBus(0, id, 0, &bus)));
    }
    auto feed = [&t](std::int32_t from, std::uint32_t output, std::int32_t to) {
        IAudioBus* bus = nullptr;
        std::int32_t out = 0;
        std::int32_t in = 0;
        FUZZ_CHECK(SUCCEEDED(t.GetBus(from, &bus)));
        FUZZ_CHECK(SUCCEEDED(static_cast<CAudioBus*>(bus)->GetOutputId(output, &out)));
        FUZZ_CHECK(SUCCEEDED(t.AddNodeInput(to, &in)));
        FUZZ_CHECK(SUCCEEDED(t.Connect(from, out, to, in)));
    };
    feed(aux[0], 0, 13);
    feed(aux[1], 0, 14);
    std::int32_t send = 0;
    FUZZ_CHECK(SUCCEEDED(t.AddNodeOutput(aux[0], &send)));
    feed(aux[0], 1, aux[1]);
    FUZZ_CHECK(SUCCEEDED(t.SetBusOutputPreFader(aux[0], 1, TRUE)));
    FUZZ_CHECK(SUCCEEDED(t.SetBusSolo(aux[1], TRUE)));
    FUZZ_CHECK(SUCCEEDED(t.MoveBus(0, 0, 1)));
    IAudioBus* main = nullptr;
    FUZZ_CHECK(SUCCEEDED(t.EnsureMainBus(&main)));
    project.document().panLaw = 3;
    Put("topology_chunk", "aux-send-solo-surround", Saved(*project.Persist()));
    SetKeepEmptyVersionChunks(keep);
}

// System-exclusive banks: a project section of two banks (one named, sent
// automatically), and hex text as the bank editor holds it.
void SysxBanks() {
    track_fuzz::Project project;
    FUZZ_CHECK(project.seq != nullptr);
    CSysxBank* reset = CSysxBank::CreateInSeq(project.seq, 0);
    CSysxBank* dump = CSysxBank::CreateInSeq(project.seq, 40);
    FUZZ_CHECK(reset && dump);
    FUZZ_CHECK(reset->ParseHexText(u"F0 7E 7F 09 01 F7", nullptr) == CSysxBank::kHexParsed);
    reset->SetName(u"GM Reset");
    reset->SetAutoSend(true);
    FUZZ_CHECK(dump->ParseHexText(u"F0 43 10 4C 00 00 7E 00 F7 F0 41 10 42 12 F7", nullptr) ==
               CSysxBank::kHexParsed);
    dump->SetPort(2);
    auto s = fuzz::StreamOf({});
    FUZZ_CHECK(ExchangeProjectSysxBanks(project.seq, s.Get(), true) == S_OK);
    Put("sysx_bank_section", "two-banks", fuzz::BytesOf(s.Get()));
    for (const std::u16string& text : {std::u16string(u"F0 7E 7F 09 01 F7"),
                                      std::u16string(u"\tf0 1 7\r\nF7 "), std::u16string(u"F0 7G F7")}) {
        Image bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        Put("sysx_hex_text", std::to_string(text.size()) + "-chars", bytes);
    }
}

// EQ layouts: layout A, and one of another plug-in (no parameters); the EQ filter's state
// with every band on.
void EqLayouts() {
    Put("eq_layout", "layout-a", Saved(*CEqProxyData::GetDefault()));
    CEqProxyData other;
    FUZZ_CHECK(other.InitLayout(GUID_NULL) == S_OK);
    Put("eq_layout", "empty-layout", Saved(other));
    EqFilterParams params;
    for (std::uint32_t b = 0; b < kEqBandCount; ++b)
        FUZZ_CHECK(params.Set(kEqSwitchParam + b, 1.0f) == S_OK);
    auto s = fuzz::StreamOf({});
    FUZZ_CHECK(params.Save(s.Get()) == S_OK);
    Put("eq_filter_state", "six-bands-on", fuzz::BytesOf(s.Get()));
}

void LinkerStates() {
    fuzz::LinkedWrapper w;
    FUZZ_CHECK(w.linker->Init(vexil_test::CLSID_LinkerTestPlugIn, &w.bus) == S_OK);
    Put("linker_state", "four-instances", Saved(*w.persist.Get()));
    platform::com::ComPtr<ILinkerProperties> props;
    w.made->QueryInterface(platform::com::uuidof<ILinkerProperties>(), platform::com::ppvArg(props.GetAddressOf()));
    std::uint32_t backLeft = 0;
    w.bus.GetSpeakerChannel(kSpeakerBackLeft, &backLeft);
    props->AssignChannel(0, 0, backLeft);
    props->SetInstanceBypass(2, 1);
    props->UnlinkParam(1, 0);
    props->UnlinkParam(3, 1);
    Put("linker_state", "swapped-and-bypassed", Saved(*w.persist.Get()));
}

// Console layout records: the initial manager, and one with a strip of every kind of entry.
void MixerLayouts() {
    console_test::FakeFrame frame;
    frame.topology.knowsAll = true;
    auto put = [](CMixerManager& m, const std::string& seed) {
        auto s = fuzz::StreamOf({});
        CFile file(s.Get());
        FUZZ_CHECK(m.Save(&file, TRUE, 0) == S_OK);
        Put("mixer_layout", seed, fuzz::BytesOf(s.Get()));
    };
    CMixerManager initial(&frame);
    put(initial, "initial");
    CMixerManager full(&frame);
    METEROPTS second = DefaultMeterOpts(1);
    second.f[0] = 3;
    const std::vector<MIXMIDICTRL> midi{{176, 91, 0}, {176, 93, 0}};
    FUZZ_CHECK(full.RegisterStrip(7, MIXSTRIPREC{2, 0, 1, 3}, DefaultMeterOpts(1), &second, &midi) == S_OK);
    FUZZ_CHECK(full.SetPluginParamList(7, platform::com::guidOf("11111111-2222-3333-4455-66778899AABB"),
                                       platform::com::guidOf("01020304-0506-0708-090A-0B0C0D0E0F10"), {0, 3}) == S_OK);
    full.SetModuleState(6, 2);
    put(full, "one-strip-of-every-kind");
}

void TempoWindowStates() {
    // The first byte picks the form: even the current record, odd the older one.
    auto put = [](std::uint8_t form, const CTempoWindowState& state, std::size_t size, const std::string& seed) {
        Image bytes = WriteTempoWindowState(state);
        bytes.resize(size);
        bytes.insert(bytes.begin(), form);
        Put("tempo_window_state", seed, bytes);
    };
    CTempoWindowState plain;
    plain.placement.length = 44;
    plain.placement.showCmd = 1;
    plain.placement.rcNormalPosition = RECT{10, 20, 810, 520};
    put(0, plain, CTempoWindowState::kSize, "default-zooms");
    CTempoWindowState wide = plain;
    wide.zoom = 100;
    wide.tempoPerPixel = 1;
    wide.hasColumns = true;
    wide.graphWidth = 600;
    wide.listWidth = 180;
    put(0, wide, CTempoWindowState::kSize, "list-shown");
    put(1, wide, CTempoWindowState::kOldSize, "older-form");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    TimeMaps();
    Events();
    AudioRecords();
    ClipsAndLoops();
    Patterns();
    Automation();
    TextFiles();
    ChunkStreams();
    TrackChunks();
    ProjectChunks();
    InterchangeFiles();
    MidiConnections();
    MidiConnectionTails();
    GraphNodes();
    BusChunks();
    SurroundConfigs();
    TopologyChunks();
    LegacyEffectLists();
    DrumMapPresets();
    SysxBanks();
    EqLayouts();
    LinkerStates();
    MixerLayouts();
    TempoWindowStates();
    return 0;
}
