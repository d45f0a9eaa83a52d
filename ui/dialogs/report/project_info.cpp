/*
 * Writes an XML description of a project through a trace log: totals, tracks, clips, audio events,
 * effects, busses and automation groups. WriteProjectSummaryFile opens the log on a temporary
 * file, lets CProjectInfo::Write fill it and copies the result to the target, for which
 * ProjectSummaryPath supplies a path. Write registers the categories, asks which are enabled and
 * then calls the other Write methods in document order; text gathers in m_line and Flush hands it
 * to the log. The log pointer, the group interface and the numbering tables belong to one such
 * run, so the other Write methods depend on Write having prepared them.
 */
#include "ui/dialogs/report/project_info.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/fx_chain.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/topology_manager.h"
#include "midi/ports/port_enum.h"
#include "model/events/event.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "interfaces/stream_track.h"
#include "platform/com/memory_stream.h"
#include "platform/com/class_registry.h"
#include "platform/com/global_memory.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/quorvane_doc.h"

namespace {

using platform::com::ComPtr;

// The IsEnabled question and the WriteText call both use this level, so the answers kept in
// m_enabled apply to what Flush writes.
constexpr DWORD kLevel = 4;
// Times carry 16 fraction bits below the whole ticks: a raw value of 62914560 is 960 * 65536 and
// gives 960. The shift drops the fraction instead of rounding, so 960.75 gives 960 too.
std::int32_t WholeTicks(const CXTime& time) { return static_cast<std::int32_t>(time.GetTicks64() >> 16); }

std::string RegistryForm(const GUID& id) { return platform::com::formatGuid(id); }

// A text value as the document holds it: UTF-8, the five XML specials as references and every
// character XML 1.0 does not allow (controls, unpaired surrogates, U+FFFE, U+FFFF) as '?'.
std::string XmlText(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A valid pair becomes one code point and uses up two units: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The length is tested before text[i + 1] is read, so a
        // high half at the end of the text falls through to the '?' branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = U'?';
        }
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // admits. The test comes after the pairs are joined, so it judges whole code points and
        // not halves.
        if ((c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF) c = U'?';
        // Each continue belongs to the for loop, so an escaped character skips the UTF-8 encoding
        // below.
        switch (c) {
            case U'&': out += "&amp;"; continue;
            case U'<': out += "&lt;"; continue;
            case U'>': out += "&gt;"; continue;
            case U'"': out += "&quot;"; continue;
            case U'\'': out += "&apos;"; continue;
            default: break;
        }
        // The lead byte holds the top bits and tells the length, each following byte holds six
        // more bits. U+00E9 gives C3 A9, and U+1F600 gives F0 9F 98 80.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Formats in the local time zone. If the time cannot be converted, the zeroed buffer is returned
// as an empty string.
std::string LocalTime(std::time_t when, const char* format) {
    std::tm local{};
    char text[128] = {};
    if (localtime_r(&when, &local)) std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

// A category constant is the index into this table, m_ids and m_enabled alike, so the order of the
// names has to match the constants. A name moved here alone would send its text to the log under
// another category.
const WCHAR* const CProjectInfo::kCategoryNames[kCategoryCount] = {
    u"TrackInfo", u"TrackInserts", u"TrackSends",   u"TrackStreams", u"AudioEvents",
    u"AudioRegions", u"Automation", u"LinkedClips", u"AudioBusses"};

// Works with a null document: sequence and audio document are then null as well, and Write returns
// 0. The audio document is read from m_seq, so m_seq has to be declared before m_audioDoc in the
// class, because members are initialised in the order of their declaration.
CProjectInfo::CProjectInfo(CQuorvaneDoc* doc)
    : m_doc(doc), m_seq(doc ? doc->GetSeq() : nullptr), m_audioDoc(m_seq ? m_seq->GetAudioDocument() : nullptr) {
    for (std::int32_t& id : m_ids) id = -1;
}

// Describes a sequence that has no document; the caller supplies the name, and Write reads the
// file statistics from the sequence itself.
CProjectInfo::CProjectInfo(CSeq* seq, const CString& name)
    : m_doc(nullptr), m_name(name), m_seq(seq), m_audioDoc(seq ? seq->GetAudioDocument() : nullptr) {
    for (std::int32_t& id : m_ids) id = -1;
}

CProjectInfo::~CProjectInfo() = default;

// The full path is preferred; a document without one, such as a project not yet saved, gives its
// title instead. ProjectSummaryPath relies on this and tells the two apart by the missing folder.
void CProjectInfo::GetDocumentName(CString& out) const {
    if (!m_doc) {
        out = m_name;
        return;
    }
    out = m_doc->GetPathName().IsEmpty() ? m_doc->GetTitle() : m_doc->GetPathName();
}

// Categories below zero stand for the default category, whose answer lies in the extra slot after
// the named ones. Valid only after Write has filled m_enabled.
bool CProjectInfo::Enabled(int category) const { return m_enabled[category < 0 ? kCategoryCount : category]; }

void CProjectInfo::Put(std::string_view text) {
    // One character per byte: the service writes each back as that byte.
    const std::size_t at = m_line.size();
    // The bytes are widened without decoding: the UTF-8 pair C3 A9 becomes the units 00C3 and
    // 00A9. The cast through unsigned char is needed because a signed char would extend C3 to
    // FFC3.
    m_line.resize(at + text.size());
    char16_t* out = m_line.data() + at;
    for (const char c : text) *out++ = static_cast<char16_t>(static_cast<unsigned char>(c));
}

void CProjectInfo::PutUnsigned(std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits. They are produced
    // from the last to the first and pushed in reverse; the do loop runs at least once, so zero is
    // written as "0".
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) m_line.push_back(static_cast<char16_t>(digits[--n]));
}

void CProjectInfo::PutSigned(std::int64_t value) {
    if (value < 0) {
        m_line.push_back(u'-');
        // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
        // counterpart does not fit in a signed one.
        PutUnsigned(0 - static_cast<std::uint64_t>(value));
    } else {
        PutUnsigned(static_cast<std::uint64_t>(value));
    }
}

// Lower-case hexadecimal with at least value.digits places: 26 with eight places gives 0000001a. A
// larger value is not cut, and the buffer holds the eight digits of any 32-bit number, so the
// requested width must not exceed eight.
void CProjectInfo::Put(Hex value) {
    char digits[8];
    int n = 0;
    std::uint32_t rest = value.value;
    do {
        digits[n++] = "0123456789abcdef"[rest & 15];
        rest >>= 4;
    } while (rest != 0 || n < value.digits);
    while (n > 0) m_line.push_back(static_cast<char16_t>(digits[--n]));
}

// The value is a whole number of hundredths, so no floating point is involved: 12050 gives 120.50.
// The sign is written separately, since -5 has a whole part of 0 and would otherwise lose it; it
// comes out as -0.05.
void CProjectInfo::Put(Hundredths value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value.value);
    if (value.value < 0) {
        m_line.push_back(u'-');
        magnitude = 0 - magnitude;
    }
    PutUnsigned(magnitude / 100);
    m_line.push_back(u'.');
    m_line.push_back(static_cast<char16_t>(u'0' + magnitude % 100 / 10));
    m_line.push_back(static_cast<char16_t>(u'0' + magnitude % 10));
}

void CProjectInfo::Put(Thousandths value) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.3f", value.value);
    // snprintf returns the length the full text would have had, which for a huge number exceeds
    // the buffer. The limit of 63 keeps the view inside the characters really stored.
    if (n > 0) Put(std::string_view(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1)));
}

