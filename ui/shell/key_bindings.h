// CKeyBindings: computer keys and MIDI notes bound to commands, scripts, window layouts and
// control panels, once for the whole program and once for each of fourteen view types. The
// application object owns the one store; it loads from the settings registry, saves to it,
// exports and imports INI files (also the layout of earlier versions) and runs the target of
// a key press, of a MIDI note played with the MIDI shift key held, or of a posted target.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/accelerators.h"
#include "platform/ui/win_types.h"
#include "ui/shell/key_tables.h"

class IUserPrompt;

namespace shell {

// What the store needs of the program around it to run targets.
class IKeyBindingsHost {
public:
    virtual HWND MainWindow() = 0;
    // Whether the window reports the command enabled (its command-UI probe).
    virtual bool IsCommandEnabled(HWND window, UINT commandId) = 0;
    // Runs a script file for the active document; false when it did not start.
    virtual bool RunScript(const std::u16string& file) = 0;
    virtual bool HasActiveDocument() = 0;
    // Loads a layout file for the active document (or none); keepViews leaves open views.
    virtual bool LoadLayoutFile(const std::u16string& path, bool keepViews) = 0;
    // The configured script, layout and panel folders.
    virtual std::u16string ScriptFolder() = 0;
    virtual std::u16string LayoutFolder() = 0;
    virtual std::u16string PanelFolder() = 0;
    // The MIDI engine posts `message` to `window` with the note while the shift key is held.
    virtual void EnableMidiKeyBindings(HWND window, UINT message, int shiftKey) = 0;
    virtual void DisableMidiKeyBindings() = 0;
    // The note last heard on MIDI input since the previous call (which forgets it), -1 for none.
    virtual int TakeLastMidiInNote() = 0;
    // The default instrument's name of a controller number.
    virtual std::u16string ControllerName(int controller) = 0;
    // The accelerator entries in force: the active document's (the main window's without one),
    // the application's and the active view type's.
    virtual std::vector<ACCEL> StandardAccelerators() = 0;
    // Message boxes of the import; may be null (then nothing is asked and the answer is No).
    virtual IUserPrompt* Prompt() = 0;
    virtual void Beep() = 0;

protected:
    ~IKeyBindingsHost() = default;
};

// The message the MIDI engine posts with a bound note, and the one that runs a posted target.
inline constexpr UINT kMsgMidiKeyBinding = 0x8065;
inline constexpr UINT kMsgDeferredTarget = 0x807F;
// Messages of the import.
inline constexpr UINT kIdsBindingsFileInvalid = 17854;
inline constexpr UINT kIdsBindingsFileNewer = 17855;

class CKeyBindings {
public:
    enum EKeyType { KeyTypeKeys = 0, KeyTypeMidi = 1 };
    enum EShiftType { ShiftNote = 0, ShiftController = 1 };

    static constexpr int kMidiTargets = 128;
    static constexpr int kTargetCount = kMidiTargets + keys::kBindableKeyCount;
    using BINDSET = std::array<std::uint32_t, kTargetCount>;

    // Binding targets: low word a command index, or one of these kinds with a global atom of
    // the file's name in the high word.
    static constexpr std::uint32_t kUnbound = 0xFFFF;
    static constexpr WORD kKindScript = 0xFFFF, kKindLayout = 0xFFFE, kKindPanel = 0xFFFD;
    static constexpr std::uint32_t MakeFileTarget(WORD kind, ATOM atom) { return (std::uint32_t{atom} << 16) | kind; }
    static constexpr int kFileVersion = 201;

    // RunTarget results.
    static constexpr int kNotBound = 0, kNotRun = 1, kRan = 2;

    // Loads at once; the host must outlive the store.
    explicit CKeyBindings(IKeyBindingsHost& host);
    ~CKeyBindings();
    CKeyBindings(const CKeyBindings&) = delete;
    CKeyBindings& operator=(const CKeyBindings&) = delete;

    // Every set unbound, then the registry read; Reload reads over the current sets.
    void Load();
    void Reload();
    void Save();

    BOOL SelectContext(UINT contextId);
    // Refused while suspended or for an unknown id; frame null means no window.
    BOOL SetActiveContext(UINT contextId, HWND frame);
    UINT CurrentContext() const { return m_currentContext; }

    BOOL HandleKeyDown(const MSG& msg);
    BOOL RunMidiBinding(int note);
    BOOL RunDeferredTarget(std::uint32_t target);
    int RunTarget(std::uint32_t target);
    void ArmMidiBindings(HWND window, bool activate);

    // TRUE with the command when the key is bound to a command, in the current or the global set.
    BOOL GetBoundTarget(const keys::BindableKey& key, UINT* commandId);
    BOOL GetGlobalBoundTarget(const keys::BindableKey& key, UINT* commandId);
    // From *position on, the next key of the current set bound to the command: its entry and
    // the position after it.
    BOOL FindNextKeyForCommand(UINT commandId, keys::BindableKey* key, int* position);

    bool ExportIni(const std::filesystem::path& file);
    // False when nothing was imported (refused or declined).
    bool ImportIni(const std::filesystem::path& file);
    void ImportLegacyIni(const std::filesystem::path& file);

    // The set of a context (null for an unknown id), and the current one.
    BINDSET* SetOf(UINT contextId);
    BINDSET& CurrentSet() { return *SetOf(m_currentContext); }

    // The table position of a key message with the current modifier state, -1 when none.
    static int KeyPositionOfMessage(const MSG& msg);
    // The same with the given Ctrl, Shift and Alt flags (keys::kCtrl, kShift, kAlt) instead.
    static int KeyPositionOfMessage(const MSG& msg, BYTE modifiers);
    // The text a target is stored as: a command's index, a file's name with its extension.
    static std::u16string FileTargetText(std::uint32_t target);

    bool IsSuspended() const { return m_suspended; }
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    bool IsBusy() const { return m_busy; }
    int ListType() const { return m_listType; }
    void SetListType(int type) { m_listType = type; }
    bool ShiftIsController() const { return m_shiftIsController; }
    void SetShiftIsController(bool controller) { m_shiftIsController = controller; }
    int ShiftKey() const { return m_shiftKey; }
    void SetShiftKey(int key) { m_shiftKey = key; }
    bool RemoteControl() const { return m_remoteControl; }
    void SetRemoteControl(bool on) { m_remoteControl = on; }
    // The window of the current context (a view frame), none for the global context.
    HWND ContextWindow() const { return m_contextWindow; }
    IKeyBindingsHost& Host() { return m_host; }

private:
    void ReadRegistry();
    void ReadLegacyRegistry();
    void ResetSets();

    IKeyBindingsHost& m_host;
    bool m_busy = false;
    bool m_suspended = false;
    int m_listType = KeyTypeKeys;
    bool m_shiftIsController = false;
    int m_shiftKey = 0;
    bool m_remoteControl = true;
    std::array<BINDSET, keys::kContextCount> m_sets{};
    UINT m_currentContext = 0;
    HWND m_contextWindow = nullptr;
};

// Posts a target to the main window, which runs it in the global context (kMsgDeferredTarget).
void PostDeferredCommand(HWND mainWindow, std::uint32_t target);

}  // namespace shell
