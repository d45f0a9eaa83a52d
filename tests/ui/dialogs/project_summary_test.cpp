// The project summary of a project document built with the data model: written through the trace
// log service to its file, parsed by libxml2 and checked element by element.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/region.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/com/class_registry.h"
#include "platform/com/trace_log.h"
#include "platform/system/text.h"
#include "tests/support/fake_seq_services.h"
#include "tests/ui/shell/project_doc_fixture.h"
#include "ui/dialogs/report/project_info.h"
#include "ui/shell/project_stats.h"
#include "interfaces/topology_manager.h"
#include "tests/support/fake_topology_graph.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF line ends that several tests search for. A file that cannot be
// opened gives an empty string.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frees the whole tree, so nodes taken from it must not outlive the XmlDoc they came from.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Gives null for text that is not well-formed, so a plain null check doubles as the test for valid
// XML. The file name is a label for the parser; the data comes from memory.
XmlDoc Parse(const std::string& text) {
    return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "summary.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The value comes back with its entities resolved, so it is compared with the original text.
// libxml2 accepts a null node here and returns null, so a failed Child lookup ends as the marker
// text.
std::string Attr(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "<absent>";
    xmlFree(value);
    return text;
}

// Gathers the text of the node and of what lies inside it, with entities resolved. The copy
// libxml2 makes is freed before returning.
std::string Content(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Needs a node that is not null, unlike Children and Child. The callers pass a child from a list
// or the root of a parsed document.
bool Named(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The element children of a node with that name, in order.
std::vector<xmlNode*> Children(xmlNode* node, const char* name) {
    // A null parent gives an empty list, which lets lookups be nested.
    std::vector<xmlNode*> found;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (Named(c, name)) found.push_back(c);
    return found;
}

// Null for no match and for more than one, so a node that is returned is the single child of that
// name.
xmlNode* Child(xmlNode* node, const char* name) {
    const std::vector<xmlNode*> found = Children(node, name);
    return found.size() == 1 ? found.front() : nullptr;
}

// The lines of a document without the comment that carries the time it was written.
std::string WithoutTimeComment(const std::string& text) {
    // Cuts from the start of the comment through the CR LF that ends its line; the 2 is the length
    // of that line end. Two summaries written at different moments can then be compared as text.
    const std::size_t at = text.find("<!-- VEXIL XML document format");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + text.substr(text.find("\r\n", at) + 2);
}

class ProjectSummaryTest : public shell_doc_test::ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        // A fatal failure in the base SetUp returns from that function and not from this one, so
        // it has to be asked for before going on.
        if (HasFatalFailure()) return;
        ASSERT_EQ(platform::com::RegisterTraceLogClass(), S_OK);
        SetAudioEventLayer(&GetAudEventLayer());
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
        seq_ = doc_->GetSeq();
    }
    void TearDown() override {
        SetAudioEventLayer(nullptr);
        ProjectDocTest::TearDown();
    }

    // A track in the project's display order (its track bus in the topology).
    CTrack* Track(std::int32_t id, std::int32_t port, const char16_t* name) {
        // The test chooses the id itself, so expected numbers can be written out literally. Ports
        // below zero make audio tracks in these tests.
        CTrack* track = CTrack::CreateTrack(seq_, id, port, 1);
        EXPECT_NE(track, nullptr);
        auto* graph = dynamic_cast<vexil_test::FakeTopologyGraph*>(seq_->GetTopology());
        EXPECT_NE(graph, nullptr);
        // CreateBus is tried when the track has no place in the order yet, and the id is appended
        // by hand when that call fails. The index test comes first so that a track already listed
        // is not listed twice.
        if (graph && seq_->GetTrackIndex(id) < 0 &&
            FAILED(graph->CreateBus(ITopologyManager::kListTracks, id, 0, nullptr)))
            graph->lists[ITopologyManager::kListTracks].push_back(id);
        if (track) track->SetName(name);
        return track;
    }
    static CStream* Notes(CTrack* track, std::vector<std::int32_t> ticks, const char16_t* name) {
        // The stream begins empty and the notes go in at successive indexes, so the ticks are to
        // be given in ascending order.
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        stream->SetName(name);
        std::int32_t index = 0;
        for (std::int32_t tick : ticks) {
            CEvent e(CEvent::NOTE);
            e.SetKey(60);
            e.SetVelocity(100);
            e.SetDuration(120);
            e.SetTick(tick);
            EXPECT_TRUE(stream->InsertEvent(index++, e));
        }
        return stream;
    }
    // A clip of one audio event over `frames` frames of silence.
    static CStream* Audio(CTrack* track, std::int32_t tick, std::int32_t frames, const char16_t* name) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        // The audio event is owned by this helper and deleted when it returns, so everything that
        // needs it happens before that.
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
        clip->SetName(name);
        // The region gets a length and no file, which is why the summary reports its file
        // reference as none.
        CRegion block;
        block.length = frames;
        clip->GetImp()->SetBlocks({block});
        CEvent wave(*clip);
        wave.SetTick(tick);
        EXPECT_EQ(stream->InsertEvent(0, wave), 1);
        return stream;
    }
    void SetTempo(std::int32_t hundredths) {
        // Works on a copy of the first entry and changes just the tempo, so the rest of the entry
        // goes back as it was.
        CTempoEntry entry = *seq_->GetTempoMap()->GetEntry(0);
        // The tempo is held in hundredths of a beat per minute: 12000 is written as 120.00.
        entry.tempo = hundredths;
        ASSERT_EQ(seq_->GetTempoMap()->SetEntry(0, entry, seq_), 1);
    }
    void SetStats(std::uint32_t editedSeconds, std::uint32_t revisions) {
        CSeqBag* bag = CSeqBag::Create();
        bag->SetName(kFileStatsBagName);
        // The summary shows the last two words, the edited seconds and the revision count. The bag
        // is named and filled before it joins the project's set.
        const std::uint32_t words[4] = {16, 1700000000u, editedSeconds, revisions};
        ASSERT_TRUE(bag->SetData(words, sizeof words));
        ASSERT_TRUE(seq_->GetBagSet()->AddBag(bag));
    }
    // The summary through a service of our own, with categories switched off by name.
    std::string Summary(const std::vector<const char16_t*>& off = {}, int* result = nullptr) {
        ITraceLog* log = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TraceLog, nullptr, CLSCTX_INPROC_SERVER, ITraceLog::iid,
                                   reinterpret_cast<void**>(&log)),
                  S_OK);
        const fs::path path = dir_ / "summary.txt";
        EXPECT_EQ(log->OpenFile(platform::text::fromUtf8(path.string()).c_str(), ITraceLog::kReplace), S_OK);
        for (const char16_t* name : off) {
            // Registering a category by name yields its id, and a mask of 0 switches it off. This
            // has to come before Write, because it decides which lines reach the file.
            DWORD id = 0;
            log->RegisterCategory(name, &id);
            log->SetCategoryMask(id, 0);
        }
        const int written = CProjectInfo(doc_).Write(log);
        if (result) *result = written;
        // The log is released before the file is read back, so the text returned is that of a
        // finished document.
        log->Release();
        return FileText(path);
    }

    CQuorvaneMFCDoc* doc_ = nullptr;
    // Belongs to `doc_` and is fetched once in SetUp; this class frees neither of them.
    CSeq* seq_ = nullptr;
};