// Hands the collected text to the log under the id of the pending category, the default id when
// that is negative. All text in m_line therefore has to belong to one category. It needs m_log, so
// it must run before Write lets go of the log.
void CProjectInfo::Flush() {
    if (m_line.empty()) return;
    const std::int32_t id = m_pendingCategory < 0 ? m_defaultId : m_ids[m_pendingCategory];
    m_log->WriteText(static_cast<DWORD>(id), kLevel, m_line.c_str());
    m_line.clear();
}

std::string CProjectInfo::Text(const CString& text) const { return XmlText(text.str()); }

// Gives the GUID in registry form, followed by a blank and its registered name if one is found.
// Each failure on the way, from creating the table to reading the name, still leaves the bare GUID
// as the result.
std::string CProjectInfo::GuidName(const GUID& id) const {
    std::string text = RegistryForm(id);
    INamedGuids* table = nullptr;
    if (FAILED(CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_INPROC_SERVER, INamedGuids::iid,
                                reinterpret_cast<void**>(&table))) || !table)
        return text;
    GUID key = id;
    INamedGuid* entry = nullptr;
    if (SUCCEEDED(table->Find(&key, &entry)) && entry) {
        LPWSTR name = nullptr;
        // The name is escaped and copied before it is freed; the caller of GetName owns the string
        // and returns it with CoTaskMemFree.
        if (SUCCEEDED(entry->GetName(&name)) && name) {
            text += ' ';
            text += XmlText(name);
            CoTaskMemFree(name);
        }
        entry->Release();
    }
    table->Release();
    return text;
}

// Numbers clips by their shared data, so linked clips get the same number; a stream without clip
// data counts as its own. The numbers run from 1 in order of first use: data A, B, A gives 1, 2,
// 1, because emplace leaves an existing entry alone and returns it.
std::uint32_t CProjectInfo::UidOf(CStream* stream) {
    const void* data = stream->GetClipPtr() ? static_cast<const void*>(stream->GetClipPtr()) : stream;
    const auto at = m_uids.emplace(data, static_cast<std::uint32_t>(m_uids.size() + 1));
    return at.first->second;
}

// The three results are zeroed first, so they have defined values even if the conversion leaves
// one untouched.
void CProjectInfo::Mbt(std::int32_t tick, std::int32_t* m, std::int32_t* b, std::int32_t* t) {
    *m = *b = *t = 0;
    m_seq->TicksToMbt(tick, m, b, t);
}

