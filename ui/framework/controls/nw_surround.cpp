/*
 * Shows and edits a surround pan position whose angle, focus, width, fifth value and speaker mask
 * live in the invisible parts of a composite control. A drag turns the part values into a point on
 * the circular field, shifts it, turns it back into values and writes them with SetPart; changed
 * parts then call InvalidateSelf, which repaints. Speaker marks are cached from the topology
 * manager's configuration, and drawing, menu and keypad code call RebuildSpeakers first to pick up
 * a new format. CNWBitmapSurroundCtrl adds bitmaps, level labels and clicks on speakers, which
 * exclude or solo them.
 */
#include "ui/framework/controls/nw_surround.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "audio/data/laws/curve_codes.h"
#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "foundation/ui/drawing.h"
#include "interfaces/topology_manager.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "ui/framework/controls/nw_bitmap_draw.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr UINT kStringSpeakerItem = 16199;
constexpr UINT kStringTip = 16216;
// The speaker names follow from this id in the order of the speaker indices, because
// RebuildSpeakers adds the index to it.
constexpr UINT kStringFirstLabel = 16217;
constexpr UINT kStringSilent = 16229;

// Source and width-edge spots, and the speaker icons (included / excluded).
constexpr UINT kSpotWide = 16042, kSpotEdge = 16044, kSpotSmall = 16045, kSpotLarge = 16046, kSpotExtra = 16043;
constexpr UINT kIconFront = 16034, kIconFrontOff = 16035, kIcon30 = 16037, kIcon30Off = 16036, kIcon45 = 16039,
               kIcon45Off = 16038, kIcon70 = 16111, kIcon70Off = 16110, kIconSide = 16041, kIconSideOff = 16040;
// Pixels in the key colours are left out when spots and icons are drawn, so the bitmaps must use
// exactly these as their background.
constexpr COLORREF kSpotKey = RGB(183, 144, 92);
constexpr COLORREF kIconKey = RGB(48, 57, 70);
constexpr COLORREF kSoloGreen = RGB(0, 255, 64);

// Right and bottom edges lie outside, as usual for Windows rectangles, so marks that touch never
// both claim a pixel.
bool inRect(const RECT& r, const POINT& p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A speaker's angle as the snapping and keypad placement compare it: -180 .. 180.
double signedAngle(double a) { return a > 180.0 ? a - 360.0 : a; }

// Keypad keys to speaker ids; -1 for 0 and 5.
constexpr int kKeypadSpeaker[12] = {-1,
                                    kSpeakerBackLeft,
                                    kSpeakerBackCentre,
                                    kSpeakerBackRight,
                                    kSpeakerSideLeft,
                                    -1,
                                    kSpeakerSideRight,
                                    kSpeakerFrontLeft,
                                    kSpeakerFrontCentre,
                                    kSpeakerFrontRight,
                                    kSpeakerFrontLeftOfCentre,
                                    kSpeakerFrontRightOfCentre};

// One set of pens serves all bitmap surround controls: the first instance creates them and the
// last one deletes them. The count has no lock and relies on the controls living on the UI thread.
struct SharedPens {
    int instances = 0;
    HPEN pink = nullptr;
    HPEN dotted = nullptr;
};
SharedPens g_surroundPens;

}  // namespace

// The value is a carrier for bits, not a number: the double has the same 64 bits as the
// fixed-point integer. A numeric cast here would produce something SurroundValueToMask cannot read
// back, and arithmetic on the value would damage the mask.
double SurroundMaskToValue(std::uint32_t mask) {
    return std::bit_cast<double>(ToFixed16(static_cast<std::int32_t>(mask)));
}

std::uint32_t SurroundValueToMask(double value) {
    return static_cast<std::uint32_t>(TruncateFixed16(std::bit_cast<std::int64_t>(value)));
}

void FormatSurroundLevel(double gain, CString* label) {
    if (!label) return;
    // Zero is handled first because its logarithm is minus infinity, which the range test below
    // would turn into an unchanged label.
    if (gain == 0.0) {
        *label = LoadResString(kStringSilent);
        return;
    }
    // A gain of 0.5 gives -6.02 dB and is cut to "-6.0 "; a gain of 4 gives 12.04 and is capped at
    // 12. Below -144 dB the label keeps its previous text.
    const double db = std::min(12.0, 20.0 * std::log10(gain));
    if (db < -144.0 || std::isnan(db)) return;
    // + 0.0 turns a negative zero (a gain a hair below 1) into "0.0".
    label->Format(u"%0.1f ", std::trunc(db * 10.0) * 0.1 + 0.0);
}

// ---- CNWSurroundCtrl

CNWSurroundCtrl::CNWSurroundCtrl(CNWControlSite* site, int size, int partCount, ITopologyManager* topology)
    : CNWPolyControl(site, partCount), m_dSize(size), m_pTopology(topology) {
    // Sizes up to 11 are class 0, 12 to 14 class 1, 15 to 37 class 2 and larger ones class 3. The
    // class selects offsets, marker sizes and bitmaps, and whether levels are shown.
    m_nSizeClass = size > 37 ? 3 : size > 14 ? 2 : size > 11 ? 1 : 0;
}

// Refills the m_config member and returns its address, so a pointer from an earlier call sees the
// new contents. Callers have to handle null, which stands for no topology manager or a result
// other than S_OK.
CSurroundConfig* CNWSurroundCtrl::Config() {
    if (!m_pTopology || m_pTopology->GetSurroundConfig(&m_config) != S_OK) return nullptr;
    return &m_config;
}

// A key without a part reads as 0, so callers need no check of their own.
double CNWSurroundCtrl::PartValue(std::int32_t key) {
    CNWControl* part = SurroundPart(key);
    return part ? part->GetValue() : 0.0;
}

