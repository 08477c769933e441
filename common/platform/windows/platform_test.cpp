// SPDX-License-Identifier: GPL-3.0-or-later
// What the platform layer does on Windows (run under Wine in the cross build).
#include "platform/dir_search.h"
#include "platform/file.h"
#include "platform/keys.h"
#include "platform/output_commit.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/windows/internal.h"
#include "platform/windows/wide.h"
#include "whole_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using Names = std::vector<std::string>;

// A fresh folder in the temporary folder, removed with what it holds.
struct TempDir {
    // Holds no trailing separator; operator/ puts the backslash in when a name is joined to it.
    std::string path;
    TempDir() {
        wchar_t base[MAX_PATH + 1];
        DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
        // GetTempPathW's text ends with a backslash, so the folder name follows directly. Process
        // id and tick count keep apart the folders of two runs, such as the child process started
        // below.
        path = zx::windows::toUtf8(std::wstring_view(base, n)) + "zxtest" +
               std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64());
        // An EXPECT, as gtest's ASSERT macros return from the function and so cannot stand in a
        // constructor. CreateDirectoryW also fails when the folder exists already, so a name used
        // twice is told here.
        EXPECT_TRUE(::CreateDirectoryW(zx::windows::toWide(path).c_str(), nullptr));
    }
    ~TempDir() { removeTree(path); }
    // Works depth first: RemoveDirectoryW takes only an empty folder, so the contents go before
    // the folder itself. Failures are not reported.
    static void removeTree(const std::string& dir) {
        WIN32_FIND_DATAW entry;
        HANDLE found = ::FindFirstFileW(zx::windows::systemPath(dir + "\\*").c_str(), &entry);
        if (found != INVALID_HANDLE_VALUE) {
            do {
                std::string name = zx::windows::toUtf8(entry.cFileName);
                std::string path = dir + "\\" + name;
                // The search lists the folder itself and its parent too; following them would
                // recurse without end or delete outside the test's folder.
                if (name == "." || name == "..")
                    continue;
                ::SetFileAttributesW(zx::windows::systemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
                // The entry still holds the attributes found by the search, so the folder bit can
                // be read after the reset above. That reset is needed because DeleteFileW refuses
                // a read-only file, and tests leave some behind.
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(path);
                else
                    ::DeleteFileW(zx::windows::systemPath(path).c_str());
            } while (::FindNextFileW(found, &entry));
            ::FindClose(found);
        }
        ::RemoveDirectoryW(zx::windows::systemPath(dir).c_str());
    }
    std::string operator/(const std::string& name) const { return path + "\\" + name; }
};

// The prefix keeps its last separator, so the output calls can join folder and leaf as they are:
// "C:\T\a.tap" gives "C:\T\" and "a.tap".
zx::OutputPlace placeOf(const std::string& path) {
    const zx::PathParts parts = zx::splitPath(path);
    return zx::OutputPlace{parts.prefix, parts.namePart};
}

// Through the layer itself, as a whole output: a hidden file beside the name,
// moved over it when complete.
void writeFile(const std::string& path, const std::string& bytes) {
    // A failing ASSERT below leaves only this helper; the calling test goes on.
    zx::File f;
    zx::OutputFile made;
    ASSERT_TRUE(zx::createOutputFile(f, placeOf(path), false, made)) << path;
    ASSERT_EQ(zx::writeBytes(f, bytes.data(), bytes.size()), long(bytes.size()));
    ASSERT_TRUE(zx::closeOutputFile(f, made));
    // Looked at as late as possible: nameOutputFile compares this stamp with the name's current
    // one and answers NameTaken when they differ.
    zx::OutputNameState state;
    ASSERT_TRUE(zx::inspectOutputName(path, state));
    const bool existed = state.kind != zx::EntryKind::Missing;
    // A null stamp asks for a move that never replaces, a stamp for one that does. So one helper
    // both creates files and overwrites them.
    ASSERT_EQ(zx::nameOutputFile(made, placeOf(path), existed ? &state.stamp : nullptr),
              zx::Outcome::Done)
        << path;
    // After Done the output holds no registry entry any more, so this returns true without
    // deleting anything.
    ASSERT_TRUE(zx::releaseOutputFile(made));
}