// Returns 1 for a complete document and 0 otherwise. A null log, a missing sequence or a failed
// registration ends the run before the session begins; a missing automation document ends it
// later, after the opening elements have been written and closed.
int CProjectInfo::Write(ITraceLog* log) {
    if (!log || !m_seq) return 0;
    m_log = log;
    m_uids.clear();
    m_linked.clear();
    m_tracks.clear();
    DWORD id = 0;
    if (FAILED(log->RegisterCategory(nullptr, &id))) return 0;
    m_defaultId = static_cast<std::int32_t>(id);
    for (int c = 0; c < kCategoryCount; ++c) {
        if (FAILED(log->RegisterCategory(kCategoryNames[c], &id))) return 0;
        m_ids[c] = static_cast<std::int32_t>(id);
    }
    // One round more than there are named categories: the last slot holds the answer for the
    // default category, where Enabled looks for negative indexes. The answers are taken once here,
    // so a change of the log's settings during the run does not reach Enabled.
    for (int c = 0; c <= kCategoryCount; ++c) {
        const std::int32_t which = c == kCategoryCount ? m_defaultId : m_ids[c];
        m_enabled[c] = log->IsEnabled(static_cast<DWORD>(which), kLevel) == S_OK;
    }
    m_line.clear();
    // Reserving beyond the batch size lets a line run past it without a new allocation.
    m_line.reserve(kBatchCharacters + 1024);
    m_pendingCategory = -1;
    log->BeginSession();

    Line(-1, "<?xml version=\"1.0\" ?>\r\n");
    Line(-1, "<!-- VEXIL XML document format, Created: ", LocalTime(std::time(nullptr), "%A, %d %b %Y, %H:%M:%S "),
         " -->\r\n\r\n");
    // The first tempo entry stands for the whole project. Tempos are in hundredths, so the
    // fallback of 10000 is written as 100.00.
    const CTempoEntry* tempo = m_seq->GetTempoMap() ? m_seq->GetTempoMap()->GetEntry(0) : nullptr;
    Line(-1, "<QUORVANE-PROJECT DocVersion=\"1.1\" WrkFileVersion=\"", Text(m_seq->GetFileVersionText()), "\" BPM=\"",
         Hundredths{tempo ? tempo->tempo : 10000}, "\" SampleRate=\"", m_seq->GetSampleRate(), "\">\r\n\r\n");
    CString name;
    GetDocumentName(name);
    Line(-1, "\t<NAME>", Text(name), "</NAME>\r\n");
    Line(-1, "\t<AUTHOR>", Text(m_seq->GetText(3)), "</AUTHOR>\r\n");
    Line(-1, "\t<COPYRIGHT>", Text(m_seq->GetText(4)), "</COPYRIGHT>\r\n");

    // The end of the project is shown twice in DURATION, as measure, beat and tick through Mbt and
    // as plain ticks.
    const std::int32_t end = m_seq->GetEndTicks(0);
    std::int32_t m, b, t;
    Mbt(end, &m, &b, &t);
    // The tracks in display order, once: the totals and the track list both walk them.
    std::int64_t totalEvents = 0;
    const std::int32_t trackCount = m_seq->GetTrackCount(FALSE);
    m_tracks.reserve(static_cast<std::size_t>(trackCount > 0 ? trackCount : 0));
    for (std::int32_t i = 0; i < trackCount; ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrack(i, &track)) || !track) continue;
        m_tracks.push_back(track);
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s)
            if (CStream* stream = track->GetStreamAt(s)) totalEvents += stream->GetEventCount();
    }
    Line(-1, "\t<DURATION MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", end, "\" TotalEvents=\"",
         static_cast<int>(totalEvents), "\"/>\r\n");

    FileStatsRecord stats;
    // The document's own figures are used when there is one; without it they are read from the
    // sequence. If neither has them, the EDIT-STATS element is left out.
    const bool hasStats = m_doc ? m_doc->GetFileStats(&stats.created, &stats.editingSeconds, &stats.revisions) != 0
                                : ReadFileStats(m_seq, &stats);
    const std::uint32_t created = stats.created, seconds = stats.editingSeconds, revisions = stats.revisions;
    if (hasStats) {
        std::string when = LocalTime(static_cast<std::time_t>(created), "%a %b %d %H:%M:%S %Y");
        // The editing time is split without leading zeros: 3725 seconds gives 1:2:5. Hours are not
        // wrapped at 24.
        Line(-1, "\t<EDIT-STATS TimeCreated=\"", when, "\" TimeEdited=\"", static_cast<int>(seconds / 3600), ":",
             static_cast<int>((seconds / 60) % 60), ":", static_cast<int>(seconds % 60), "\" Revision=\"",
             static_cast<int>(revisions), "\" />\r\n");
    }

    IAutomationDoc* fetched = nullptr;
    if (FAILED(m_seq->GetAutomationDoc(&fetched))) fetched = nullptr;
    ComPtr<IAutomationDoc> automation;
    // Attach takes over the reference that GetAutomationDoc handed out without adding another, so
    // the smart pointer's release balances it on every return.
    automation.Attach(fetched);
    if (!automation) {
        // Stopped early: the root element is still closed, so that what was written parses.
        Line(-1, "</QUORVANE-PROJECT>\r\n");
        Flush();
        log->EndSession();
        m_log = nullptr;
        return 0;
    }

    // The project's connection groups, for the groups blocks.
    ComPtr<IParamConnectionGroups> groups;
    if (m_audioDoc && FAILED(automation->QueryInterface(IParamConnectionGroups::iid,
                                                        reinterpret_cast<void**>(groups.GetAddressOf()))))
        groups.Reset();
    // Only borrowed: the smart pointer above keeps the interface alive until Write returns, which
    // is why m_groups is set back to null at the end.
    m_groups = groups.Get();
    m_objects.clear();
    // Without any group, no search for the groups of one container can find one.
    ComPtr<IEnumParamConnectionGroups> all;
    ComPtr<IParamConnectionGroup> first;
    // Asks for one group and accepts only S_OK, since an enumerator reports its end with S_FALSE,
    // which is also a success code. With m_anyGroups false, WriteGroups skips the search for each
    // track, clip, bus and effect.
    m_anyGroups = m_groups && SUCCEEDED(m_groups->Enum(all.GetAddressOf())) && all &&
                  all->Next(1, first.GetAddressOf(), nullptr) == S_OK && first;

    Line(kTrackInfo, "\r\n\t<TRACKS Count=\"", trackCount, "\">\r\n");
    for (CTrack* track : m_tracks) WriteTrack(track, automation.Get());
    Line(kTrackInfo, "\t</TRACKS>\r\n\r\n");
    // WriteClip collects the linked sets while the tracks are written, so this block can only
    // follow the track list.
    if (!m_linked.empty()) WriteLinkedClips();
    WriteBusses(automation.Get());
    // The unfiltered call lists the project's groups as a whole, in addition to the filtered
    // blocks inside tracks, clips, busses and effects.
    WriteGroups("\t", GroupFilter{}, false);
    WriteHandleMaps(automation.Get(), "\t");
    Line(-1, "</QUORVANE-PROJECT>\r\n");
    // Text may still be waiting in m_line; it has to reach the log before the session ends and
    // m_log is cleared.
    Flush();
    log->EndSession();
    m_log = nullptr;
    m_groups = nullptr;
    return 1;
}