// Limits the value to the part's own range and notifies. A key without a part is ignored.
void CNWSurroundCtrl::SetPart(std::int32_t key, double value) {
    if (CNWControl* part = SurroundPart(key))
        part->SetValue(std::clamp(value, part->GetMinimum(), part->GetMaximum()), TRUE);
}

std::uint32_t CNWSurroundCtrl::GetMask() { return SurroundValueToMask(PartValue(kSurroundMask)); }

POINT CNWSurroundCtrl::FieldCentre() const {
    return POINT{(m_rcField.left + m_rcField.right) / 2, (m_rcField.top + m_rcField.bottom) / 2};
}

void CNWSurroundCtrl::OnRectChanged() {
    const int cx = (m_rect.left + m_rect.right) / 2;
    const int cy = (m_rect.top + m_rect.bottom) / 2;
    const int left = static_cast<int>(cx - m_dSize / 2);
    const int top = static_cast<int>(cy - m_dSize / 2);
    m_rcField = RECT{left, top, static_cast<int>(left + m_dSize), static_cast<int>(top + m_dSize)};
    // The field is nudged by a pixel depending on the size class: a field of 60 in a rectangle of
    // 100 by 100 spans 20 to 80 across but 21 to 81 down.
    const int dx = (m_nSizeClass == 1 || m_nSizeClass == 2) ? 1 : 0;
    const int dy = m_nSizeClass == 0 ? 0 : 1;
    m_rcField.left += dx;
    m_rcField.right += dx;
    m_rcField.top += dy;
    m_rcField.bottom += dy;
    // Forced, because the marks depend on the rectangle even when the speaker format is the same.
    RebuildSpeakers(TRUE);
}

void CNWSurroundCtrl::SetConnectionKind(int channels) {
    if (channels == m_nConnectionKind) return;
    m_nConnectionKind = channels;
    if (m_pSite) m_pSite->InvalidateControl(this);
}

void CNWSurroundCtrl::ValuesToPoint(double angle, double focus, double width, double* spotX, double* spotY,
                                    double* edge1X, double* edge1Y, double* edge2X, double* edge2Y, BOOL* widthShown,
                                    double spotInset, double edgeInset) {
    const POINT c = FieldCentre();
    // The width opens to both sides of the angle: 0.25 gives 45 degrees each way. Outside pan mode
    // 2 and connection kind 2 it counts as zero.
    const double half = m_nPanMode == 2 || m_nConnectionKind == 2 ? width * kPi : 0.0;
    const double theta = angle * 2.0 * kPi - kPi / 2.0;
    const double r = (m_dSize / 2.0 - spotInset) * focus;
    *spotX = c.x + std::cos(theta) * r;
    *spotY = c.y - std::sin(theta) * r;
    // This close to the centre the two edges would nearly coincide, so only the main spot is
    // reported.
    const BOOL shown = focus > 0.05 && half > 0.0;
    if (widthShown) *widthShown = shown;
    if (shown && edge1X && edge1Y && edge2X && edge2Y) {
        const double r2 = (m_dSize / 2.0 - edgeInset) * focus;
        *edge1X = c.x + std::cos(theta + half) * r2;
        *edge1Y = c.y - std::sin(theta + half) * r2;
        *edge2X = c.x + std::cos(theta - half) * r2;
        *edge2Y = c.y - std::sin(theta - half) * r2;
    }
}

// The inverse of ValuesToPoint with zero insets. The arctangent gives the angle from the vertical
// axis as 0 to 0.25, and the signs of dx and dy then select the quadrant: 10 right and 10 up gives
// 0.125, then 0.5 - 0.125 = 0.375. The exact centre yields angle 0.25 with focus 0, and points
// outside the circle get focus 1.
void CNWSurroundCtrl::PointToValues(double x, double y, double* angle, double* focus) {
    const POINT c = FieldCentre();
    const double dx = x - c.x, dy = y - c.y;
    double a = dy == 0.0 ? 0.25 : std::atan(std::fabs(dx / dy)) / (2.0 * kPi);
    if (dx >= 0 && dy < 0) a = 0.5 - a;
    else if (dx < 0 && dy < 0) a = a + 0.5;
    else if (dx < 0 && dy >= 0) a = 1.0 - a;
    *angle = a;
    *focus = std::min(1.0, std::sqrt(dx * dx + dy * dy) / (m_dSize / 2.0));
}

BOOL CNWSurroundCtrl::IsInsideField(int x, int y) {
    const POINT c = FieldCentre();
    const double dx = x - c.x, dy = y - c.y;
    return std::sqrt(dx * dx + dy * dy) / (m_dSize / 2.0) <= 1.0;
}

// The whole mask has to match; a mask that merely shares bits with it does not count.
BOOL CNWSurroundCtrl::IsLfeOnly() { return GetMask() == kSurroundLfeOnlyMask; }

BOOL CNWSurroundCtrl::HasLfe() {
    const CSurroundConfig* config = Config();
    return config && config->GetLfeChannel() >= 0;
}

void CNWSurroundCtrl::SetLfeOnly(BOOL on) {
    if (on) {
        // The raw part value is kept, not the decoded mask, so it returns unchanged. Switching on
        // while already on would save the LFE-only mask itself, and ToggleSpeakerSolo uses the
        // same member.
        m_dSavedMask = PartValue(kSurroundMask);
        SetMask(kSurroundLfeOnlyMask);
    } else {
        SetPart(kSurroundMask, m_dSavedMask);
    }
}