TEST_F(ProjectSummaryTest, AProjectOfMidiAndAudioTracksParsesElementByElement) {
    // The tracks are made in display order, so rows 0, 1 and 2 of the summary are ids 21, 22 and
    // 23.
    CTrack* piano = Track(21, 0, u"Piano \u00e9");
    CTrack* odd = Track(22, 0, u"a<&\"b'>");
    CTrack* voice = Track(23, -1, u"Voice");
    ASSERT_TRUE(piano && odd && voice);
    piano->GetStrip().timeOffset = 15;
    piano->GetStrip().bank = 3;
    CStream* riff = Notes(piano, {0, 480, 960}, u"Riff");
    CStream::CreateStream(piano, 0, CStream::kTrackStream);  // a clip without events
    // Shares the clip instead of copying it, so both tracks show the same three events and the two
    // streams form a linked set.
    ASSERT_NE(riff->Clone(odd, CStream::kCloneShared, 1, riff->GetClipPtr()), nullptr);
    // Tick 1920 is read back as beat 3 of the first measure, so a beat has 960 ticks and the clip
    // starts two beats in. At half a second per beat that is one second, or 44100 samples.
    Audio(voice, 1920, 44100, u"Take 1");
    SetTempo(12000);
    // 90061 seconds are 25 hours, 1 minute and 1 second. The expected 25:1:1 shows that the hours
    // run past 24 and that no part is padded with zeros.
    SetStats(90061, 7);
    seq_->SetText(3, u"Ann \u00c5");
    seq_->SetText(4, u"(c) <2026>");

    int result = -1;
    const std::string text = Summary({}, &result);
    EXPECT_EQ(result, 1);
    XmlDoc xml = Parse(text);
    ASSERT_NE(xml, nullptr) << text;
    xmlNode* root = xmlDocGetRootElement(xml.get());
    ASSERT_TRUE(Named(root, "QUORVANE-PROJECT"));
    EXPECT_EQ(Attr(root, "DocVersion"), "1.1");
    EXPECT_EQ(Attr(root, "BPM"), "120.00");
    EXPECT_EQ(Attr(root, "SampleRate"), "44100");
    EXPECT_EQ(Content(Child(root, "AUTHOR")), "Ann \xC3\x85");
    EXPECT_EQ(Content(Child(root, "COPYRIGHT")), "(c) <2026>");
    xmlNode* stats = Child(root, "EDIT-STATS");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(Attr(stats, "TimeEdited"), "25:1:1");
    EXPECT_EQ(Attr(stats, "Revision"), "7");
    EXPECT_EQ(Attr(Child(root, "DURATION"), "TotalEvents"), "7");  // 3 + 3 shared + 1 audio

    xmlNode* tracks = Child(root, "TRACKS");
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(Attr(tracks, "Count"), "3");
    const std::vector<xmlNode*> rows = Children(tracks, "TRACK");
    ASSERT_EQ(rows.size(), 3u) << text;
    EXPECT_EQ(Attr(rows[0], "Name"), "Piano \xC3\xA9");  // the UTF-8 bytes of U+00E9
    EXPECT_EQ(Attr(rows[0], "MediaType"), "Midi");
    EXPECT_EQ(Attr(rows[0], "TimePlus"), "15");
    EXPECT_EQ(Attr(rows[0], "Bank"), "3");
    EXPECT_EQ(Attr(rows[0], "Port"), "(0)1-");
    EXPECT_EQ(Attr(rows[1], "Name"), "a<&\"b'>");
    EXPECT_EQ(Attr(rows[2], "MediaType"), "Audio");
    EXPECT_EQ(Attr(rows[2], "Number"), "23");

    // The empty clip counts in NumStreams and STREAMS Count but has no STREAM.
    EXPECT_EQ(Attr(Child(rows[0], "DURATION"), "NumStreams"), "2");
    xmlNode* streams = Child(rows[0], "STREAMS");
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(Attr(streams, "Count"), "2");
    const std::vector<xmlNode*> clips = Children(streams, "STREAM");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(Attr(clips[0], "Name"), "Riff");
    EXPECT_EQ(Attr(clips[0], "EventCount"), "3");
    // Counts the other clips it is linked with and not itself, while the set further down counts
    // both and says 2.
    EXPECT_EQ(Attr(clips[0], "LinkedClipsCount"), "1");
    // Measures and beats count from 1 and ticks from 0, so tick 0 is 1:1:0.
    EXPECT_EQ(Attr(Child(clips[0], "START-TIME"), "MBT"), "1:1:0");

    // The audio clip: one event of one region of 44100 frames, starting at beat 3.
    xmlNode* audioClip = Child(Child(rows[2], "STREAMS"), "STREAM");
    ASSERT_NE(audioClip, nullptr);
    EXPECT_EQ(Attr(audioClip, "AudEventCount"), "1");
    xmlNode* event = Child(audioClip, "EVENT");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(Attr(event, "Name"), "Take 1");
    EXPECT_EQ(Attr(event, "IsLinked"), "No");
    EXPECT_EQ(Attr(event, "NumRegions"), "1");
    EXPECT_EQ(Attr(Child(event, "START-TIME"), "MBT"), "1:3:0");
    EXPECT_EQ(Attr(Child(event, "START-TIME"), "Samples"), "44100");  // two beats at 120 BPM
    EXPECT_EQ(Attr(Child(event, "DURATION"), "Samples"), "44100");
    xmlNode* region = Child(Child(event, "REGIONS"), "REGION");
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(Attr(region, "Length"), "44100");
    EXPECT_EQ(Attr(region, "FileRef"), "none");

    // The shared clip is one set of two streams on tracks 1 and 2.
    xmlNode* linked = Child(root, "LINKED-CLIPS");
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(Attr(linked, "NumStreamSets"), "1");
    xmlNode* set = Child(linked, "STREAMSET");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Attr(set, "Count"), "2");
    // The set carries the id of the clip it gathers, which lets a reader find the clip from the
    // set.
    EXPECT_EQ(Attr(set, "UID"), Attr(clips[0], "UID"));
    const std::vector<xmlNode*> members = Children(set, "STREAM");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(Attr(members[0], "ParentTrack"), "21");
    EXPECT_EQ(Attr(members[1], "ParentTrack"), "22");

    EXPECT_NE(Child(root, "BUSSES"), nullptr);
    EXPECT_NE(Child(root, "HANDLE-MAPS"), nullptr);
    // Lines end in CR LF and the document closes its root.
    EXPECT_NE(text.find("\t\t<TRACK Number=\"21\""), std::string::npos);
    // The closing tag is 19 characters and the line end 2, so the last 21 characters are exactly
    // the final line.
    EXPECT_EQ(text.substr(text.size() - 21), "</QUORVANE-PROJECT>\r\n");
}

