// The script language's file functions that the application shell answers: "FileMerge" loads a
// file into the program's internal clipboard (the user chooses it when no path is given) and
// "FileExtract" answers whether a project document is active. The script library's built-in
// table calls them. User-interface thread only.
#pragma once

#include <functional>
#include <string>

class IScriptBuiltIns;

namespace shell {

struct FileScriptServices {
    // Loads the file at the path (null: one the user chooses) into the internal clipboard; the
    // loader's result.
    std::function<long(const std::u16string* path)> loadFileIntoClipboard;
    // Whether a project document is active.
    std::function<bool()> hasActiveProject;
};

// Adds "FileMerge" and "FileExtract" to the table; each takes at most one argument.
void RegisterFileScriptFunctions(IScriptBuiltIns& table, FileScriptServices services);

}  // namespace shell