void CNWSurroundCtrl::RebuildSpeakers(BOOL force) {
    const CSurroundConfig* config = Config();
    if (!config) return;
    std::int32_t format = -1;
    config->GetFormatId(&format);
    // This makes the call cheap enough for each paint: the marks are rebuilt only for another
    // format or when forced.
    if (!force && format == m_nFormatId) return;
    // The new format has no LFE channel, so the LFE-only mask is replaced by the saved one before
    // the marks are built.
    if (IsLfeOnly() && config->GetLfeChannel() < 0) SetLfeOnly(FALSE);
    m_nFormatId = format;
    m_speakers.clear();
    const int m = m_nSizeClass == 1 ? 6 : m_nSizeClass == 2 ? 7 : 15;
    const POINT c = FieldCentre();
    const double half = m_dSize / 2.0;
    // The casts cut towards zero, so speakers at mirrored angles end up equally far from the
    // centre on both sides.
    auto at = [&](double r, double theta) {
        return POINT{c.x + static_cast<int>(r * std::cos(theta)), c.y - static_cast<int>(r * std::sin(theta))};
    };
    for (std::uint32_t i = 0; i < config->GetSpeakerCount(); ++i) {
        const CSurroundConfig::SpeakerEntry& entry = config->GetSpeaker(i);
        SpeakerMark mark;
        mark.angle = entry.angle;
        // Speaker angles are degrees clockwise from the front; this turns them into the
        // mathematical angle: 0 becomes 90 degrees, at the top, and 90 becomes 0, at the right.
        const double theta = (90.0 - entry.angle) * kPi / 180.0;
        const POINT p = at(half + m, theta);
        if (m_nSizeClass == 1) mark.marker = RECT{p.x - 1, p.y, p.x + 2, p.y + 3};
        else if (m_nSizeClass == 2) mark.marker = RECT{p.x - 2, p.y - 1, p.x + 3, p.y + 4};
        else mark.marker = RECT{p.x - 12, p.y - 12, p.x + 12, p.y + 12};
        // The small markers can reach past the control's edge and are pushed back inside. The
        // large ones stay put and get two text positions instead, inner for the level and outer
        // for the name.
        if (m_nSizeClass == 1 || m_nSizeClass == 2) {
            RECT& r = mark.marker;
            if (r.left < m_rect.left) OffsetRect(&r, m_rect.left - r.left, 0);
            if (r.top < m_rect.top) OffsetRect(&r, 0, m_rect.top - r.top);
            if (r.right > m_rect.right) OffsetRect(&r, m_rect.right - r.right, 0);
            if (r.bottom > m_rect.bottom) OffsetRect(&r, 0, m_rect.bottom - r.bottom);
        } else {
            mark.inner = at(half - 9.0, theta);
            mark.outer = at(half + 17.5, theta);
        }
        mark.mark = at(half + (m_nSizeClass == 1 ? 1 : m_nSizeClass == 2 ? 2 : 5), theta);
        std::uint32_t speaker = 0;
        if (config->GetChannelSpeaker(entry.channel, &speaker) == S_OK) {
            mark.bit = SpeakerIndexToChannelMask(speaker);
            if (speaker <= kSpeakerLfe) mark.name = LoadResString(kStringFirstLabel + speaker);
        }
        // A mark is added even when its channel has no known speaker. Level labels, menu commands
        // and hit tests all depend on mark i belonging to speaker i of the configuration.
        m_speakers.push_back(mark);
    }
    // The default width belongs to the format: a wrap angle of 90 degrees gives 0.25.
    if (CNWControl* width = SurroundPart(kSurroundWidth)) width->SetDefaultValue(config->GetWrapAngle() / 360.0);
}

void CNWSurroundCtrl::FillContextMenu(int insertPos, HMENU menu) {
    RebuildSpeakers(FALSE);
    if (!menu || m_speakers.empty() || !Config()) return;
    const std::uint32_t mask = GetMask();
    // While LFE-only is on or mask bit 0x8000 is set, single speakers cannot be switched, so their
    // items are shown but greyed.
    const bool frozen = IsLfeOnly() || (mask & 0x8000u);
    UINT pos = insertPos < 0 ? 0 : static_cast<UINT>(insertPos);
    auto add = [&](UINT flags, UINT_PTR id, LPCWSTR text) {
        if (insertPos < 0) ::AppendMenuW(menu, flags, id, text);
        else ::InsertMenuW(menu, pos++, flags | MF_BYPOSITION, id, text);
    };
    add(MF_SEPARATOR, 0, nullptr);
    const CString format = LoadResString(kStringSpeakerItem);
    for (std::size_t i = 0; i < m_speakers.size(); ++i) {
        CString text;
        text.Format(format.GetString(), m_speakers[i].name.GetString());
        UINT flags = MF_STRING;
        // A set bit means that the speaker is excluded, so the check mark stands for exclusion.
        if (mask & m_speakers[i].bit) flags |= MF_CHECKED;
        if (frozen) flags |= MF_GRAYED;
        add(flags, kSurroundSpeakerCommand + i, text.GetString());
    }
}

void CNWSurroundCtrl::OnSpeakerCommand(UINT id) {
    if (id < kSurroundSpeakerCommand || id > kSurroundSpeakerCommandLast || IsLfeOnly()) return;
    // The index in the command id is only meaningful against the current format, so the marks are
    // refreshed before it is checked and used.
    RebuildSpeakers(FALSE);
    const std::size_t index = id - kSurroundSpeakerCommand;
    if (index >= m_speakers.size()) return;
    SetMask(GetMask() ^ m_speakers[index].bit);
}