// Names and texts far longer than a usual line, with escapes and multi-byte characters
// spread across them, come back whole and the document still parses.
TEST_F(ProjectSummaryTest, LongNamesAndTextsComeBackWhole) {
    std::u16string name, author;
    std::string nameUtf8, authorUtf8;
    for (int i = 0; i < 300; ++i) {
        // Each round adds five characters that take six bytes in UTF-8, giving a name of 1500
        // characters and 1800 bytes before escaping.
        name += u"a<\u00e9&\"";
        nameUtf8 += "a<\xC3\xA9&\"";
    }
    for (int i = 0; i < 700; ++i) {
        // Every seventh character is an ampersand, 100 of the 700, so escapes fall at changing
        // distances from the start of the text. The rest are ASCII letters, so both versions have
        // the same length.
        author += (i % 7 == 0) ? u'&' : static_cast<char16_t>(u'a' + i % 26);
        authorUtf8 += (i % 7 == 0) ? '&' : static_cast<char>('a' + i % 26);
    }
    CTrack* track = Track(21, 0, name.c_str());
    ASSERT_NE(track, nullptr);
    Notes(track, {0}, name.c_str());
    seq_->SetText(3, author.c_str());

    const std::string text = Summary();
    XmlDoc xml = Parse(text);
    // The message is cut to 2000 characters because the document is very long here.
    ASSERT_NE(xml, nullptr) << text.substr(0, 2000);
    xmlNode* root = xmlDocGetRootElement(xml.get());
    EXPECT_EQ(Content(Child(root, "AUTHOR")), authorUtf8);
    xmlNode* row = Child(Child(root, "TRACKS"), "TRACK");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Attr(row, "Name"), nameUtf8);
    EXPECT_EQ(Attr(row, "Bank"), "-1");  // the attributes after the name are there too
    xmlNode* clip = Child(Child(row, "STREAMS"), "STREAM");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Attr(clip, "Name"), nameUtf8);
}