// Writes one TRACK element with its duration, then the inserts and sends of an audio track, the
// clips and last the groups that belong to the track. The elements inside go to different log
// categories, while the enclosing TRACK element goes to kTrackInfo.
void CProjectInfo::WriteTrack(CTrack* track, IAutomationDoc* automation) {
    CStrip& strip = track->GetStrip();
    const std::int32_t number = track->GetTrackId();
    const std::int32_t port = strip.GetOutputPort();
    // A track the model marks as the automation track is neither MIDI nor audio.
    const bool automationTrack = track->IsSpecial() != 0;
    // A negative output port marks an audio track; zero and above is a MIDI port. The automation
    // test has to come first, because its port number alone would put such a track into one of the
    // two other kinds.
    const bool audio = !automationTrack && port < 0;
    // Volume and pan are scaled to 127 and rounded by adding a half before the cut: 0.5 gives 63.5
    // + 0.5 = 64, and 1.0 gives 127.
    const int volume = static_cast<int>(strip.GetVolume() * 127.0 + 0.5);
    const int pan = static_cast<int>(strip.GetPan() * 127.0 + 0.5);
    const int status = strip.GetStatusFlags();
    const std::int32_t clips = track->GetStreamCount();
    const std::int32_t events = track->GetTotalEventCount();
    std::int32_t end = 0;
    track->GetEndTick(&end);

    CString portText;
    if (automationTrack) {
        portText = CString(u"N/A");
    } else if (audio) {
        // For an audio track the port text is the name of the bus it feeds. It stays empty when
        // there is no topology or a lookup fails, and the negative port number is still written
        // before it.
        std::int32_t node = 0;
        std::u16string busName;
        ITopologyManager* topology = m_seq->GetTopology();
        if (topology && SUCCEEDED(strip.GetAudioSource(&node)) && SUCCEEDED(topology->GetBusName(node, &busName)))
            portText = CString(busName);
    } else {
        CString label;
        // MIDI ports count from 0 but are shown from 1: port 0 is written as (0)1- followed by the
        // port's name.
        label.Format(u"%d-", port + 1);
        portText = label + CString(COutPortEnum(m_seq).GetName(port).c_str());
    }
    // The handle that the automation document keeps for this track number; -1 shows that there is
    // none. The same pairs are listed in full by WriteHandleMaps.
    INT handle = -1;
    GUID category = kSummaryTrackCategory;
    if (FAILED(automation->GetContainerHandle(&category, number, &handle))) handle = -1;

    Line(kTrackInfo, "\r\n\t\t<TRACK Number=\"", number, "\" Handle=\"", handle, "\" MediaType=\"",
         automationTrack ? "Automation" : audio ? "Audio" : "Midi", "\" Name=\"", Text(track->GetName()), "\" Port=\"(", port, ")", Text(portText),
         "\" Chan=\"", static_cast<int>(strip.channel.load()), "\"\r\n\t\t\t\tVol=\"", volume, "\" Pan=\"", pan,
         "\" Mute=\"", status, "\" Solo=\"", static_cast<int>(strip.solo), "\" Archive=\"",
         static_cast<int>(strip.archived), "\"\r\n\t\t\t\tTimePlus=\"", strip.timeOffset, "\" KeyPlus=\"",
         static_cast<int>(strip.keyOffset.load()), "\" VelocityTrim=\"", static_cast<int>(strip.velocityOffset.load()),
         "\" Bank=\"", strip.bank, "\" Patch=\"", strip.patch, "\">\r\n");
    std::int32_t m, b, t;
    Mbt(end, &m, &b, &t);
    Line(kTrackInfo, "\t\t\t<DURATION MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", end, "\" NumEvents=\"", events,
         "\" NumStreams=\"", clips, "\" />\r\n");

    if (audio && m_audioDoc) {
        ISeqAudBridge* bridge = m_seq->GetAudioBridge();
        IAudTrack* side = bridge ? bridge->GetAudTrack(number) : nullptr;
        // Each step of the chain may be missing, so a null anywhere simply leaves out the inserts.
        // The sends do not depend on it and are written either way.
        IFxChain* chain = side && side->HasAudioSource() ? side->GetSourceEffects() : nullptr;
        if (chain && chain->GetPlugInCount() > 0)
            WriteEffects(kTrackInserts, chain, "\t\t\t", "TrackInsert", kSummaryTrackCategory, number);
        WriteSends(number);
    }
    // A track whose clips hold no events gets no STREAMS element at all. Otherwise Count is the
    // number of all clips, including the empty ones that WriteClip passes over.
    if (clips > 0 && events > 0) {
        Line(kTrackStreams, "\t\t\t<!-- TrackView Clips -->\r\n");
        Line(kTrackStreams, "\t\t\t<STREAMS Count=\"", clips, "\">\r\n");
        for (std::int32_t j = 0; j < clips; ++j)
            if (CStream* stream = track->GetStreamAt(j)) WriteClip(track, j, stream);
        Line(kTrackStreams, "\t\t\t</STREAMS>\r\n");
    }
    // Fields left at their defaults act as open ones in the search, so this finds the groups with
    // a connection to this track, whatever its parameter.
    GroupFilter own;
    own.containerCategory = kSummaryTrackCategory;
    own.containerNumber = number;
    WriteGroups("\t\t\t", own, true);
    Line(kTrackInfo, "\t\t</TRACK>\r\n");
}

// An empty clip is skipped but keeps its place in the count: with three clips and the second one
// empty, the numbers written are 1 and 3.
void CProjectInfo::WriteClip(CTrack* track, std::int32_t index, CStream* stream) {
    const std::int32_t events = stream->GetEventCount();
    if (events == 0) return;
    const std::int32_t audioEvents = stream->GetAudioEventCount();
    // The list of linked streams is taken to include the clip itself, so three sharing clips mean
    // two others. Lists of no or one entry both give 0.
    const std::size_t sharing = stream->GetLinkedStreams().size();
    const std::int32_t linked = sharing > 1 ? static_cast<std::int32_t>(sharing - 1) : 0;
    const std::uint32_t uid = UidOf(stream);
    if (linked != 0) {
        // The first clip met of a linked set is remembered to stand for all of them. Its partners
        // have the same UID and are not added again, so WriteLinkedClips writes each set once.
        bool known = false;
        for (const LinkedSet& set : m_linked) known = known || set.uid == uid;
        if (!known) m_linked.push_back({uid, stream});
    }
    GUID guid = GUID_NULL;
    stream->GetClipGuid(&guid);
    CXTime endTime;
    stream->GetEndTime(&endTime);
    const std::int32_t start = WholeTicks(stream->GetAbsStart());
    const std::int32_t end = WholeTicks(endTime);
    (void)track;
    Line(kTrackStreams, "\t\t\t\t<STREAM Number=\"", index + 1, "\" Name=\"", Text(stream->GetName()),
         "\" EventCount=\"", events, "\" AudEventCount=\"", audioEvents, "\" LinkedClipsCount=\"", linked,
         "\" UID=\"0x", Hex{uid}, "\" GUID=\"", RegistryForm(guid), "\">\r\n");
    std::int32_t m, b, t;
    Mbt(start, &m, &b, &t);
    Line(kTrackStreams, "\t\t\t\t\t<START-TIME MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", start, "\" />\r\n");
    Mbt(end, &m, &b, &t);
    Line(kTrackStreams, "\t\t\t\t\t<END-TIME MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", end, "\" />\r\n");
    if (audioEvents != 0) WriteAudioEvents(stream, linked);
    // Clips are told apart by GUID and not by number, so the filter sets containerGuid where
    // tracks and busses set containerNumber. Automation clips get no group block.
    if (stream->GetStreamClass() != CStream::kClassAutomation) {
        GroupFilter own;
        own.containerCategory = kSummaryClipCategory;
        own.containerGuid = guid;
        WriteGroups("\t\t\t", own, true);
    }
    Line(kTrackStreams, "\t\t\t\t</STREAM>\r\n");
}