void CNWSurroundCtrl::MoveToSpeaker(int key, BOOL toggle) {
    const CSurroundConfig* config = Config();
    if (!config || key < 0 || key > 11) return;
    RebuildSpeakers(FALSE);
    const double full = SurroundPart(kSurroundFocus) ? SurroundPart(kSurroundFocus)->GetMaximum() : 1.0;
    // Key 5 goes to the centre of the field whether or not a toggle was asked for.
    if (key == 5) {
        SetPart(kSurroundAngle, 0.0);
        SetPart(kSurroundFocus, 0.0);
        return;
    }
    if (key == 0) return;
    // Keys 0 and 5 have left by now; their table entry of -1 would become a huge index in this
    // cast.
    const std::uint32_t bit = SpeakerIndexToChannelMask(static_cast<std::uint32_t>(kKeypadSpeaker[key]));
    for (const SpeakerMark& speaker : m_speakers) {
        if (speaker.bit != bit) continue;
        if (toggle) {
            if (!IsLfeOnly() && !(GetMask() & 0x8000u)) SetMask(GetMask() ^ bit);
        } else {
            // Speaker degrees become an angle value: 30 gives 0.5 - 30/360, about 0.417, while 330
            // counts as -30 and gives about 0.583.
            SetPart(kSurroundAngle, 0.5 - signedAngle(speaker.angle) / 360.0);
            SetPart(kSurroundFocus, full);
        }
        return;
    }
    // The format lacks this speaker. There is nothing to toggle, but the front and back centre
    // still name fixed points on the rim, so moving there works; 1.0 is the bottom, the same point
    // as 0.
    if (toggle) return;
    if (kKeypadSpeaker[key] == kSpeakerFrontCentre) {
        SetPart(kSurroundAngle, 0.5);
        SetPart(kSurroundFocus, full);
    } else if (kKeypadSpeaker[key] == kSpeakerBackCentre) {
        SetPart(kSurroundAngle, 1.0);
        SetPart(kSurroundFocus, full);
    }
}

void CNWSurroundCtrl::FieldButtonDown(UINT flags, POINT* point) {
    m_bDblClkLatch = FALSE;
    if (!IsInputEnabled()) return;
    CNWPolyControl::OnLButtonDown(flags, point);
    m_pSite->ShowDragCursor(FALSE);
    if (LookHas(kNWStyleValueTip)) ShowValueTip(POINT{m_rect.left, m_rect.bottom});
}

void CNWSurroundCtrl::FieldButtonUp(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    // A double-click outside the circle was not passed to the parts, so its release is held back
    // too and they do not see an end without a beginning.
    if (!(m_bDblClkLatch && !m_bDblClkInside)) CNWPolyControl::OnLButtonUp(flags, point);
    m_pSite->ShowDragCursor(TRUE);
    HideValueTip();
}

void CNWSurroundCtrl::FieldDoubleClick(UINT flags, POINT* point) {
    m_bDblClkLatch = TRUE;
    if (IsInputEnabled()) {
        m_bDblClkInside = IsInsideField(point->x, point->y);
        if (m_bDblClkInside) CNWPolyControl::OnLButtonDblClk(flags, point);
    }
    // No drag may follow from a double-click, even though the button is still down.
    ClearDragState();
}

void CNWSurroundCtrl::OnLButtonDown(UINT flags, POINT* point) { FieldButtonDown(flags, point); }
void CNWSurroundCtrl::OnLButtonUp(UINT flags, POINT* point) { FieldButtonUp(flags, point); }
void CNWSurroundCtrl::OnLButtonDblClk(UINT flags, POINT* point) { FieldDoubleClick(flags, point); }

void CNWSurroundCtrl::OnRButtonUp(UINT flags, POINT* point) {
    m_ptAnchor = *point;
    SetField(kNWStateMenuOpen, 1);
    HMENU menu = ::CreatePopupMenu();
    m_pSite->OnControlContextMenu(this, flags, menu);
    SetField(kNWStateMenuOpen, 0);
    ::DestroyMenu(menu);
}

void CNWSurroundCtrl::OnMouseMove(UINT flags, POINT* point) {
    if (GetDragState() == 0 || IsLfeOnly()) return;
    // Movement is scaled to the field's diameter, whatever the control's size: about 245 pixels of
    // travel cross the whole field. Moving 27 pixels gives 0.11, or 6.6 pixels on a field of 60.
    const double dx = (point->x - m_ptAnchor.x) * 1.1 / 270.0;
    const double dy = (point->y - m_ptAnchor.y) * 1.1 / 270.0;
    const double width = PartValue(kSurroundWidth);
    double x = 0, y = 0;
    // The insets are zero so that converting to a point and back is exact; any inset would pull
    // the focus inwards with each move.
    ValuesToPoint(PartValue(kSurroundAngle), PartValue(kSurroundFocus), width, &x, &y, nullptr, nullptr, nullptr,
                  nullptr, nullptr, 0.0, 0.0);
    x += dx * m_dSize;
    y += dy * m_dSize;
    double angle = 0, focus = 0;
    PointToValues(x, y, &angle, &focus);
    if (const CSurroundConfig* config = Config()) {
        const double degrees = (0.5 - angle) * 360.0;
        for (std::uint32_t i = 0; i < config->GetSpeakerCount(); ++i) {
            const double a = signedAngle(config->GetSpeaker(i).angle);
            // Within one degree of a speaker the angle snaps to it exactly: 30.6 degrees becomes
            // 30 when a speaker stands there. The first match wins.
            if (a - 1.0 < degrees && degrees < a + 1.0) {
                angle = 0.5 - a / 360.0;
                break;
            }
        }
    }
    const bool shift = (flags & MK_SHIFT) != 0;
    const bool ctrl = (flags & MK_CONTROL) != 0;
    // The flags of a mouse message carry Shift and Ctrl but not Alt, so Alt is read from the
    // keyboard.
    const bool alt = ::GetAsyncKeyState(VK_MENU) < 0;
    // Ctrl with Shift changes only the focus, Alt only the angle, and Alt with Shift moves along
    // the rim at full focus. Ctrl with Shift is tested first and wins even when Alt is down too.
    if (ctrl && shift) {
        SetPart(kSurroundFocus, focus);
    } else if (alt && !shift) {
        SetPart(kSurroundAngle, angle);
    } else if (alt && shift) {
        SetPart(kSurroundAngle, angle);
        SetPart(kSurroundFocus, SurroundPart(kSurroundFocus) ? SurroundPart(kSurroundFocus)->GetMaximum() : 1.0);
    } else {
        SetPart(kSurroundAngle, angle);
        SetPart(kSurroundFocus, focus);
        SetPart(kSurroundWidth, width);
    }
    if (LookHas(kNWStyleValueTip)) UpdateValueTip(nullptr);
    m_ptLast = *point;
    if (point->x != m_ptAnchor.x || point->y != m_ptAnchor.y) {
        // ClientToScreen overwrites its argument, and m_ptAnchor has to stay in client coordinates
        // for the next move.
        POINT anchor = m_ptAnchor;
        m_pSite->ClientToScreen(&anchor);
        ::SetCursorPos(anchor.x, anchor.y);
    }
}

