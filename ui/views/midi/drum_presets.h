// CDrumMapPresets: the list of drum map preset files ("*.map") in the user's drum-map folder,
// which the drum map manager, the track output-port dialog and the output-port selector offer.
// Each preset is listed under a display name made from its file name (first character upper-
// cased, cut at the first dot after it) and sorted by that name; the file's own name is kept
// beside it, so that a path always names the file that was found, whatever its case and however
// many dots it has. The folder is asked for again whenever a path is built.
// Also the preset file operations of the manager: a name made a valid file name, writing through
// a temporary file renamed over the old one, reading with the map put back when the file is
// damaged, deleting inside the folder only. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

struct IUnknown;
struct IDrumMap;
class CSeqPerProjectHost;

class CDrumMapPresets {
public:
    // The folder source answers the drum-map folder (the user setting by default).
    CDrumMapPresets();
    explicit CDrumMapPresets(std::function<CString()> folder);
    virtual ~CDrumMapPresets();

    // Rebuilds the list from the folder: plain files whose extension is the preset extension
    // (in any case); folders and dot files are skipped. Returns TRUE.
    BOOL Scan();
    int GetCount() const { return static_cast<int>(m_presets.size()); }
    // The display name of preset i; FALSE (out unchanged) when i is not below the count.
    BOOL GetName(int index, CString& out) const;
    // The full path of preset i, built from the file name that was found.
    BOOL GetPath(int index, CString& out) const;
    // The index of the first preset with this display name, -1 when none.
    int FindName(const CString& name) const;

    CString GetFolder() const;
    // The folder + "/" + name + extension.
    CString MakePath(const CString& name) const;

    // The display name a file name is listed under.
    static CString DisplayName(const CString& fileName);
    // The preset extension (".map").
    static CString Extension();

private:
    struct Preset {
        CString name;
        CString fileName;
    };
    std::function<CString()> m_folder;
    std::vector<Preset> m_presets;
};

// The program's one preset list.
CDrumMapPresets& GetDrumMapPresets();

namespace drum_presets {

// What a save finds at the path it would write.
enum class TargetState { kMissing, kExists, kReadOnly };
TargetState GetTargetState(const CString& path);

// The edit text made a file name: characters that cannot stand in a file name become "_".
CString MakePresetFileName(const CString& text);

// Writes the map and the project's destinations through the host into a temporary file beside
// the path, renamed over it only when everything was written: a failure leaves an existing
// preset as it was and no cut file behind. The host's result, or E_FAIL for a file error.
HRESULT WritePresetFile(const CString& path, CSeqPerProjectHost* host, IUnknown* router);

// Reads a preset into the map. The caller has pushed the map's undo state; when the file cannot
// be opened nothing changes (E_ACCESSDENIED), and when it is damaged the map is restored from
// that undo state and the failure answered.
HRESULT ReadPresetFile(const CString& path, CSeqPerProjectHost* host, IUnknown* router,
                       IDrumMap* map);

// Deletes the preset the edit text names: the file a listed name was found as, else the text
// made a valid file name, so that the path stays inside the folder. E_ACCESSDENIED for a read-only file, S_FALSE for a missing one, E_FAIL
// when deleting fails; `path` gets the path used.
HRESULT DeletePresetFile(const CDrumMapPresets& presets, const CString& text, CString* path);

}  // namespace drum_presets