// Writes the audio events of one clip with times, edit dates and regions. Other events are passed
// over but still counted, so Number is the position among all events: a wave event in third place
// is number 3 even if it is the only one.
void CProjectInfo::WriteAudioEvents(CStream* stream, std::int32_t linkedCount) {
    Line(kAudioEvents, "\t\t\t\t\t<!-- Audio Events -->\r\n");
    const std::int32_t rate = m_seq->GetSampleRate();
    for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
        std::int64_t absolute = 0;
        CEvent* event = stream->GetEvent(e, &absolute);
        if (!event || event->GetKind() != CEvent::WAVE) continue;
        // The kind alone does not prove the class of the audio data; the cast gives null for a
        // null pointer or another class, and the event is skipped before its element is opened.
        const auto* clip = dynamic_cast<const CAudEvent*>(event->GetAudioEvent());
        if (!clip) continue;
        const std::int32_t regions = clip->GetBlockCount();
        Line(kAudioEvents, "\t\t\t\t\t<EVENT Number=\"", e + 1, "\" Type=\"Audio\" Name=\"", Text(clip->GetName()),
             "\" Vol=\"", 26575, "\" NumChannels=\"", clip->GetChannelCount(), "\" NumRegions=\"", regions,
             "\" IsLinked=\"", linkedCount != 0 ? "Yes" : "No", "\" >\r\n");
        // The event time has the same 16 fraction bits as in WholeTicks. The sample position is
        // worked out from the cut tick, so it agrees with the Ticks attribute beside it.
        const std::int32_t tick = static_cast<std::int32_t>(absolute >> 16);
        std::int32_t m, b, t;
        Mbt(tick, &m, &b, &t);
        Line(kAudioEvents, "\t\t\t\t\t\t<START-TIME MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", tick, "\" Samples=\"",
             static_cast<long>(m_seq->TicksToSamples(tick, rate)), "\"/>\r\n");
        Line(kAudioEvents, "\t\t\t\t\t\t<DURATION Samples=\"", static_cast<long>(clip->GetLength()), "\" />\r\n");
        Line(kAudioEvents, "\t\t\t\t\t\t<EDIT-STATS TimeCreated=\"",
             LocalTime(static_cast<std::time_t>(clip->GetCreated()), "%d %b %Y, %H:%M:%S "), "\" TimeModified=\"",
             LocalTime(static_cast<std::time_t>(clip->GetModified()), "%d %b %Y, %H:%M:%S "), "\" />\r\n");
        // The regions are read through the clip's data object, so both a nonzero count and that
        // object are needed.
        if (regions != 0 && clip->GetImp()) {
            Line(kAudioRegions, "\t\t\t\t\t\t<REGIONS Count=\"", regions, "\">\r\n");
            for (std::int32_t r = 0; r < regions; ++r) {
                const CRegion& region = clip->GetImp()->GetBlock(r);
                const CFileRef* file = region.GetFile();
                // A region without a file is still listed, with "none" as its FileRef, so that the
                // numbers match Count.
                Line(kAudioRegions, "\t\t\t\t\t\t\t<REGION Number=\"", r + 1, "\" RgnListPos=\"",
                     static_cast<long>(region.start), "\" Length=\"", static_cast<long>(region.length),
                     "\" FileOffset=\"", region.fileOffset, "\" FileRef=\"",
                     file ? XmlText(file->GetPath()) : std::string("none"), "\" />\r\n");
            }
            Line(kAudioRegions, "\t\t\t\t\t\t</REGIONS>\r\n");
        }
        Line(kAudioEvents, "\t\t\t\t\t</EVENT>\r\n");
    }
}

// Lists, for each set that WriteClip remembered, all clips sharing the data, also those on other
// tracks. The UID repeats the one in the track list and is the link between both places.
void CProjectInfo::WriteLinkedClips() {
    Line(kLinkedClips, "\t<LINKED-CLIPS NumStreamSets=\"", static_cast<int>(m_linked.size()), "\">\r\n");
    for (std::size_t n = 0; n < m_linked.size(); ++n) {
        CStream* first = m_linked[n].first;
        if (!first) continue;
        const std::vector<CStream*>& streams = first->GetLinkedStreams();
        Line(kLinkedClips, "\t\t<STREAMSET Number=\"", static_cast<int>(n + 1), "\" Count=\"",
             static_cast<int>(streams.size()), "\" UID=\"0x", Hex{m_linked[n].uid}, "\">\r\n");
        for (std::size_t k = 0; k < streams.size(); ++k) {
            CStream* s = streams[k];
            GUID guid = GUID_NULL;
            s->GetClipGuid(&guid);
            // A clip that belongs to no track is written with -1 as its parent.
            const std::int32_t ownerId = s->GetTrack() ? s->GetTrack()->GetTrackId() : -1;
            const std::size_t sharing = s->GetLinkedStreams().size();
            Line(kLinkedClips, "\t\t\t<STREAM Number=\"", static_cast<int>(k + 1), "\" Name=\"", Text(s->GetName()),
                 "\" ParentTrack=\"", ownerId, "\" EventCount=\"", s->GetEventCount(), "\" AudEventCount=\"",
                 s->GetAudioEventCount(), "\" LinkedClipsCount=\"", static_cast<int>(sharing > 1 ? sharing - 1 : 0),
                 "\" UID=\"0x", Hex{m_linked[n].uid}, "\" GUID=\"", RegistryForm(guid), "\">\r\n");
            CXTime endTime;
            s->GetEndTime(&endTime);
            const std::int32_t start = WholeTicks(s->GetAbsStart());
            const std::int32_t end = WholeTicks(endTime);
            std::int32_t m, b, t;
            Mbt(start, &m, &b, &t);
            Line(kLinkedClips, "\t\t\t\t<START-TIME MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", start, "\" />\r\n");
            Mbt(end, &m, &b, &t);
            Line(kLinkedClips, "\t\t\t\t<END-TIME MBT=\"", m, ":", b, ":", t, "\" Ticks=\"", end, "\" />\r\n");
            Line(kLinkedClips, "\t\t\t</STREAM>\r\n");
        }
        Line(kLinkedClips, "\t\t</STREAMSET>\r\n");
    }
    Line(kLinkedClips, "\t</LINKED-CLIPS>\r\n");
}