BOOL CNWSurroundCtrl::StepValue(int command) {
    if (!IsInputEnabled()) return FALSE;
    if (command == kNWCmdActivate) {
        m_pSite->OnControlClicked(this, 0);
        return TRUE;
    }
    // A two-dimensional position has no single value to step up or down. The test relies on the
    // step commands having adjacent numbers; other commands go on to the base class.
    if (command >= kNWCmdStepDown && command <= kNWCmdLargeStepUp) return FALSE;
    return CNWPolyControl::StepValue(command);
}

void CNWSurroundCtrl::GetTipText(CString* text) {
    if (!text) return;
    auto edit = [this](std::int32_t key) {
        CNWControl* part = SurroundPart(key);
        return part ? part->GetEditText() : CString();
    };
    CString values;
    // The order of the arguments has to match the placeholders in the string resource. The
    // temporary strings live until the end of this statement, so their pointers stay valid during
    // the call.
    values.Format(CString(LoadResString(kStringTip)).GetString(), edit(kSurroundAngle).GetString(),
                  edit(kSurroundFocus).GetString(), edit(kSurroundWidth).GetString(), edit(kSurroundFifth).GetString());
    *text = m_strName + values;
}

void CNWSurroundCtrl::DrawIndicator(CDC* dc) {
    struct Corner {
        std::int32_t key;
        bool right;
        bool bottom;
    };
    // Each value has its own corner: angle top left, focus top right, width bottom left, the fifth
    // value bottom right. Parts whose indicator is off are skipped.
    for (const Corner& corner : {Corner{kSurroundAngle, false, false}, Corner{kSurroundFocus, true, false},
                                 Corner{kSurroundWidth, false, true}, Corner{kSurroundFifth, true, true}}) {
        CNWOwnedControl* part = FindPart(corner.key);
        if (!part || part->GetField(kNWStateIndicator) == 0) continue;
        const int left = corner.right ? m_rect.right - 2 - 5 : m_rect.left + 2;
        const int top = corner.bottom ? m_rect.bottom - 2 - 5 : m_rect.top + 2;
        const RECT box{left, top, left + 5, top + 5};
        dc->FillSolidRect(&box, part->GetIndicatorColor());
        const COLORREF edge = DarkenColor(part->GetIndicatorColor(), 0.2);
        dc->Draw3dRect(&box, edge, edge);
    }
}

// Paints a 3 by 3 block without its corners, so a small plus sign. For x = 10 the columns are 8, 9
// and 10.
void CNWSurroundCtrl::DrawSpot(CDC* dc, double x, double y, COLORREF colour) {
    const int l = static_cast<int>(x - 1.5), t = static_cast<int>(y - 1.5);
    const int r = static_cast<int>(x + 1.5), b = static_cast<int>(y + 1.5);
    for (int py = t; py < b; ++py) {
        for (int px = l; px < r; ++px) {
            const bool cornerX = px == l || px == r - 1;
            const bool cornerY = py == t || py == b - 1;
            if (!(cornerX && cornerY)) dc->SetPixel(px, py, colour);
        }
    }
}

void CNWSurroundCtrl::GetFieldColours(COLORREF* fill, COLORREF* ring, COLORREF* spot) {
    *fill = IsInputEnabled() ? RGB(23, 103, 113) : RGB(49, 48, 57);
    *ring = RGB(13, 223, 211);
    *spot = RGB(110, 255, 110);
}

void CNWSurroundCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    RebuildSpeakers(FALSE);
    COLORREF fillColour = 0, ringColour = 0, spot = 0;
    GetFieldColours(&fillColour, &ringColour, &spot);
    CPen ring;
    ring.CreatePen(PS_SOLID, 1, ringColour);
    CBrush fill;
    fill.CreateSolidBrush(fillColour);
    HGDIOBJ oldPen = dc->SelectObject(ring.GetSafeHandle());
    HGDIOBJ oldBrush = dc->SelectObject(fill.GetSafeHandle());
    dc->Ellipse(&m_rcField);
    // The old brush and pen go back before the local ones are destroyed, because GDI cannot delete
    // an object that is still selected.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    double sx = 0, sy = 0, e1x = 0, e1y = 0, e2x = 0, e2y = 0;
    BOOL shown = FALSE;
    ValuesToPoint(PartValue(kSurroundAngle), PartValue(kSurroundFocus), PartValue(kSurroundWidth), &sx, &sy, &e1x,
                  &e1y, &e2x, &e2y, &shown, 1.5, 1.5);
    // With a visible width the two edges are drawn in place of the centre spot, not in addition to
    // it.
    if (shown) {
        DrawSpot(dc, e1x, e1y, spot);
        DrawSpot(dc, e2x, e2y, spot);
    } else {
        DrawSpot(dc, sx, sy, spot);
    }
    DrawIndicator(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateOutline) != 0) DrawOutline(dc);
}

// ---- CNWBitmapSurroundCtrl

