/*
 * Lays a track's notes out on a grid of one character per tick and string, then squeezes each
 * measure to the columns in use and appends it to a block of text lines. WriteTabAsText walks the
 * events, fills the current measure's grid in TabTextBuffer and flushes it when a note of a later
 * measure arrives, so the last measure and the last partial block need their own Flush and
 * WriteOut at the end. ExportTabText wraps this with the file dialog and uses the returned 0 or 1
 * to decide whether the file stays.
 */
#include "ui/views/notation/tablature/tab_text_export.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "platform/system/text.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/views/notation/tablature/gen_tab.h"
#include "ui/views/notation/track_layouts.h"

namespace {

constexpr UINT kIdsFileNotWritten = 16420;
constexpr UINT kIdsNoFretboardTrack = 17066;
constexpr UINT kIdsNothingPlaced = 17067;
constexpr UINT kIdsUnplacedNote = 18105;
constexpr UINT kIdsTextFilter = 18106;
// A block is written once its lines reach this length.
constexpr std::size_t kBlockWidth = 70;

// Gives one byte per UTF-16 unit, with '?' for anything outside ASCII.
std::string Narrow(const CString& text) {
    std::string out;
    for (const char16_t c : std::u16string(text.GetString())) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Holds two stages of text: m_measure is the uncompressed measure, filled by the caller through
// MeasureLines, and m_lines is the block waiting to be written. The lines of a stage grow
// together, and the first string's line is the one measured.
class TabTextBuffer {
public:
    TabTextBuffer(std::size_t strings, std::string* out) : m_measure(strings), m_lines(strings), m_labels(strings), m_out(out) {}

    std::vector<std::string>& MeasureLines() { return m_measure; }
    void SetLabel(std::size_t s, std::string label) { m_labels[s] = std::move(label); }

    // A measure starts with one dash, then keeps just the columns where some string has a
    // character other than '-'. A '+' follows each fret number: it counts as used but comes out as
    // a dash, which keeps successive numbers apart. With 12 on one string and 3 on another at the
    // same tick, the grids "12+" and "3+-" become "-12-" and "-3--".
    void Flush(bool empty) {
        const std::size_t n = m_lines.size();
        if (n == 0) return;
        std::vector<std::string> segments(n, "-");
        if (!empty) {
            const std::size_t width = m_measure[0].size();
            for (std::size_t i = 0; i < width; ++i) {
                bool used = false;
                for (std::size_t s = 0; s < n; ++s) used = used || (i < m_measure[s].size() && m_measure[s][i] != '-');
                if (!used) continue;
                for (std::size_t s = 0; s < n; ++s) {
                    const char c = i < m_measure[s].size() ? m_measure[s][i] : '-';
                    segments[s] += c == '+' ? '-' : c;
                }
            }
            // No more than one column was kept, as when every note of the measure was reported as
            // unplaced; it then gets the same six dashes as an empty measure.
            if (segments[0].size() <= 2) empty = true;
        }
        if (empty) segments.assign(n, "------");
        // Columns are added one at a time, so a block can break inside a measure. The labels count
        // towards the block width.
        for (std::size_t column = 0; column < segments[0].size(); ++column) {
            StartLines();
            for (std::size_t s = 0; s < n; ++s) m_lines[s] += segments[s][column];
            if (m_lines[0].size() >= kBlockWidth) WriteOut();
        }
        // The last column may just have filled the block; the bar line then opens a new one after
        // the labels.
        StartLines();
        for (std::string& line : m_lines) line += '|';
        if (m_lines[0].size() >= kBlockWidth) WriteOut();
    }

    void WriteOut() {
        if (m_lines.empty() || m_lines[0].empty()) return;
        for (std::string& line : m_lines) {
            *m_out += line;
            *m_out += "\r\n";
            line.clear();
        }
        *m_out += "\r\n";
    }

    void Diagnostic(const std::string& line) {
        *m_out += line;
        *m_out += "\r\n";
    }

private:
    void StartLines() {
        if (!m_lines[0].empty()) return;
        for (std::size_t s = 0; s < m_lines.size(); ++s) m_lines[s] = m_labels[s];
    }

    std::vector<std::string> m_measure;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_labels;
    std::string* m_out;
};

}  // namespace

// A result of 0 can still come with text in out, since diagnostics and empty measures are appended
// before any note is placed.
int WriteTabAsText(CSeq* project, CTrack* track, std::string* out) {
    auto* layout = track ? dynamic_cast<CTabLayout*>(track->GetTabLayout()) : nullptr;
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    if (!layout || !meters || !out) return 0;
    if (!layout->m_active) {
        if (layout->GetStringCount() < 1) layout->SetStringCount(6);
        GenerateTrackTablature(project, track, 0);
    }
    const std::int32_t n = layout->GetStringCount();
    if (n < 1) return 0;
    TabTextBuffer buffer(static_cast<std::size_t>(n), out);
    for (std::int32_t s = 1; s <= n; ++s) {
        std::string name = Narrow(CPropPitch(layout->GetOpenPitch(s), 0, 0, 127).Format());
        if (!name.empty()) name.pop_back();
        buffer.SetLabel(static_cast<std::size_t>(s - 1), name);
    }
    const std::u16string diagnostic = resources::loadString(kIdsUnplacedNote);
    std::int32_t current = 1;
    bool open = false;
    int result = 0;
    for (std::int32_t c = 0; c < track->GetStreamCount(); ++c) {
        CStream* stream = track->GetStreamAt(c);
        if (!stream) continue;
        for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
            std::int32_t tick = 0;
            const CEvent* event = stream->GetEventAndTick(i, &tick);
            if (!event || event->GetKind() != CEvent::NOTE) continue;
            std::int32_t m = 0, beat = 0, inBeat = 0;
            meters->TicksToMbt(tick, &m, &beat, &inBeat);
            const std::int32_t length = std::max(meters->GetTicksPerMeasureAt(tick), 1);
            // The open measure is flushed first, then one empty measure for each one skipped:
            // going from 1 to 4 flushes measure 1 and then 2 and 3 as dashes. Measure 4 stays
            // pending until a later note or the end of the walk.
            if (current < m) {
                buffer.Flush(!open);
                while (current < m) {
                    ++current;
                    if (current < m) buffer.Flush(true);
                }
                open = false;
            }
            if (!open) {
                // The grid has a column per tick, and the extra width leaves room for a two-digit
                // fret and its '+' at the measure's last tick.
                for (std::string& line : buffer.MeasureLines()) line.assign(static_cast<std::size_t>(3 * length), '-');
                open = true;
            }
            const std::int32_t s = event->GetNoteString();
            const std::int32_t fret = layout->GetFret(event->GetKey(), s);
            if (s == 0 || fret < 0 || s > n) {
                CString line;
                const CString pitch = CPropPitch(event->GetKey(), 0, 0, 127).Format();
                // The string resource must take four integers and a string in this order: measure,
                // beat, tick in the beat, event number from 1, and pitch.
                line.Format(diagnostic.c_str(), m, beat, inBeat, i + 1, pitch.GetString());
                buffer.Diagnostic(Narrow(line));
                continue;
            }
            std::int32_t measureStart = 0;
            meters->MbtToTicks(&measureStart, m, 1, 0);
            const std::size_t column = static_cast<std::size_t>(std::max(tick - measureStart, 0));
            const std::string text = std::to_string(fret) + "+";
            std::string& line = buffer.MeasureLines()[static_cast<std::size_t>(s - 1)];
            for (std::size_t k = 0; k < text.size() && column + k < line.size(); ++k) line[column + k] = text[k];
            result = 1;
            current = m;
        }
    }
    // Without a placed note the pending grid is dropped, not flushed.
    if (open && result) buffer.Flush(false);
    buffer.WriteOut();
    return result;
}