void CProjectInfo::WriteBusses(IAutomationDoc* automation) {
    (void)automation;
    ITopologyManager* topology = m_seq->GetTopology();
    std::uint32_t count = 0;
    // A missing topology also gives a count of 0, so the loop below never runs with a null pointer
    // and an empty BUSSES element is written.
    if (!topology || FAILED(topology->GetBusCount(&count, 3))) count = 0;
    Line(kAudioBusses, "\t<BUSSES BusType=\"Bus\" MediaType=\"Audio\" Count=\"", static_cast<int>(count), "\">\r\n");
    for (std::uint32_t i = 0; i < count; ++i) {
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBusByIndex(i, 3, &bus)) || !bus) continue;
        const std::int32_t id = bus->GetId();
        std::u16string name;
        if (FAILED(topology->GetBusName(id, &name))) name.clear();
        const std::uint32_t kind = bus->GetKind();
        // The table covers the kinds 0 to 2; a higher one is written as Unknown, with its number
        // behind it, for example Unknown(5).
        static const char* const kTypes[] = {"Normal", "Track", "Master"};
        Line(kAudioBusses, "\t\t<BUS Number=\"", static_cast<int>(i + 1), "\" Name=\"", XmlText(name), "\" Type=\"",
             kind < 3 ? kTypes[kind] : "Unknown", "(", static_cast<int>(kind), ")\" TOPOID=\"", id,
             "\" ContainerID=\"", static_cast<int>(i), "\">\r\n");
        // Effects and groups of a bus are looked up by its position i, the value written as
        // ContainerID, and not by the id written as TOPOID. Mixing up the two would attach the
        // groups of another bus.
        IFxChain* chain = m_audioDoc ? bus->GetFxChain() : nullptr;
        if (chain && chain->GetPlugInCount() > 0)
            WriteEffects(kAudioBusses, chain, "\t\t\t", "Bus", kSummaryBusCategory, static_cast<std::int32_t>(i));
        GroupFilter own;
        own.containerCategory = kSummaryBusCategory;
        own.containerNumber = static_cast<std::int32_t>(i);
        WriteGroups("\t\t\t", own, true);
        Line(kAudioBusses, "\t\t</BUS>\r\n");
    }
    Line(kAudioBusses, "\t</BUSSES>\r\n\r\n");
}

// Used for tracks and busses alike: the caller chooses the log category, the indent and the
// container that the effects' groups are searched under. An effect whose description cannot be
// read is left out, while the others keep their numbers.
void CProjectInfo::WriteEffects(int category, IFxChain* chain, const char* indent, const char* type,
                                const GUID& containerCategory, std::int32_t containerNumber) {
    const std::int32_t count = chain->GetPlugInCount();
    Line(category, indent, "<EFFECTS Type=\"", type, "\" MediaType=\"Audio\" Count=\"", count, "\">\r\n");
    for (std::int32_t x = 0; x < count; ++x) {
        PlugInRef ref{};
        // The version is an input of the call and has to be set before GetPlugInInfo fills the
        // rest.
        ref.version = 3;
        if (!chain->GetPlugInInfo(x, &ref)) continue;
        // Ends the fixed-size name inside its array, so the conversion cannot read past it when
        // the name fills every place.
        ref.name[sizeof ref.name - 1] = 0;
        Line(category, indent, "\t<EFFECT Number=\"", x + 1, "\" Name=\"", XmlText(platform::text::fromAnsi(ref.name)),
             "\" GUID=\"", RegistryForm(ref.clsid), "\">\r\n");
        IUnknown* filter = nullptr;
        IPersistStream* persist = nullptr;
        // The settings are written only for an effect that can save itself to a stream; for the
        // others the element simply has no DATA part.
        if (chain->GetPlugInFilter(x, &filter) && filter &&
            SUCCEEDED(filter->QueryInterface(IPersistStream::iid, reinterpret_cast<void**>(&persist))) && persist) {
            ULARGE_INTEGER size{};
            IStream* stream = nullptr;
            // TRUE makes the stream own its memory, which is freed with the last release. The
            // bytes are therefore taken into a vector while the stream is still held.
            if (SUCCEEDED(persist->GetSizeMax(&size)) && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
                stream) {
                ULARGE_INTEGER want{};
                want.QuadPart = size.QuadPart;
                std::vector<std::uint8_t> bytes;
                // FALSE asks the effect not to clear its changed mark: writing a report is not a
                // save of the project.
                if (SUCCEEDED(stream->SetSize(want)) && SUCCEEDED(persist->Save(stream, FALSE)) &&
                    SUCCEEDED(platform::com::GetMemoryStreamBytes(stream, &bytes))) {
                    // GetSizeMax gives an upper limit. If fewer bytes come back they are filled
                    // with zeros up to it, so Count covers at least the announced size.
                    if (bytes.size() < size.QuadPart) bytes.resize(static_cast<std::size_t>(size.QuadPart));
                    Line(category, indent, "\t\t<DATA Count=\"", static_cast<int>(bytes.size()), "\">\r\n");
                    static const char kDigits[] = "0123456789ABCDEF";
                    for (std::size_t at = 0; at < bytes.size(); at += 16) {
                        // Sixteen bytes a row, two upper-case digits each, one space between.
                        std::string row;
                        // The last row may be shorter: 20 bytes give one row of 16 and one of 4.
                        // Testing k against at leaves no blank before the first byte of a row.
                        for (std::size_t k = at; k < bytes.size() && k < at + 16; ++k) {
                            if (k != at) row.push_back(' ');
                            row.push_back(kDigits[bytes[k] >> 4]);
                            row.push_back(kDigits[bytes[k] & 15]);
                        }
                        Line(category, indent, "\t\t\t", row, "\r\n");
                    }
                    Line(category, indent, "\t\t</DATA>\r\n");
                }
                stream->Release();
            }
            persist->Release();
        }
        if (filter) filter->Release();
        // The container alone would match the groups of the track or bus as a whole; connection
        // type, category and class id narrow the search to this plug-in's class within it.
        GroupFilter own;
        own.connectionType = kSummaryEffectConnection;
        own.containerCategory = containerCategory;
        own.containerNumber = containerNumber;
        own.category = kSummaryEffectCategory;
        own.categoryClass = ref.clsid;
        WriteGroups("\t\t", own, true);
        Line(category, indent, "\t</EFFECT>\r\n");
    }
    Line(category, indent, "</EFFECTS>\r\n");
}