std::string readFile(const std::string& path) {
    zx::File f;
    // A marker text instead of an assertion, since ASSERT cannot be used in a function that
    // returns a value; the caller's comparison then fails and shows it.
    if (!zx::openExisting(f, path, zx::OpenMode::Read))
        return "(cannot open)";
    std::string bytes(std::size_t(zx::fileLength(f)), '\0');
    EXPECT_EQ(zx::readBytes(f, bytes.data(), bytes.size()), long(bytes.size()));
    return bytes;
}

void setAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(zx::windows::toWide(path).c_str(), attributes));
}

// The last separator of any of the three kinds ends the prefix and belongs to it: "a\b/c:d" splits
// after the colon, and "a/b\" leaves an empty name.
TEST(SplitPath, PrefixEndsAtTheLastBackslashSlashOrColon) {
    struct Case {
        const char *argument, *prefix, *name;
    } cases[] = {
        {"JET?.TAP", "", "JET?.TAP"},
        {"C:*.TAP", "C:", "*.TAP"},
        {"tapes\\*.tap", "tapes\\", "*.tap"},
        {"tapes/*.tap", "tapes/", "*.tap"},
        {"C:\\GAMES\\JET?.TAP", "C:\\GAMES\\", "JET?.TAP"},
        {"a\\b/c:d", "a\\b/c:", "d"},
        {"a/b\\", "a/b\\", ""},
    };
    for (const auto& c : cases) {
        zx::PathParts p = zx::splitPath(c.argument);
        EXPECT_EQ(p.prefix, c.prefix) << c.argument;
        EXPECT_EQ(p.namePart, c.name) << c.argument;
    }
}

TEST(FindMatchingFiles, WildcardsPassOverHiddenAndSystemFilesButNotDotNames) {
    TempDir dir;
    const std::string unicode = "\xC3\xBC\xE2\x82\xAC.tap"; // "ü€.tap"
    for (const std::string& name :
         Names{"b.tap", "A.TAP", ".dot.tap", "hidden.tap", "system.tap", "README", unicode})
        writeFile(dir / name, name);
    // Attributes are set only after the writing, because nameOutputFile gives each finished file
    // the normal ones.
    setAttributes(dir / "hidden.tap", FILE_ATTRIBUTE_HIDDEN);
    setAttributes(dir / "system.tap", FILE_ATTRIBUTE_SYSTEM);
    setAttributes(dir / "b.tap", FILE_ATTRIBUTE_READONLY); // read-only files are found
    ASSERT_TRUE(::CreateDirectoryW(zx::windows::toWide(dir / "d.tap").c_str(), nullptr));

    // The expected lists stand in byte order: '.' before capitals, capitals before small letters,
    // the UTF-8 name last. "*.*" also finds README, which has no dot, and "?.tap" passes over the
    // name with two characters before its dot.
    struct Case {
        std::string argument;
        Names found;
    } cases[] = {
        {dir / "*.tap", {".dot.tap", "A.TAP", "b.tap", unicode}},
        {dir.path + "/*.TAP", {".dot.tap", "A.TAP", "b.tap", unicode}},
        {dir / "*.*", {".dot.tap", "A.TAP", "README", "b.tap", unicode}},
        {dir / "?.tap", {"A.TAP", "b.tap"}},
        // An exact name is found in any letter case, under the name it has;
        // a hidden or system file and a folder never.
        {dir / "B.TAP", {"b.tap"}},
        {dir / "HIDDEN.TAP", {}},
        {dir / "system.tap", {}},
        {dir / ".dot.tap", {".dot.tap"}},
        {dir / unicode, {unicode}},
        {dir / "d.tap", {}},
        {dir / "nothing", {}},
        {dir / "nodir\\*.tap", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zx::findMatchingFiles(c.argument), c.found) << c.argument;

    // A drive prefix names the current folder of that drive.
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryW(zx::windows::toWide(dir.path).c_str()));
    // The first two characters of the path are its drive, such as "C:", so the argument has a
    // drive but no folder. The current folder is set back before the check, as Windows does not
    // remove a folder that is some process's current one.
    Names found = zx::findMatchingFiles(dir.path.substr(0, 2) + "*.tap");
    ::SetCurrentDirectoryW(saved);
    EXPECT_EQ(found, (Names{".dot.tap", "A.TAP", "b.tap", unicode}));
}

