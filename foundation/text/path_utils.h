// Composing, splitting, checking and repairing file paths and names, making
// folders and numbered backup copies. Paths are native POSIX paths: '/' is
// the only separator and "/" is the root; there are no drive letters.
// No state: any thread, except CreateFolderPath with a confirmation (it asks
// through the confirmation handler, normally on the user-interface thread).
#pragma once

#include <functional>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

namespace foundation {

// The longest path, in characters with its terminator, that the helpers take.
inline constexpr int kMaxPath = 260;
// The attribute bit RelativePathTo reads to tell a folder from a file.
inline constexpr DWORD kAttributeDirectory = 0x10;

// Measures `length` characters of `text` in pixels into *width; false when the
// text cannot be measured. Stands for the device context of the drawing code.
using TextWidthFn = std::function<bool(const WCHAR* text, int length, int* width)>;

// Asked once before CreateFolderPath makes the first missing folder of a path
// with a confirmation text; true means yes. With no handler installed the
// answer is no. Returns the handler it replaces.
using FolderConfirmHandler = std::function<bool(const CString& text)>;
FolderConfirmHandler SetFolderConfirmHandler(FolderConfirmHandler handler);

// The folder part of `modulePath` (from the last '/' on cut, a root '/' kept),
// or with `name` the path with `name` in place of the file-name part.
// FALSE when the result does not fit `size` characters with its terminator.
BOOL ModuleFolderPathFrom(const WCHAR* modulePath, WCHAR* buffer, int size, const WCHAR* name);

}  // namespace foundation

// --- Buffer-based ---------------------------------------------------------

// The folder of a module's file, or with `name` that name in the module's
// folder (see ModuleFolderPathFrom). `module` is any address inside a loaded
// library; null stands for the program's executable.
BOOL GetModuleFolderPath(const void* module, WCHAR* buffer, int size, const WCHAR* name);

// folder + '/' (unless it ends with one) + name + ('.' unless the extension
// starts with one) + extension (when given and not empty). FALSE when the
// result with its terminator does not fit `size` characters.
BOOL BuildFilePath(WCHAR* buffer, int size, const WCHAR* folder, const WCHAR* name,
                   const WCHAR* extension);

// Creates every missing folder of `path`. With messageId != -1 the text of
// that number, formatted with the first missing folder, is put to the
// confirmation handler first; anything but yes gives E_ABORT. S_OK when the
// folder exists at the end, E_FAIL when a folder could not be made.
HRESULT CreateFolderPath(const WCHAR* path, int messageId);

// Fits `path` (a buffer of kMaxPath characters) into `width` pixels by
// replacing folders before the file name with "...", then by cutting its end.
// FALSE when the text cannot be measured, or when a path without any '/'
// does not fit.
BOOL CompactPathToWidth(const foundation::TextWidthFn& measure, WCHAR* path, int width);

// --- CString-based (changed in place unless a result is returned) ---------

// 0 for an empty path or one ending with '/'. Moves an extension of the last
// component (with its dot) to *oldExtension, then appends newExtension
// (preceded by '.' unless it starts with one) when given.
int PathSplitExtension(CString& path, const WCHAR* newExtension, CString* oldExtension);
// Appends '/' unless the path ends with one; "" becomes "/".
void PathAddTrailingBackslash(CString& path);
CString GetExtensionNoDot(const CString& path);
CString GetExtensionWithDot(const CString& path);
// The part after the last '/' (the whole path without one).
CString PathGetFileName(const CString& path);
// The part before the last '/' ("/x" gives "/"; "" without a '/').
CString PathGetFolder(const CString& path);
// The part up to and including the last '/' ("" without a '/').
CString PathGetFolderWithSlash(const CString& path);
int PathReplaceFileName(CString& path, const WCHAR* newName);
CString PathGetTitle(const CString& path);
// Control characters, '"', '<', '>', '|', '/', '\\', ':', '*' and '?' become
// '_'; with strict, every character but ASCII letters, digits and "-_.".
void MakeValidFileName(CString& path, BOOL strict);
// 1 when path is a folder holding nothing but folders (unreadable counts as
// empty), else 0.
int IsFolderWithoutFiles(const WCHAR* path);
// Trims white space and replaces '=', ';' and '"' by '-', ',' and '\'' so that
// the name can stand as a key or value of a settings file.
void TrimName(CString& name);
// Copies the file to <stem>.<NNN>, one above the highest number already used
// by <stem>.<digits> in its folder. Never overwrites: FALSE when the copy
// cannot be created anew or the file is missing.
BOOL MakeNumberedBackup(const WCHAR* filePath);

// --- Path function wrappers -----------------------------------------------
// Each returns 0 for a null argument. Those taking a single path in place
// refuse (0, unchanged) a path of kMaxPath or more characters, and every
// result must fit kMaxPath characters with its terminator.

int AddBackslash(CString* path);
// Adds the extension only when the path has none.
int AddExtension(CString* path, const WCHAR* extension);
// Joins `more` (leading '/' ignored) to the path and canonicalises.
int AppendPath(CString* path, const WCHAR* more);
// The root "/" for any drive number 0..25; 0 for another number.
int BuildRoot(CString* out, int drive);
// Removes "." and ".." steps; ".." never climbs above the root.
int CanonicalizePath(CString* out, const WCHAR* source);
// folder joined with file (an absolute file stands alone), canonicalised.
int CombinePath(CString* out, const WCHAR* folder, const WCHAR* file);
int CompactPath(const foundation::TextWidthFn& measure, CString* path, int width);
// Fits source into `chars` characters including the terminator with "...".
int CompactPathEx(CString* out, const WCHAR* source, unsigned chars, DWORD flags);
// Length of the common leading folders of both paths, written to *out.
int CommonPrefix(const WCHAR* first, const WCHAR* second, CString* out);
// A path written all in capitals is turned into lower case (1); else 0.
int MakePretty(CString* path);
int QuoteSpaces(CString* path);
// The relative path from `from` (a folder when its attributes say so, else a
// file whose folder counts) to `to`, starting with "." or "..".
int RelativePathTo(CString* out, const WCHAR* from, DWORD fromAttributes, const WCHAR* to,
                   DWORD toAttributes);
int RemoveBackslash(CString* path);
int RemoveBlanks(CString* path);
int RemoveExtension(CString* path);
// Removes the last component; 1 when something was removed.
int RemoveFileSpec(CString* path);
int RenameExtension(CString* path, const WCHAR* extension);
// The full path of source: relative to the working folder, or a bare name
// found there or along PATH.
int SearchAndQualify(const WCHAR* source, CString* out);
int StripPath(CString* path);
// "/" for an absolute path (1); a relative one becomes "" (0).
int StripToRoot(CString* path);
int UnquoteSpaces(CString* path);
