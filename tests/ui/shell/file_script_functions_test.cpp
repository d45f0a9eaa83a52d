// The script language's file functions: "FileMerge" hands its path (or none, for the user's
// choice) to the clipboard loader and answers its result; "FileExtract" answers 1 with an active
// project and the empty value without one; two or more arguments are the wrong count for both.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/script_builtins.h"
#include "ui/shell/file_script_functions.h"

namespace {

// A script engine reduced to its function table: registration fills the map, and Call runs an
// entry as a script would.
class TableOfBuiltIns final : public IScriptBuiltIns {
public:
    // A repeated name would replace the earlier entry, so the table's size counts distinct names.
    void RegisterBuiltIn(const std::u16string& name, ScriptBuiltIn function) override { functions[name] = function; }
    ScriptCallStatus Call(const std::u16string& name, const std::vector<ScriptValue>& arguments, ScriptValue* result) {
        // at() throws for a name that was not registered, where operator[] would add an empty
        // function and call that.
        return functions.at(name)(arguments, result);
    }
    std::map<std::u16string, ScriptBuiltIn> functions;
};

TEST(FileScriptFunctions, MergeAndExtractTakeAtMostOneArgument) {
    TableOfBuiltIns table;
    std::vector<std::optional<std::u16string>> loads;
    bool active = false;
    shell::RegisterFileScriptFunctions(
        table, {[&](const std::u16string* path) {
                    // Copies the path, since the pointer is only known to be good during the call.
                    // A null pointer, meaning no path was given, is logged as nullopt.
                    loads.push_back(path ? std::optional<std::u16string>(*path) : std::nullopt);
                    // Differs from the 1 that FileExtract answers, so a result of 21 must have
                    // come from the loader.
                    return 21L;
                },
                [&] { return active; }});
    ASSERT_EQ(table.functions.size(), 2u);

    const ScriptValue song = ScriptValue::Text(u"/music/song.mid");
    struct Case {
        const char16_t* function;
        std::vector<ScriptValue> arguments;
        bool active;
        ScriptCallStatus status;
        ScriptValue::Kind kind;
        long number;
        std::size_t loads;
    };
    // The FileMerge rows run without an active project, so merging does not depend on one. A wrong
    // count is turned away before the loader is called, hence its 0 loads.
    const Case cases[] = {
        {u"FileMerge", {}, false, ScriptCallStatus::Ok, ScriptValue::Kind::Number, 21, 1},
        {u"FileMerge", {song}, false, ScriptCallStatus::Ok, ScriptValue::Kind::Number, 21, 1},
        {u"FileMerge", {song, song}, false, ScriptCallStatus::WrongArgumentCount, ScriptValue::Kind::Empty, 0, 0},
        {u"FileExtract", {}, true, ScriptCallStatus::Ok, ScriptValue::Kind::Number, 1, 0},
        {u"FileExtract", {song}, true, ScriptCallStatus::Ok, ScriptValue::Kind::Number, 1, 0},
        {u"FileExtract", {}, false, ScriptCallStatus::Ok, ScriptValue::Kind::Empty, 0, 0},
        {u"FileExtract", {song, song}, true, ScriptCallStatus::WrongArgumentCount, ScriptValue::Kind::Empty, 0, 0},
    };
    for (const Case& c : cases) {
        // Character 4 is the first after "File", which is enough to tell the two names apart and
        // spares converting UTF-16 for the message.
        SCOPED_TRACE(testing::Message() << (c.function[4] == u'M' ? "FileMerge" : "FileExtract") << " with "
                                        << c.arguments.size() << " arguments, active " << c.active);
        loads.clear();
        // The callback holds active by reference, so the functions registered once above see each
        // row's value.
        active = c.active;
        ScriptValue result;
        EXPECT_EQ(table.Call(c.function, c.arguments, &result), c.status);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.number, c.number);
        ASSERT_EQ(loads.size(), c.loads);
        if (c.loads == 1) {
            const std::optional<std::u16string> expected =
                c.arguments.empty() ? std::nullopt : std::optional<std::u16string>(u"/music/song.mid");
            EXPECT_EQ(loads[0], expected) << "no argument: the user chooses the file";
        }
    }
}

}  // namespace
