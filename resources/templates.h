// Dialog templates, menus, accelerator tables and toolbar records of the
// resource module, addressed by number. Each has a small text form (see the
// files under resources/dialogs, menus, accelerators and toolbars); parsing
// is pure and reports malformed lines, keeping the rest. The embedded module
// is parsed on first use and read-only afterwards (any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resources {

struct TemplateProblem {
    int line;             // 1-based line of the source text
    std::string message;  // what is wrong with it
};

// One child window of a dialog. Coordinates are dialog units.
struct DialogItem {
    int id = 0;
    std::u16string className;
    std::u16string text;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string caption;
    int pointSize = 8;
    std::u16string faceName;
    std::vector<DialogItem> items;  // creation and tab order
};

// Text form, one statement a line ('#' starts a comment line):
//   DIALOG x y cx cy          STYLE n        EXSTYLE n
//   CAPTION "text"            FONT points "face"
//   CONTROL id "class" "text" style x y cx cy [exstyle]
// Numbers are decimal or 0x-hex, "a|b" ORs them; "" inside a quoted text is a
// quotation mark and \t \n \\ are escapes. Returns nullopt without a DIALOG line.
std::optional<DialogTemplate> parseDialog(std::string_view text, std::vector<TemplateProblem>* problems = nullptr);

// Menu item flags, as the menu calls take them.
inline constexpr std::uint32_t kMenuGrayed = 0x0001, kMenuDisabled = 0x0002, kMenuChecked = 0x0008,
    kMenuPopup = 0x0010, kMenuBarBreak = 0x0020, kMenuBreak = 0x0040, kMenuOwnerDraw = 0x0100,
    kMenuSeparator = 0x0800, kMenuHelp = 0x4000;

struct MenuNode {
    std::u16string text;
    std::uint32_t id = 0;     // command; 0 for popups and separators
    std::uint32_t flags = 0;  // kMenu* bits
    std::vector<MenuNode> children;  // popups only
};

// Text form: POPUP "text" [flags] ... END, MENUITEM id "text" [flags],
// SEPARATOR; flags are GRAYED DISABLED CHECKED MENUBREAK MENUBARBREAK HELP
// OWNERDRAW. The top level is the menu bar (or the popups of a context menu).
std::optional<std::vector<MenuNode>> parseMenu(std::string_view text, std::vector<TemplateProblem>* problems = nullptr);

// Accelerator flags and the 6-byte record (flags, pad, key, command).
inline constexpr std::uint8_t kAccelVirtKey = 0x01, kAccelNoInvert = 0x02, kAccelShift = 0x04,
    kAccelControl = 0x08, kAccelAlt = 0x10;
struct AccelEntry {
    std::uint8_t fVirt = 0;
    std::uint16_t key = 0;
    std::uint16_t cmd = 0;
};

// Text form, one entry a line: key command [VIRTKEY] [SHIFT] [CONTROL] [ALT]
// [NOINVERT]. The key is a quoted character ("a"), ^X for a control
// character, a number, or a virtual-key name (VK_F5, VK_DELETE, ...; a name
// implies VIRTKEY). A letter with VIRTKEY stands for its upper-case key.
std::optional<std::vector<AccelEntry>> parseAccelerators(std::string_view text,
                                                          std::vector<TemplateProblem>* problems = nullptr);

// Toolbar record (resource type 241): u16 version, u16 button width, u16
// button height, u16 count, then count u16 command ids (0: a separator),
// little-endian.
inline constexpr std::uint32_t kToolbarResourceType = 241;
struct ToolbarRecord {
    std::uint16_t version = 1;
    std::uint16_t width = 16;
    std::uint16_t height = 15;
    std::vector<std::uint16_t> ids;
};
// Text form: VERSION n, SIZE width height, BUTTON id, SEPARATOR.
std::optional<ToolbarRecord> parseToolbar(std::string_view text, std::vector<TemplateProblem>* problems = nullptr);
std::vector<std::uint8_t> toolbarBytes(const ToolbarRecord& record);
// nullopt when the bytes are shorter than the header or the ids it counts.
std::optional<ToolbarRecord> readToolbarBytes(const std::uint8_t* data, std::size_t size);

// The embedded module. Each lookup parses on first use and keeps the result.
enum class TemplateKind { Dialog, Menu, Accelerators, Toolbar };
struct EmbeddedTemplate {
    int kind;  // TemplateKind
    std::uint32_t id;
    const char* text;
    std::size_t size;
};
// Text of a template, empty when the module has none of that kind and number.
std::string_view embeddedTemplateText(TemplateKind kind, std::uint32_t id);
const DialogTemplate* findDialog(std::uint32_t id);
const std::vector<MenuNode>* findMenu(std::uint32_t id);
const std::vector<AccelEntry>* findAccelerators(std::uint32_t id);
const ToolbarRecord* findToolbar(std::uint32_t id);

}  // namespace resources