void CProjectInfo::WriteSends(std::int32_t trackNumber) {
    // Checked before the targets are collected, so a disabled category costs no topology lookup
    // for each track.
    if (!Enabled(kTrackSends)) return;
    ITopologyManager* topology = m_seq->GetTopology();
    std::vector<std::int32_t> targets;
    // The first target is the main output, so fewer than two mean that there are no sends. With
    // three targets Count is 2 and the sends are numbered 1 and 2.
    if (!topology || FAILED(GetNodeSendTargets(topology, trackNumber, &targets)) || targets.size() < 2) return;
    // The main output counts as send 0 and is not listed.
    Line(kTrackSends, "\r\n\t\t\t<BUS-SENDS MediaType=\"Audio\" Count=\"", static_cast<int>(targets.size() - 1),
         "\">\r\n");
    for (std::size_t s = 1; s < targets.size(); ++s) {
        std::u16string name;
        // A send without a valid target keeps its entry and number, with an empty name.
        if (targets[s] < 0 || FAILED(topology->GetBusName(targets[s], &name))) name.clear();
        Line(kTrackSends, "\t\t\t\t<BUS-SEND Bus=\"", static_cast<int>(s), "\" Name=\"", XmlText(name), "\"/>\r\n");
    }
    Line(kTrackSends, "\t\t\t</BUS-SENDS>\r\n\r\n");
}

// Stands in for an object's address with a number counted from 1, so the output does not change
// with the memory layout. Groups and connections share one sequence, and a pointer met again gets
// its earlier number, which lets a reader match a group under a track with the project's list.
std::uint32_t CProjectInfo::ObjectNumber(const void* object) {
    return m_objects.emplace(object, static_cast<std::uint32_t>(m_objects.size() + 1)).first->second;
}

// A filtered call writes nothing unless a group matches, so tracks and clips carry no empty
// blocks. The unfiltered call for the project writes its block even when the list is empty.
void CProjectInfo::WriteGroups(const char* indent, const GroupFilter& filter, bool filtered) {
    if (!m_audioDoc || !m_groups || !Enabled(kAutomation)) return;
    ComPtr<IEnumParamConnectionGroups> found;
    if (filtered) {
        if (!m_anyGroups) return;
        GroupFilter f = filter;  // the library takes the GUIDs by pointer
        std::uint32_t count = 0;
        // Only S_OK counts as found: S_FALSE is a success code too and would pass a SUCCEEDED test
        // with no result. The count and the pointer are checked as well before the block is
        // opened.
        if (m_groups->FindByAttribute(&f.connectionType, &f.containerCategory, f.containerNumber, &f.containerGuid,
                                      &f.category, &f.categoryClass, &f.parameterType, f.parameterNumber, nullptr,
                                      found.GetAddressOf(), &count) != S_OK ||
            count == 0 || !found)
            return;
    } else if (FAILED(m_groups->Enum(found.GetAddressOf()))) {
        return;
    }
    Line(kAutomation, indent, "<PARAM-CONNECTION-GROUPS>\r\n");
    const std::string inner = std::string(indent) + "\t";
    ComPtr<IParamConnectionGroup> group;
    // ReleaseAndGetAddressOf drops the previous group before the next one is stored; without it
    // every round would leak a reference.
    while (found && found->Next(1, group.ReleaseAndGetAddressOf(), nullptr) == S_OK && group)
        WriteGroup(inner.c_str(), filter, group.Get());
    Line(kAutomation, indent, "</PARAM-CONNECTION-GROUPS>\r\n");
}

void CProjectInfo::WriteGroup(const char* indent, const GroupFilter& filter, IParamConnectionGroup* group) {
    // What the filter leaves open is shown as the group's own (its first matching connection's).
    GroupFilter own = filter;
    // The library gets this second copy through plain pointers, so own still holds the caller's
    // values when the open fields are filled in.
    GroupFilter f = filter;
    CONNECTION_ATTRIBUTES* attributes = nullptr;
    std::uint32_t matching = 0;
    if (group->FindAttributes(&f.connectionType, &f.containerCategory, f.containerNumber, &f.containerGuid,
                              &f.category, &f.categoryClass, &f.parameterType, f.parameterNumber, &attributes,
                              &matching) == S_OK &&
        attributes && matching > 0) {
        const CONNECTION_ATTRIBUTES& a = attributes[0];
        // GUID_NULL and the kAny constants mark a field as open, and only those are replaced. For
        // a track, container category and number stay as asked, while for example the parameter
        // comes from the first matching connection. If nothing matches, the open values are
        // written as they are.
        if (own.connectionType == GUID_NULL) own.connectionType = a.guidTypeID;
        if (own.containerCategory == GUID_NULL) own.containerCategory = a.guidContainerID;
        if (own.containerNumber == kAnyContainer) own.containerNumber = a.nContainerNum;
        if (own.containerGuid == GUID_NULL) own.containerGuid = a.guidContainerGUID;
        if (own.category == GUID_NULL) own.category = a.guidCategoryID;
        if (own.categoryClass == GUID_NULL) own.categoryClass = a.guidCategoryClsid;
        if (own.parameterType == GUID_NULL) own.parameterType = a.guidParameterType;
        if (own.parameterNumber == kAnyParameter) own.parameterNumber = a.dwParameterNum;
    }
    // Freed outside the condition above, so an array returned along with another result code is
    // released too.
    if (attributes) CoTaskMemFree(attributes);

    std::string name;
    LPWSTR text = nullptr;
    if (SUCCEEDED(group->GetName(&text)) && text) {
        name = XmlText(text);
        CoTaskMemFree(text);
    }
    std::uint32_t connections = 0;
    if (FAILED(group->GetConnectionCount(&connections))) connections = 0;
    std::int32_t offsetMode = 0;
    if (FAILED(group->GetNotifyMode(&offsetMode))) offsetMode = 0;
    // These calls answer yes with S_OK and no with S_FALSE; both are success codes, so the
    // comparison has to be exact.
    const int enabled = group->IsGroupEnabled() == S_OK ? 1 : 0;
    const int recording = group->IsRecordEnabled() == S_OK ? 1 : 0;
    // Three writes that make one line.
    Line(kAutomation, indent, "<PARAM-CONNECTION-GROUP pGroup=\"0x", Hex{ObjectNumber(group), 8}, "\" Name=\"", name,
         "\" ContainerID=\"", GuidName(own.containerCategory), "\" ContainerNum=\"", own.containerNumber,
         "\" ContainerGUID=\"", RegistryForm(own.containerGuid), "\" ");
    Line(kAutomation, indent, "ConnectionType=\"", GuidName(own.connectionType), "\" CategoryID=\"",
         GuidName(own.category), "\" CategoryCLSID=\"", RegistryForm(own.categoryClass), "\" ");
    Line(kAutomation, indent, "ParamType=\"", GuidName(own.parameterType), "\" ParamNum=\"",
         static_cast<std::int32_t>(own.parameterNumber), "\" NumConnections=\"", connections, "\" OffsetMode=\"",
         offsetMode, "\" Enable=\"", enabled, "\"\tRecordEnable=\"", recording, "\">\r\n");

    // The connections are children of the group element. If they cannot be listed, the group is
    // still written and closed.
    ComPtr<IEnumParamConnections> list;
    if (SUCCEEDED(group->EnumParamConnections(list.GetAddressOf())) && list) {
        ComPtr<IParamConnection> connection;
        while (list->Next(1, connection.ReleaseAndGetAddressOf(), nullptr) == S_OK && connection) {
            std::string connectionName;
            LPWSTR named = nullptr;
            if (SUCCEEDED(connection->GetName(&named)) && named) {
                connectionName = XmlText(named);
                CoTaskMemFree(named);
            }
            // Each value is set back when its call fails, because a failed call may have left part
            // of its result behind. The variables are declared inside the loop, so nothing carries
            // over from the connection before.
            GUID type = GUID_NULL, category = GUID_NULL, categoryClass = GUID_NULL;
            if (FAILED(connection->GetConnectionType(&type))) type = GUID_NULL;
            if (FAILED(connection->GetCategoryAttributes(&category, &categoryClass)))
                category = categoryClass = GUID_NULL;
            double neutral = 0.0, current = 0.0;
            if (FAILED(connection->GetNeutralValue(&neutral))) neutral = 0.0;
            if (FAILED(connection->GetCurrentValue(&current))) current = 0.0;
            Line(kAutomation, indent, "\t<PARAM-CONNECTION pConn=\"0x", Hex{ObjectNumber(connection.Get()), 8},
                 "\" ConnectionName=\"", connectionName, "\" ConnectionType=\"", GuidName(type), "\" CategoryID=\"",
                 GuidName(category), "\" CategoryCLSID=\"", GuidName(categoryClass), "\" Neutral=\"",
                 Thousandths{neutral}, "\" Current=\"", Thousandths{current}, "\" />\r\n");
        }
    }
    Line(kAutomation, indent, "\t</PARAM-CONNECTION-GROUP>\r\n");
}