// A track the model marks as the automation track (an older file's mark, before the open moves
// it to the special track) is written as one, beside a MIDI and an audio track.
TEST_F(ProjectSummaryTest, ATrackMarkedAsTheAutomationTrackIsWrittenAsOne) {
    ASSERT_NE(Track(21, 0, u"Keys"), nullptr);
    ASSERT_NE(Track(22, -1, u"Voice"), nullptr);
    CTrack* marked = Track(23, 2, u"Mixer");
    ASSERT_NE(marked, nullptr);
    // The port alone would make this an ordinary MIDI track; the mark has to take precedence over
    // it.
    marked->SetSpecialMark(TRUE);

    const std::string text = Summary();
    XmlDoc xml = Parse(text);
    ASSERT_NE(xml, nullptr) << text.substr(0, 2000);
    std::vector<std::pair<std::string, std::string>> kinds;
    for (xmlNode* row : Children(Child(xmlDocGetRootElement(xml.get()), "TRACKS"), "TRACK"))
        kinds.emplace_back(Attr(row, "MediaType"), Attr(row, "Port"));
    // The kinds are compared in track order, so this also shows that the marked track keeps its
    // place and does not disturb the two before it.
    ASSERT_EQ(kinds.size(), 3u) << text;
    EXPECT_EQ(kinds[0].first, "Midi");
    EXPECT_EQ(kinds[1].first, "Audio");
    EXPECT_EQ(kinds[2], (std::pair<std::string, std::string>{"Automation", "(2)N/A"}));
}

TEST_F(ProjectSummaryTest, AProjectWithoutTracksGivesAnEmptyTrackList) {
    const std::string text = Summary();
    // The raw text is searched because the parser would not tell a start and end tag on separate
    // lines from any other spacing.
    EXPECT_NE(text.find("\r\n\t<TRACKS Count=\"0\">\r\n\t</TRACKS>\r\n"), std::string::npos) << text;
    EXPECT_NE(Parse(text), nullptr);
}