namespace {
constexpr UINT kLargeIcons[] = {kIconFront, kIcon30, kIcon45, kIcon70, kIconSide,
                                kIconFrontOff, kIcon30Off, kIcon45Off, kIcon70Off, kIconSideOff};
constexpr UINT kSpots[] = {kSpotExtra, kSpotEdge, kSpotSmall, kSpotLarge, kSpotWide};
}  // namespace

CNWBitmapSurroundCtrl::CNWBitmapSurroundCtrl(CNWControlSite* site, ITopologyManager* topology, UINT backgroundId,
                                             int size, UINT disabledId)
    : CNWSurroundCtrl(site, size, 5, topology), m_nBackground(backgroundId), m_nDisabled(disabledId) {
    nwdraw::LoadRef(backgroundId);
    nwdraw::LoadRef(disabledId);
    // The destructor tests the same condition, so the size class must not change after
    // construction or the icon references would no longer balance.
    if (m_nSizeClass == 3) {
        for (UINT id : kLargeIcons) nwdraw::LoadRef(id);
    }
    for (UINT id : kSpots) nwdraw::LoadRef(id);
    const SIZE bitmap = nwdraw::BitmapSize(backgroundId);
    m_nBitmapWidth = bitmap.cx;
    m_nBitmapHeight = bitmap.cy;
    m_nInnerWidth = bitmap.cx - 2 * m_nMargin;
    m_rect = RECT{0, 0, bitmap.cx - 1, bitmap.cy - 1};
    OnRectChanged();
    if (g_surroundPens.instances++ == 0) {
        g_surroundPens.pink = ::CreatePen(PS_SOLID, 2, RGB(255, 200, 200));
        g_surroundPens.dotted = ::CreatePen(PS_ALTERNATE, 1, RGB(90, 90, 90));
    }
    // The base was asked for five parts, which is why these lookups are used without a null check.
    // The width falls back to 90 degrees, or 0.25, when there is no configuration.
    FindPart(kSurroundFocus)->SetDefaultValue(1.0);
    const CSurroundConfig* config = Config();
    FindPart(kSurroundWidth)->SetDefaultValue((config ? config->GetWrapAngle() : 90.0) / 360.0);
    FindPart(kSurroundFifth)->SetDefaultValue(0.5);
    FindPart(kSurroundMask)->SetDefaultValue(0.0);
}

CNWBitmapSurroundCtrl::~CNWBitmapSurroundCtrl() {
    nwdraw::ReleaseRef(m_nBackground);
    nwdraw::ReleaseRef(m_nDisabled);
    if (m_nSizeClass == 3) {
        for (UINT id : kLargeIcons) nwdraw::ReleaseRef(id);
    }
    for (UINT id : kSpots) nwdraw::ReleaseRef(id);
    if (--g_surroundPens.instances == 0) {
        ::DeleteObject(g_surroundPens.pink);
        ::DeleteObject(g_surroundPens.dotted);
        // Clears the deleted handles, so the next first instance starts from an empty set.
        g_surroundPens = SharedPens{};
    }
}

void CNWBitmapSurroundCtrl::InvalidateSelf() {
    // The labels are recomputed before the repaint is requested, so the paint already shows the
    // new levels.
    UpdateLevelLabels();
    m_pSite->InvalidateControl(this);
}

void CNWBitmapSurroundCtrl::UpdateLevelLabels() {
    if (m_nSizeClass != 3) return;
    CSurroundConfig* config = Config();
    if (!config) return;
    const double focus = PartValue(kSurroundFocus), fifth = PartValue(kSurroundFifth);
    const double maskValue = PartValue(kSurroundMask);
    // Written as a negated "all greater" so that a NaN in any of the three values also leaves the
    // labels as they are.
    if (!(focus > -1.0 && fifth > -1.0 && maskValue > -1.0)) return;
    const std::uint32_t mask = SurroundValueToMask(maskValue);
    const double alpha = (0.5 - PartValue(kSurroundAngle)) * 360.0;
    const double width = PartValue(kSurroundWidth);
    const bool wide = m_nPanMode == 2;
    double sum[10] = {};
    // In pan mode 2 the source is treated as two, at plus and minus 180 degrees times the width:
    // 0.25 puts them 45 degrees to either side. Their gains are added for each speaker.
    for (double offset : wide ? std::vector<double>{-180.0, 180.0} : std::vector<double>{0.0}) {
        double x = alpha + offset * width;
        // Rounds to four decimals, halves away from zero, before the angle is wrapped into 0 to
        // 360; -45 ends up as 315.
        x = std::trunc(x * 10000.0 + (x < 0 ? -0.5 : 0.5)) / 10000.0;
        while (x < 0.0) x += 360.0;
        while (x > 360.0) x -= 360.0;
        double gains[10] = {};
        config->ComputePanGains(x, focus, fifth, mask, gains, wide ? 1 : 0);
        for (int i = 0; i < 10; ++i) sum[i] += gains[i];
    }
    // Ten is the size of the gain arrays, so further speakers get no level.
    const int n = std::min<int>(10, static_cast<int>(config->GetSpeakerCount()));
    for (int i = 0; i < n; ++i) FormatSurroundLevel(sum[i], &m_labels[i]);
}

int CNWBitmapSurroundCtrl::HitTestSpeaker(const POINT& point) const {
    for (std::size_t i = 0; i < m_speakers.size(); ++i) {
        if (inRect(m_speakers[i].marker, point)) return static_cast<int>(i);
    }
    return -1;
}

void CNWBitmapSurroundCtrl::OnLButtonDown(UINT flags, POINT* point) {
    m_nPressed = HitTestSpeaker(*point);
    // A press on a speaker starts no drag and is not passed to the parts; the stored index waits
    // for the release.
    if (m_nPressed >= 0) return;
    FieldButtonDown(flags, point);
}