// Lists how container numbers translate to automation handles, once for tracks and once for
// busses. A category whose size cannot be read has no HANDLE-MAP, and a pair that cannot be read
// is left out of it.
void CProjectInfo::WriteHandleMaps(IAutomationDoc* automation, const char* indent) {
    Line(kAutomation, indent, "\t<HANDLE-MAPS>\r\n");
    for (const GUID& which : {kSummaryTrackCategory, kSummaryBusCategory}) {
        // The interface takes the category through a pointer that is not const, while the loop
        // variable is, so a copy is passed.
        GUID category = which;
        UINT pairs = 0;
        if (FAILED(automation->GetHandleMapSize(&category, &pairs))) continue;
        Line(kAutomation, indent, "\t<HANDLE-MAP count=\"", static_cast<int>(pairs), "\" catid=\"", GuidName(which),
             "\">\r\n");
        for (UINT p = 0; p < pairs; ++p) {
            INT container = 0, handle = 0;
            if (SUCCEEDED(automation->GetHandleMapPair(&category, p, &container, &handle)))
                Line(kAutomation, indent, "\t<PAIR ContainerNum=\"", container, "\" Handle=\"", handle, "\"/>\r\n");
        }
        Line(kAutomation, indent, "\t</HANDLE-MAP>\r\n");
    }
    Line(kAutomation, indent, "\t</HANDLE-MAPS>\r\n");
}

namespace {

namespace summary_fs = std::filesystem;

summary_fs::path PathOf(const std::u16string& text) { return summary_fs::path(platform::text::toUtf8(text)); }

}  // namespace

// The summary lies beside the project with the extension xml: /songs/demo.abc gives
// /songs/demo.xml. This only works out the path; nothing is created here.
std::u16string ProjectSummaryPath(CQuorvaneDoc* doc) {
    CString name;
    CProjectInfo(doc).GetDocumentName(name);
    summary_fs::path path = PathOf(name.str());
    // No folder means that GetDocumentName gave a title, so one has to be found: the user's
    // project folder first, then the current one.
    if (!path.has_parent_path()) {
        summary_fs::path folder;
        if (auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp()))
            folder = PathOf(app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetCurrentPath().str());
        if (folder.empty()) {
            std::error_code ec;
            // With an error code the call does not throw; on failure the folder stays empty and
            // the path becomes relative to the current folder.
            folder = summary_fs::current_path(ec);
        }
        path = folder / path.filename();
    }
    path.replace_extension("xml");
    return platform::text::fromUtf8(path.string());
}

// Returns true only when the log closed its session successfully and the copy reached the target.
// The text goes to a temporary file first, so an existing summary is replaced only after writing
// has succeeded.
bool WriteProjectSummaryFile(CQuorvaneDoc* doc, const std::u16string& target) {
    ITraceLog* log = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TraceLog, nullptr, CLSCTX_INPROC_SERVER, ITraceLog::iid,
                                reinterpret_cast<void**>(&log))) || !log)
        return false;
    // The temporary file, in the process's current folder.
    char temporary[] = "logXXXXXX";
    // mkstemp replaces the six X in place, hence the writable array, and creates the file so that
    // no other process gets the same name. The descriptor is closed at once because the log opens
    // the file by name.
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        log->Release();
        return false;
    }
    close(fd);
    bool written = false;
    DWORD defaultId = 0;
    // The mask has to be set before Write runs, since Write asks IsEnabled once at its start and
    // keeps the answers.
    if (SUCCEEDED(log->OpenFile(platform::text::fromUtf8(temporary).c_str(), ITraceLog::kReplace)) &&
        SUCCEEDED(log->RegisterCategory(nullptr, &defaultId)) && SUCCEEDED(log->SetCategoryMask(defaultId, 15))) {
        log->BeginSession();
        // Write begins and ends a session of its own inside this one, so the two calls nest. Its
        // return value is not used: a document that stopped early for lack of automation is still
        // copied.
        CProjectInfo(doc).Write(log);
        written = SUCCEEDED(log->EndSession());
    }
    log->Release();  // closes the file
    std::error_code ec;
    if (written) {
        // The log must have been released by now, or the copy could miss text not yet in the file.
        // A copy also works when the target is on another file system, where a rename would fail.
        summary_fs::copy_file(temporary, PathOf(target), summary_fs::copy_options::overwrite_existing, ec);
        written = !ec;
    }
    // Runs on success and failure alike. It reuses ec, but written has already been decided, so a
    // failed removal does not change the result.
    summary_fs::remove(temporary, ec);
    return written;
}