TEST_F(ProjectSummaryTest, ACategoryTheServiceDoesNotEnableLeavesOnlyItsLinesOut) {
    Notes(Track(21, 0, u"Drums"), {0, 240}, u"Beat");
    Audio(Track(22, -1, u"Vox"), 0, 1000, u"Take");
    // The two summaries come from separate runs, so the comment with the time is taken out of both
    // before they are compared.
    const std::string full = WithoutTimeComment(Summary());
    const std::string partial = WithoutTimeComment(Summary({u"AudioEvents"}));
    // The full document without the audio event lines is the partial one.
    std::string expected;
    std::size_t at = 0;
    bool inEvent = false;
    while (at < full.size()) {
        // The line end stays part of the line, so joining the kept lines gives back the exact
        // text. This relies on the last line ending in CR LF too.
        const std::size_t end = full.find("\r\n", at) + 2;
        const std::string line = full.substr(at, end - at);
        at = end;
        const bool opens = line.find("<EVENT ") != std::string::npos;
        const bool closes = line.find("</EVENT>") != std::string::npos;
        const bool comment = line.find("<!-- Audio Events -->") != std::string::npos;
        // The flag is raised before the line is judged and lowered after it, so the opening and
        // closing lines both count as part of the event.
        if (opens) inEvent = true;
        const bool regionLine = line.find("REGION") != std::string::npos;
        // Drops the heading comment and the event's own lines but keeps the region lines inside
        // it, since those belong to the separate AudioRegions category.
        if (!(comment || opens || closes || (inEvent && !regionLine))) expected += line;
        if (closes) inEvent = false;
    }
    // Guards the next check: if switching the category off changed nothing, comparing the two
    // texts would prove little.
    ASSERT_NE(full, partial);
    EXPECT_EQ(partial, expected);
    EXPECT_NE(Parse(Summary({u"AudioEvents", u"AudioRegions"})), nullptr);
}

TEST_F(ProjectSummaryTest, WithoutAnAutomationDocumentTheSummaryStopsEarlyButStillParses) {
    Notes(Track(21, 0, u"Drums"), {0}, u"Beat");
    auto* audio = dynamic_cast<vexil_test::FakeAudioDocument*>(seq_->GetAudioDocument());
    ASSERT_NE(audio, nullptr);
    IAutomationDoc* kept = audio->automationDoc;
    // Write then finds a project whose audio document has no automation document. The fake is
    // reached by a cast because the test changes its field directly.
    audio->automationDoc = nullptr;
    int result = -1;
    const std::string text = Summary({}, &result);
    // Put back before the checks, because an assertion that fails returns at once and the teardown
    // would then meet the altered document.
    audio->automationDoc = kept;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(text.find("<TRACKS"), std::string::npos);
    XmlDoc xml = Parse(text);
    // Parsing succeeds only if the root element was closed, so stopping early still has to write
    // the end tag.
    ASSERT_NE(xml, nullptr) << text;
    EXPECT_TRUE(Named(xmlDocGetRootElement(xml.get()), "QUORVANE-PROJECT"));
}

TEST_F(ProjectSummaryTest, TheSummaryFileReplacesTheTargetAndLeavesNoTemporaryFile) {
    Notes(Track(21, 0, u"Drums"), {0}, u"Beat");
    // An empty folder becomes the current one during the call, so a temporary file left there by a
    // relative path would be noticed.
    const fs::path work = dir_ / "work";
    fs::create_directories(work);
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    // The target already exists with other content. Had it been kept in front of or behind the new
    // text, the result would not parse.
    const fs::path target = dir_ / "Song.xml";
    { std::ofstream(target, std::ios::binary) << "stale"; }
    const bool written = WriteProjectSummaryFile(doc_, platform::text::fromUtf8(target.string()));
    const bool workEmpty = fs::is_empty(work);
    // The current folder belongs to the whole process, so it is restored before any check can end
    // the test.
    fs::current_path(previous);
    EXPECT_TRUE(written);
    EXPECT_TRUE(workEmpty);
    const std::string text = FileText(target);
    ASSERT_NE(Parse(text), nullptr) << text;
    EXPECT_NE(text.find("Name=\"Drums\""), std::string::npos) << text;
}

TEST_F(ProjectSummaryTest, TheSummaryLiesBesideTheProject) {
    const std::string project = (dir_ / "Song.qvp").string();
    // The project gets a path without a file being written, so the expected result depends on the
    // path alone: same folder, same stem, and .qvp replaced by .xml.
    doc_->SetPathName(platform::text::fromUtf8(project).c_str(), FALSE);
    EXPECT_EQ(platform::text::toUtf8(ProjectSummaryPath(doc_)), (dir_ / "Song.xml").string());
}

}  // namespace