void ExportTabText(CSeq* project, std::int32_t trackId, CWnd* parent) {
    CBaseApp* app = GetBaseApp();
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(trackId, &track)) || !track) {
        if (app) app->ShowMessageById(kIdsNoFretboardTrack, 0);
        return;
    }
    const std::u16string filter = resources::loadString(kIdsTextFilter);
    CFileDialog dialog(FALSE, u"txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                       filter.c_str(), parent);
    if (dialog.DoModal() != IDOK) return;
    const std::string path = platform::text::toUtf8(dialog.GetPathName().GetString());
    // Opened before the text is made, so a path that cannot be opened leaves the track's tablature
    // ungenerated. Binary mode keeps the CR LF pairs as they are; text mode on Windows would add a
    // second CR.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (app) app->ShowMessageById(kIdsFileNotWritten, 0);
        return;
    }
    std::string text;
    const int placed = WriteTabAsText(project, track, &text);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk only at the close, so its result counts as part of the
    // write.
    const bool closed = std::fclose(file) == 0;
    if (!placed) {
        // The file has to be closed by now, as Windows does not delete one that is still open this
        // way.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (app) app->ShowMessageById(kIdsNothingPlaced, 0);
    } else if (!written || !closed) {
        if (app) app->ShowMessageById(kIdsFileNotWritten, 0);
    }
}