TEST(File, BytesAreNeverTranslated) {
    TempDir dir;
    // The literal is split after \x1A because a following 'd' would be read as another hex digit.
    // The length is given because the zero byte would otherwise end the string.
    const std::string bytes("a\r\nb\nc\x1A"
                            "d\0e\r",
                            10);
    writeFile(dir / "data", bytes);
    EXPECT_EQ(readFile(dir / "data"), bytes);
    zx::File f;
    ASSERT_TRUE(zx::openExisting(f, dir / "data", zx::OpenMode::ReadWrite));
    EXPECT_EQ(zx::fileLength(f), 10);
    // Byte 1, the CR, becomes LF, and the cut to 4 leaves "a\n\nb". A text-mode write would have
    // put in a CR and moved the rest.
    zx::seekTo(f, 1);
    EXPECT_EQ(zx::writeBytes(f, "\n", 1), 1);
    EXPECT_TRUE(zx::truncateFile(f, 4));
    EXPECT_EQ(zx::fileLength(f), 4);
    EXPECT_EQ(zx::closeFile(f), 0);
    EXPECT_EQ(readFile(dir / "data"), std::string("a\n\nb"));
}

// Gives INVALID_FILE_ATTRIBUTES for a name that is not there, which the tests below use to see
// that a temporary file is gone.
DWORD attributesOf(const std::string& path) {
    return ::GetFileAttributesW(zx::windows::systemPath(path).c_str());
}

TEST(File, OneFileUnderTwoSpellingsIsOneFile) {
    TempDir dir;
    writeFile(dir / "Input.TAP", "input");
    writeFile(dir / "other.tap", "other");
    zx::File input, other;
    ASSERT_TRUE(zx::openExisting(input, dir / "Input.TAP", zx::OpenMode::Read));
    ASSERT_TRUE(zx::openExisting(other, dir.path + "/OTHER.TAP", zx::OpenMode::Read));
    zx::FileIdentity in, out, seen;
    ASSERT_TRUE(zx::identityOf(input, in));
    ASSERT_TRUE(zx::identityOf(other, out));
    EXPECT_FALSE(in == out);
    zx::RunInputs inputs;
    inputs.add(in);
    inputs.seal();
    // The spellings differ in letter case, in the kind of slash and by a "." folder. Comparing
    // names as text would miss them; volume and file index do not.
    for (const std::string& spelling :
         Names{dir / "input.tap", dir.path + "/INPUT.TAP", dir / ".\\Input.TAP"}) {
        ASSERT_TRUE(zx::identityOfPath(spelling, seen)) << spelling;
        EXPECT_TRUE(seen == in) << spelling;
        zx::WholeOutput output; // an input is never replaced
        EXPECT_FALSE(zx::startReplacingOutput(output, spelling, inputs)) << spelling;
        zx::File again;
        ASSERT_TRUE(zx::openExisting(again, spelling, zx::OpenMode::Read));
        ASSERT_TRUE(zx::identityOf(again, seen));
        EXPECT_TRUE(seen == in) << spelling;
    }
    ASSERT_TRUE(zx::identityOfPath(dir / "other.tap", seen));
    EXPECT_FALSE(seen == in);
    EXPECT_FALSE(zx::identityOfPath(dir / "missing", seen));
    EXPECT_EQ(readFile(dir / "Input.TAP"), "input");
}