void CNWBitmapSurroundCtrl::ClickSpeaker(const POINT& point) {
    // The click counts only when the button is released over the speaker it was pressed on. The
    // release after a double-click is ignored, or it would toggle what the solo has just set.
    if (IsLfeOnly() || m_nPressed < 0 || HitTestSpeaker(point) != m_nPressed || m_bSpeakerDblClk) return;
    const std::uint32_t mask = GetMask();
    if (mask & 0x8000u) return;
    SetMask(mask ^ m_speakers[static_cast<std::size_t>(m_nPressed)].bit);
}

void CNWBitmapSurroundCtrl::OnLButtonUp(UINT flags, POINT* point) {
    if (IsInputEnabled()) {
        ClickSpeaker(*point);
        if (m_nPressed < 0) {
            const bool alt = ::GetAsyncKeyState(VK_MENU) < 0;
            // With Shift alone, the release places the position directly under the mouse. This
            // comes before FieldButtonUp so that the change still falls within the gesture the
            // parts are in.
            if ((flags & MK_SHIFT) && !(flags & MK_CONTROL) && !alt) {
                double angle = 0, focus = 0;
                PointToValues(point->x, point->y, &angle, &focus);
                SetPart(kSurroundAngle, angle);
                SetPart(kSurroundFocus, focus);
            }
            FieldButtonUp(flags, point);
        }
    }
    m_bSpeakerDblClk = FALSE;
}

void CNWBitmapSurroundCtrl::OnLButtonDblClk(UINT flags, POINT* point) {
    if (!IsInputEnabled()) return;
    if (m_nPressed < 0) {
        FieldDoubleClick(flags, point);
        m_bSpeakerDblClk = FALSE;
    } else {
        ToggleSpeakerSolo(m_nPressed);
        m_bSpeakerDblClk = TRUE;
    }
}

// Without bit 0x8000 the current mask is saved and the speaker goes solo. A second double-click on
// the same speaker restores the saved mask, and one on another speaker moves the solo there while
// keeping it.
void CNWBitmapSurroundCtrl::ToggleSpeakerSolo(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_speakers.size()) return;
    const std::uint32_t bit = m_speakers[static_cast<std::size_t>(index)].bit;
    const std::uint32_t mask = GetMask();
    const std::uint32_t solo = SurroundExclusiveMask(bit);
    if (!(mask & 0x8000u)) {
        // The first click of the double-click has already flipped this speaker's bit, so it is
        // flipped back before saving: mask 0 became 2 for bit 2, and 2 ^ 2 saves 0 again.
        m_dSavedMask = SurroundMaskToValue(mask ^ bit);
        SetMask(solo);
    } else if (mask == solo) {
        SetPart(kSurroundMask, m_dSavedMask);
    } else {
        SetMask(solo);
    }
}

void CNWBitmapSurroundCtrl::SpeakerIconFor(double a, bool excluded, UINT* bitmap, int* mirror) {
    struct Band {
        double below;
        UINT on, off;
        int mirror;
    };
    // The upper limits must stay in ascending order, since the first one above the angle wins.
    // Mirror bit 1 flips horizontally and bit 2 vertically, so one icon serves four directions: 30
    // degrees uses it as it is, 330 with 1, 150 with 2 and 210 with 3.
    static constexpr Band kBands[] = {
        {16, kIconFront, kIconFrontOff, 0}, {39, kIcon30, kIcon30Off, 0},   {56, kIcon45, kIcon45Off, 0},
        {80, kIcon70, kIcon70Off, 0},       {115, kIconSide, kIconSideOff, 0}, {126, kIcon70, kIcon70Off, 2},
        {142, kIcon45, kIcon45Off, 2},      {165, kIcon30, kIcon30Off, 2},   {196, kIconFront, kIconFrontOff, 2},
        {219, kIcon30, kIcon30Off, 3},      {236, kIcon45, kIcon45Off, 3},   {246, kIcon70, kIcon70Off, 3},
        {293, kIconSide, kIconSideOff, 1},  {306, kIcon70, kIcon70Off, 1},   {320, kIcon45, kIcon45Off, 1},
        {345, kIcon30, kIcon30Off, 1},
    };
    Band chosen{0, kIconFront, kIconFrontOff, 0};  // below 16, or 345 and above
    for (const Band& band : kBands) {
        if (a < band.below) {
            chosen = band;
            break;
        }
    }
    *bitmap = excluded ? chosen.off : chosen.on;
    *mirror = chosen.mirror;
}

void CNWBitmapSurroundCtrl::DrawCentredBitmap(CDC* dc, UINT id, int x, int y, COLORREF key) {
    const SIZE size = nwdraw::BitmapSize(id);
    nwdraw::Transparent(dc, id, x - size.cx / 2, y - size.cy / 2, size.cx, size.cy, 0, 0, size.cx, size.cy, key);
}

void CNWBitmapSurroundCtrl::DrawSpeakerIcon(CDC* dc, const SpeakerMark& speaker, std::uint32_t mask) {
    UINT id = 0;
    int mirror = 0;
    SpeakerIconFor(speaker.angle, (mask & speaker.bit) != 0, &id, &mirror);
    // The solo colour is painted first so that it shows through the transparent pixels of the
    // icon.
    if (mask == SurroundExclusiveMask(speaker.bit)) dc->FillSolidRect(&speaker.marker, kSoloGreen);
    const SIZE size = nwdraw::BitmapSize(id);
    const int cx = (speaker.marker.left + speaker.marker.right) / 2;
    const int cy = (speaker.marker.top + speaker.marker.bottom) / 2;
    if (mirror == 0) {
        DrawCentredBitmap(dc, id, cx, cy, kIconKey);
    } else if (size.cx > 0 && size.cy > 0) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap flipped;
        // The bitmap is made compatible with the target, because a fresh memory DC holds a
        // monochrome bitmap and would lose the colours.
        flipped.CreateCompatibleBitmap(dc, size.cx, size.cy);
        HGDIOBJ old = mem.SelectObject(flipped.GetSafeHandle());
        const bool h = mirror & 1, v = mirror & 2;
        // A negative extent that starts at the last pixel mirrors the image: a width of 24 is
        // drawn from 23 with -24. The transparent copy is a second step, made from the flipped
        // result.
        nwdraw::Stretch(&mem, id, h ? size.cx - 1 : 0, v ? size.cy - 1 : 0, h ? -size.cx : size.cx,
                        v ? -size.cy : size.cy, 0, 0, size.cx, size.cy);
        TransparentBltCompat(dc->GetSafeHdc(), cx - size.cx / 2, cy - size.cy / 2, size.cx, size.cy, mem.GetSafeHdc(), 0,
                             0, size.cx, size.cy, kIconKey);
        mem.SelectObject(old);
    }
    SIZE name = dc->GetTextExtent(speaker.name);
    // Relies on the centred baseline alignment set by DrawSpeakers; half the text height then
    // centres the name vertically on the point.
    dc->TextOut(speaker.outer.x, speaker.outer.y + name.cy / 2, speaker.name);
}