// The temporary file is hidden beside its name while it is written; a
// create-new move never replaces, one that replaces ends with the normal
// attributes whatever the replaced file had.
TEST(File, WholeOutputsCreateNewOrReplaceEndingNormal) {
    TempDir dir;
    writeFile(dir / "Old.000", "old");
    EXPECT_EQ(attributesOf(dir / "Old.000") & FILE_ATTRIBUTE_HIDDEN, 0u);
    zx::File f;
    zx::OutputFile made;
    ASSERT_TRUE(zx::createOutputFile(f, placeOf(dir / "OLD.000"), false, made));
    // Copied now, because made.hidden is cleared once the file is moved or deleted, and the name
    // is needed afterwards to look for it.
    const std::string hidden = dir / made.hidden;
    EXPECT_EQ(hidden.rfind(dir / ".OLD.000.", 0), 0u) << hidden;
    EXPECT_NE(attributesOf(hidden) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(zx::findMatchingFiles(dir / "*"), Names{"Old.000"});
    EXPECT_EQ(zx::writeBytes(f, "new", 3), 3);
    EXPECT_TRUE(zx::closeOutputFile(f, made));
    // The name exists in another letter case, so the move without replacing fails. The entry stays
    // registered and the file is hidden again, which lets discardOutputFile find and delete it.
    EXPECT_EQ(zx::nameOutputFile(made, placeOf(dir / "OLD.000"), nullptr), zx::Outcome::NameTaken);
    EXPECT_EQ(readFile(dir / "Old.000"), "old");
    EXPECT_TRUE(zx::discardOutputFile(f, made));
    EXPECT_EQ(attributesOf(hidden), INVALID_FILE_ATTRIBUTES);

    // Read-only is not among these: inspectOutputName would report such a file as not writable.
    for (DWORD old :
         {DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE), DWORD(FILE_ATTRIBUTE_HIDDEN)}) {
        setAttributes(dir / "Old.000", old);
        zx::OutputNameState state;
        // The stamp holds the change time, which setting attributes moves on, so it has to be
        // taken after setAttributes or the naming would end in NameTaken.
        ASSERT_TRUE(zx::inspectOutputName(dir / "old.000", state));
        EXPECT_EQ(state.kind, zx::EntryKind::RegularFile);
        EXPECT_TRUE(state.writable);
        ASSERT_TRUE(zx::createOutputFile(f, placeOf(dir / "old.000"), true, made));
        bool attributesKept = false;
        EXPECT_TRUE(zx::keepMetadata(f, dir / "old.000", state.permissions, attributesKept));
        EXPECT_EQ(zx::writeBytes(f, "new", 3), 3);
        EXPECT_TRUE(zx::closeOutputFile(f, made));
        EXPECT_EQ(zx::nameOutputFile(made, placeOf(dir / "old.000"), &state.stamp),
                  zx::Outcome::Done);
        EXPECT_TRUE(zx::releaseOutputFile(made));
        EXPECT_EQ(readFile(dir / "Old.000"), "new");
        // The archive bit is left out of the mask, as a finished output carries it.
        EXPECT_EQ(attributesOf(dir / "Old.000") &
                      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  0u)
            << old;
    }

    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, which native::open does not
    // pass.
    EXPECT_FALSE(zx::openExisting(f, dir.path, zx::OpenMode::Read));
    EXPECT_FALSE(zx::openExisting(f, dir / "missing", zx::OpenMode::Read));
}

// What Ctrl-C or a closed console window leaves, through the cleanup the
// control handler runs: no temporary file, an appended file cut back.
TEST(File, TheCleanupRemovesTemporaryFilesAndCutsAppendedOnes) {
    TempDir dir;
    writeFile(dir / "TAPE.TAP", "old");
    zx::File temporary, appended;
    zx::OutputFile made;
    ASSERT_TRUE(zx::createOutputFile(temporary, placeOf(dir / "NEW.TAP"), false, made));
    const std::string temporaryName = dir / made.hidden;
    EXPECT_EQ(zx::writeBytes(temporary, "new", 3), 3);
    ASSERT_TRUE(zx::openExisting(appended, dir / "TAPE.TAP", zx::OpenMode::ReadWrite));
    // 3 is the length of "old", the point the cleanup cuts back to; the four bytes written next
    // make the file 7 long. A negative result means no guard was set.
    const int guard = zx::guardAppended(appended, 3);
    ASSERT_GE(guard, 0);
    zx::seekTo(appended, 3);
    EXPECT_EQ(zx::writeBytes(appended, "more", 4), 4);
    // Both files are still open here, as they are when the control handler strikes. Sharing for
    // deletion lets the temporary one be deleted all the same, but its name may stay until the
    // last handle closes, so the checks come after both closes.
    zx::runOutputCleanup();
    zx::closeFile(temporary);
    zx::closeFile(appended);
    EXPECT_EQ(attributesOf(temporaryName), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(readFile(dir / "TAPE.TAP"), "old");
    zx::releaseAppended(guard);
}

// Ctrl-C in the middle of an append and of a stream of new temporary files:
// the console's thread waits for the write in progress, cleans up, and ends
// the process; no later write extends the tape again and no later temporary
// survives. The test runs itself again as the program that gets the event.
TEST(File, ConsoleControlCleansUpUnderTheMainThreadsLock) {
    // The variable is set only for the child process and carries the parent's folder. The child
    // never leaves this block by itself.
    if (const char* child = std::getenv("ZX_CONTROL_CHILD")) {
        const std::string dir = child;
        zx::File tape;
        if (!zx::openExisting(tape, dir + "\\TAPE.TAP", zx::OpenMode::ReadWrite) ||
            zx::guardAppended(tape, 100) < 0)
            std::_Exit(90);
        // Stands in for the thread in which Windows runs a control handler. It is detached because
        // endFromConsole does not return, so there is nothing to join.
        std::thread([] {
            ::Sleep(50);
            zx::windows::endFromConsole();
        }).detach();
        const std::string block(4096, 'b');
        // No exit condition: only endFromConsole ends the process. Each pass appends 4096 bytes
        // beyond the guarded 100 and makes another temporary file, so the event can fall into any
        // step.
        for (int i = 0;; ++i) {
            zx::seekToEnd(tape);
            zx::writeBytes(tape, block.data(), block.size());
            zx::File temporary;
            zx::OutputFile made;
            zx::createOutputFile(temporary, placeOf(dir + "\\NEW.TAP"), false, made);
            zx::writeBytes(temporary, "new", 3);
        }
    }
    TempDir dir;
    // The length must equal the 100 given to guardAppended in the child.
    writeFile(dir / "TAPE.TAP", std::string(100, 'o'));
    wchar_t self[MAX_PATH + 1];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    // The quotes keep a path with spaces in one piece, and the filter makes the child run this
    // test alone.
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=File.ConsoleControlCleansUpUnderTheMainThreadsLock";
    ::SetEnvironmentVariableW(L"ZX_CONTROL_CHILD", zx::windows::toWide(dir.path).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the modifiable string. The child takes
    // over the environment as it is at this moment.
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process));
    ::SetEnvironmentVariableW(L"ZX_CONTROL_CHILD", nullptr);
    // Bounded, since a child whose cleanup hangs would loop or wait for ever.
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Also tells a failed setup apart, as the child then ends with 90.
    EXPECT_EQ(status, DWORD(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(readFile(dir / "TAPE.TAP"), std::string(100, 'o'));
    EXPECT_EQ(zx::findMatchingFiles(dir / "*"), Names{"TAPE.TAP"});
    // findMatchingFiles passes over hidden files, so its result above cannot show a leftover; the
    // system's own search does.
    WIN32_FIND_DATAW entry;
    HANDLE found = ::FindFirstFileW(zx::windows::systemPath(dir / ".NEW.TAP.*").c_str(), &entry);
    EXPECT_EQ(found, INVALID_HANDLE_VALUE) << "a hidden temporary file was left";
    if (found != INVALID_HANDLE_VALUE)
        ::FindClose(found);
}

// A read-only file refuses writing, also to an administrator; numbered names are taken in any
// letter case; a folder is no regular file.
TEST(File, OutputNamesAsTheFileSystemSeesThem) {
    TempDir dir;
    writeFile(dir / "RO.TAP", "ro");
    setAttributes(dir / "RO.TAP", FILE_ATTRIBUTE_READONLY);
    zx::OutputNameState state;
    ASSERT_TRUE(zx::inspectOutputName(dir / "ro.tap", state));
    EXPECT_EQ(state.kind, zx::EntryKind::RegularFile);
    // inspectOutputName stops at the read-only attribute, before it tries to open the file for
    // writing.
    EXPECT_FALSE(state.writable);
    zx::File f;
    EXPECT_FALSE(zx::openExisting(f, dir / "RO.TAP", zx::OpenMode::ReadWrite));
    EXPECT_TRUE(zx::openExisting(f, dir / "RO.TAP", zx::OpenMode::Read));
    zx::closeFile(f);
    setAttributes(dir / "RO.TAP", FILE_ATTRIBUTE_NORMAL);
    // A missing name is an answer, not a failure: the call returns true and the kind stays
    // Missing.
    ASSERT_TRUE(zx::inspectOutputName(dir / "missing", state));
    EXPECT_EQ(state.kind, zx::EntryKind::Missing);
    ASSERT_TRUE(::CreateDirectoryW(zx::windows::toWide(dir / "sub").c_str(), nullptr));
    ASSERT_TRUE(zx::inspectOutputName(dir / "SUB", state));
    EXPECT_EQ(state.kind, zx::EntryKind::Other);

    for (const char* name : {"GAME.000", "game.002", "Game.010", "game.01", "gamer.003"})
        writeFile(dir / name, "");
    std::bitset<1000> taken;
    // Taken are 0, 2 and 10, whatever the letter case. "game.01" has only two digits, and
    // "gamer.003" leaves "r.003" after the base name.
    ASSERT_TRUE(zx::scanNumberedNames(dir / "game", taken));
    EXPECT_EQ(taken.count(), 3u);
    EXPECT_TRUE(taken[0] && taken[2] && taken[10]);
    std::string variant;
    EXPECT_FALSE(zx::findCaseVariant(dir / "GAME.002", variant));
}

TEST(File, PathsLongerThan260CharactersWork) {
    TempDir dir;
    std::string deep = dir.path;
    // Six levels of 51 characters add 306, so the path passes 260 wherever the temporary folder
    // lies, while each single name stays below the limit of 255. CreateDirectoryW makes one level
    // per call.
    for (int i = 0; i < 6; ++i) {
        deep += "\\" + std::string(50, char('a' + i));
        ASSERT_TRUE(::CreateDirectoryW(zx::windows::systemPath(deep).c_str(), nullptr)) << i;
    }
    ASSERT_GT(deep.size(), 300u);
    const std::string name = deep + "\\LONG.TAP";
    writeFile(name, "tape");
    EXPECT_EQ(readFile(name), "tape");
    EXPECT_EQ(zx::findMatchingFiles(deep + "\\*.tap"), Names{"LONG.TAP"});
    // A slash in a long path is a case of its own: the "\\?\" form that lifts the length limit
    // does not take '/' as a separator.
    EXPECT_EQ(zx::findMatchingFiles(deep + "/long.tap"), Names{"LONG.TAP"});
    zx::FileIdentity identity;
    EXPECT_TRUE(zx::identityOfPath(name, identity));
}

// Keys from a file or a pipe: each byte one key, a zero byte and the byte
// after it one extended key.
TEST(Keys, ScriptedInputIsReadByteByByte) {
    TempDir dir;
    // The length is given because the zero byte would end the string after 'y'.
    writeFile(dir / "keys", std::string("y\0Kn\r", 5));
    HANDLE keys = ::CreateFileW(zx::windows::toWide(dir / "keys").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(keys, INVALID_HANDLE_VALUE);
    HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
    ::SetStdHandle(STD_INPUT_HANDLE, keys);
    std::vector<int> read;
    {
        // The session looks at standard input at its first call, so the handle must be replaced
        // before that.
        zx::KeyboardSession session;
        session.discardWaitingKeys(); // drops nothing that is not a console
        for (int i = 0; i < 5; ++i)
            read.push_back(session.readKey());
    }
    ::SetStdHandle(STD_INPUT_HANDLE, saved);
    ::CloseHandle(keys);
    // Five bytes make four keys: 'y', then 0 with 'K' swallowed as its second code, 'n' and CR.
    // The fifth call finds the file at its end and gives kKeyEnd.
    EXPECT_EQ(read, (std::vector<int>{'y', zx::kKeyExtended, 'n', '\r', zx::kKeyEnd}));
}

} // namespace