void CNWBitmapSurroundCtrl::DrawSpeakers(CDC* dc, std::uint32_t mask) {
    NWCTRLLOOK look = DefaultNWLook();
    if (CNWOwnedControl* part = FindPart(kSurroundMask)) part->GetLook(&look);
    const UINT oldAlign = dc->SetTextAlign(TA_BASELINE | TA_CENTER);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    HGDIOBJ oldFont = dc->SelectObject(NormalFont());
    const COLORREF oldColour = dc->SetTextColor(look.crText);
    // One sample text gives the offset for all levels, so they line up whatever their digits.
    const int halfText = dc->GetTextExtent(CString(u"-88.8")).cy / 2;
    for (std::size_t i = 0; i < m_speakers.size(); ++i) {
        const SpeakerMark& speaker = m_speakers[i];
        if (m_nSizeClass == 1 || m_nSizeClass == 2) {
            COLORREF fill = RGB(255, 255, 255);
            // Exclusion is tested before solo; a speaker that is neither excluded nor solo stays
            // white.
            if (mask & speaker.bit) fill = look.crTextDisabled;
            else if (mask == SurroundExclusiveMask(speaker.bit)) fill = kSoloGreen;
            CPen pen;
            pen.CreatePen(PS_SOLID, 1, m_nSizeClass == 1 ? DarkenColor(fill, 0.5) : look.crText);
            CBrush brush;
            brush.CreateSolidBrush(fill);
            HGDIOBJ op = dc->SelectObject(pen.GetSafeHandle());
            HGDIOBJ ob = dc->SelectObject(brush.GetSafeHandle());
            dc->Rectangle(&speaker.marker);
            dc->SelectObject(ob);
            dc->SelectObject(op);
        } else {
            DrawSpeakerIcon(dc, speaker, mask);
        }
        if (i < 10) dc->TextOut(speaker.inner.x, speaker.inner.y + halfText, m_labels[i]);
    }
    dc->SetTextColor(oldColour);
    dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
    dc->SetTextAlign(oldAlign);
}

void CNWBitmapSurroundCtrl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect)) return;
    const UINT background = (!IsInputEnabled() && m_nDisabled) ? m_nDisabled : m_nBackground;
    nwdraw::Blit(dc, background, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, 0, 0);
    // Comes before the mask is read, since a new format without an LFE channel can change the mask
    // here.
    RebuildSpeakers(FALSE);
    const double angle = PartValue(kSurroundAngle), focus = PartValue(kSurroundFocus);
    const double width = PartValue(kSurroundWidth);
    const std::uint32_t mask = GetMask();
    const POINT c = FieldCentre();
    HGDIOBJ oldPen = dc->SelectObject(g_surroundPens.dotted);
    // The smallest field with markers has no room for lines to each speaker and gets a cross of 5
    // by 5 pixels; LineTo leaves out its end point, hence the 3.
    if (m_nSizeClass == 1) {
        dc->MoveTo(c.x - 2, c.y);
        dc->LineTo(c.x + 3, c.y);
        dc->MoveTo(c.x, c.y - 2);
        dc->LineTo(c.x, c.y + 3);
    } else {
        for (const SpeakerMark& speaker : m_speakers) {
            dc->MoveTo(c.x, c.y);
            dc->LineTo(speaker.mark.x, speaker.mark.y);
        }
    }
    dc->SelectObject(oldPen);
    double sx = 0, sy = 0, e1x = 0, e1y = 0, e2x = 0, e2y = 0;
    BOOL shown = FALSE;
    ValuesToPoint(angle, focus, width, &sx, &sy, &e1x, &e1y, &e2x, &e2y, &shown, 0.0, 0.0);
    // With a visible width the centre gets its own bitmap and the two edges take the ordinary
    // source spot of the size class.
    UINT source = shown ? kSpotWide : (m_nSizeClass == 3 ? kSpotLarge : kSpotEdge);
    if (m_nSizeClass == 1) source = shown ? kSpotSmall : kSpotEdge;
    DrawCentredBitmap(dc, source, static_cast<int>(sx), static_cast<int>(sy), kSpotKey);
    if (shown) {
        const UINT edge = m_nSizeClass == 3 ? kSpotLarge : kSpotEdge;
        DrawCentredBitmap(dc, edge, static_cast<int>(e1x), static_cast<int>(e1y), kSpotKey);
        DrawCentredBitmap(dc, edge, static_cast<int>(e2x), static_cast<int>(e2y), kSpotKey);
    }
    DrawIndicator(dc);
    DrawFocusFrameIfFocused(dc);
    if (GetField(kNWStateOutline) != 0) DrawOutline(dc);
    // Speakers come last so that their icons and levels lie on top of the lines and spots.
    DrawSpeakers(dc, mask);
}
