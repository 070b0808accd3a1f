// The Windows file side: package files shared with readers only, Status.log readable by others
// only, the program folder, the drive list, names outside the code page and paths beyond
// MAX_PATH, and the port's exclusive open.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "drives.h"
#include "firmware_package.h"
#include "input_file.h"
#include "log_file.h"
#include "log_folder.h"
#include "modem_lines_win32.h"
#include "package_file.h"
#include "program_folder.h"
#include "program_run.h"
#include "serial_port.h"
#include "wide_text_win32.h"
#include "win_temp_dir.h"

namespace {

// These tests open real files, folders, drives and ports and check who else may open them at the
// same time, where the log goes and whether unusual names and long paths work. Most work in a
// WinTempDir of their own, while a second opener is played by OpenAsAnotherProgram, whose handle a
// HeldFile keeps until its scope ends. The loaded package, the environment, the current drive and
// the error mode belong to the whole process, so tests that change them mostly clear or restore
// them. The ends of scopes matter, since an open handle decides what the next open may do.
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
// The second opener shares everything, so a refusal comes from the share mode or access of the
// handle that is already open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns the handle and closes it at the end of the scope, which also lifts its hold on the file. A
// failed open is kept as INVALID_HANDLE_VALUE, so a test can ask Held() about it and nothing is
// closed.
class HeldFile {
  public:
    explicit HeldFile(HANDLE handle) : m_handle(handle) {}
    ~HeldFile() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    bool Held() const { return m_handle != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_handle;
};

TEST(PackageFileOnWindows, TheDemoPackageReadsInFull) {
    ASSERT_EQ(LoadFirmwarePackage(kDemoPackage.c_str(), false), PackageOk);
    int32_t size = 0;
    // Without a buffer the call gives just the size.
    CopyFirmwareImage(nullptr, &size);
    EXPECT_GT(size, 0);
    EXPECT_FALSE(GetRevisionText().empty());
    // The loaded package outlives the test unless it is cleared here.
    ClearFirmwarePackage();
}

// Two loaders may read one package at once; nobody may write it meanwhile.
TEST(PackageFileOnWindows, OtherReadersShareItWritersDoNot) {
    PackageFile file;
    ASSERT_TRUE(file.Open(kDemoPackage.c_str()));
    HeldFile reader(OpenAsAnotherProgram(kDemoPackage, GENERIC_READ, kShareAll));
    EXPECT_TRUE(reader.Held());
    // The first PackageFile is still open, so this shows that two loaders get along.
    PackageFile second;
    EXPECT_TRUE(second.Open(kDemoPackage.c_str()));
    HeldFile writer(OpenAsAnotherProgram(kDemoPackage, GENERIC_READ | GENERIC_WRITE, kShareAll));
    EXPECT_FALSE(writer.Held());
    // A sharing violation, and not some other error, shows that the open package is what keeps the
    // writer out. The code is read before another Windows call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(PackageFileOnWindows, AFileAnotherProgramHasOpenIsUnavailable) {
    WinTempDir dir;
    // A copy, because the test opens the file for writing.
    std::string copy = dir.Write("p.vfp", WinTempDir::Read(kDemoPackage));
    {
        // The editor shares everything, so its write access alone is the conflict: the loader does
        // not share the file with a writer that is already there.
        HeldFile editor(OpenAsAnotherProgram(copy, GENERIC_READ | GENERIC_WRITE, kShareAll));
        ASSERT_TRUE(editor.Held());
        EXPECT_EQ(LoadFirmwarePackage(copy.c_str(), true), PackageUnavailable);
    }
    // The editor's handle was closed with the scope above, and the same path now loads.
    EXPECT_EQ(LoadFirmwarePackage(copy.c_str(), true), PackageOk);
    ClearFirmwarePackage();
}

TEST(PackageFileOnWindows, FoldersAndDevicesAreNoPackages) {
    WinTempDir dir;
    PackageFile file;
    // "NUL" can be opened like a file although it is a device, so a successful open by itself does
    // not make a package.
    for (const std::string& path :
         {dir.Path(""), dir.Folder(), std::string("NUL"), dir.Path("missing.vfp")})
        EXPECT_FALSE(file.Open(path.c_str())) << path;
    // PathExists says yes to a folder that PackageFile::Open refuses: the two answer different
    // questions.
    EXPECT_TRUE(PathExists(dir.Folder().c_str()));
    EXPECT_FALSE(PathExists(dir.Path("missing.vfp").c_str()));
}

TEST(StatusLogOnWindows, OthersMayReadButNotWrite) {
    WinTempDir dir;
    // The old text is there so that the final comparison shows it was dropped.
    std::string path = dir.Write("Status.log", "old\r\n");
    std::FILE* log = OpenLogFile(path);
    ASSERT_NE(log, nullptr);
    std::fputs("1: Setting baud rate\r\n", log);
    // Sends the buffered line to the file while the log is still open.
    std::fflush(log);

    HeldFile reader(OpenAsAnotherProgram(path, GENERIC_READ, kShareAll));
    EXPECT_TRUE(reader.Held());
    HeldFile writer(OpenAsAnotherProgram(path, GENERIC_WRITE, kShareAll));
    EXPECT_FALSE(writer.Held());
    // A second program start keeps no log and leaves this one's alone.
    EXPECT_EQ(OpenLogFile(path), nullptr);
    std::fclose(log);
    EXPECT_EQ(WinTempDir::Read(path), "1: Setting baud rate\r\n");
}

// Sets LOCALAPPDATA for one test and puts the old value back.
class LocalAppData {
  public:
    explicit LocalAppData(const std::string& value) {
        char old[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", old, sizeof old);
        // The call returns the length without the terminator, the needed size if the buffer is too
        // small, or 0 if there is no value. Only a length within the buffer means that it holds
        // the text.
        if (n > 0 && n < sizeof old) m_old = std::string(old, n);
        SetEnvironmentVariableA("LOCALAPPDATA", value.c_str());
    }
    ~LocalAppData() {
        // An empty m_old stands for no earlier value, and a null pointer removes the variable
        // again.
        SetEnvironmentVariableA("LOCALAPPDATA", m_old.empty() ? nullptr : m_old.c_str());
    }

  private:
    std::string m_old;
};

// A second wizard in the same program folder logs in the state folder and names it; a
// third, with both logs held, goes unlogged and says why.
TEST(StatusLogOnWindows, ALogInUseSendsTheNextRunToTheStateFolder) {
    WinTempDir program, appData;
    LocalAppData env(appData.Path(""));
    // Declared after the folders and thus destroyed before them, as their log files lie in those
    // folders.
    StatusLog first, second, third;
    ASSERT_TRUE(OpenRunLog(first, program.Folder()).usable);
    std::string why;
    // The reason comes back as part of a sentence, which the notices below put after the file
    // name.
    EXPECT_EQ(OpenLogFile(program.Path("Status.log"), &why), nullptr);
    EXPECT_EQ(why, "is in use by another program");
    // The first log holds Status.log in the program folder, so the second run moves to the state
    // folder, and its notice gives both the reason and the new place.
    LogFolder place = OpenRunLog(second, program.Folder());
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(place.folder, appData.Path("veldrane-loader\\"));
    EXPECT_EQ(LogFolderNotice(place, "Status.log"),
              "Status.log in the program folder is in use by another program; the log is " +
                  appData.Path("veldrane-loader\\Status.log"));
    // Both places are now held. The notice gives a reason for each and ends with the run not being
    // logged.
    place = OpenRunLog(third, program.Folder());
    EXPECT_FALSE(third.IsOpen());
    EXPECT_EQ(LogFolderNotice(place, "Status.log"),
              "Status.log in the program folder is in use by another program; Status.log in " +
                  appData.Path("veldrane-loader\\") +
                  " is in use by another program; the run is not logged");
}

TEST(StatusLogOnWindows, AnEarlierLogIsEmptiedAndAMissingOneCreated) {
    WinTempDir dir;
    // The order matters: the first round starts with a written file and deletes it at its end, so
    // the second starts without one.
    for (bool existed : {true, false}) {
        std::string path = dir.Path("Status.log");
        if (existed) dir.Write("Status.log", "from the last start\r\n");
        std::FILE* log = OpenLogFile(path);
        ASSERT_NE(log, nullptr);
        std::fclose(log);
        EXPECT_EQ(WinTempDir::Read(path), "");
        DeleteFileA(path.c_str());
    }
    // A missing file is created, a missing folder is not.
    EXPECT_EQ(OpenLogFile(dir.Path("no such folder\\Status.log")), nullptr);
}

TEST(ProgramFolderOnWindows, IsTheProgramsFolderWithABackslash) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    // A result of 0 means that the program's path begins with the folder. The next check finds no
    // further backslash, so it is the folder directly above the program and not one higher up.
    EXPECT_EQ(std::string(path).rfind(folder, 0), 0u);
    EXPECT_EQ(std::string(path).find('\\', folder.size()), std::string::npos);
}

TEST(ProgramFolderOnWindows, FolderOfCutsAfterTheLastBackslash) {
    // Works on the text alone, so these paths need not exist. A bare file name has no folder and
    // gives an empty text.
    EXPECT_EQ(FolderOf("C:\\Program Files\\Loader\\loader.exe"), "C:\\Program Files\\Loader\\");
    EXPECT_EQ(FolderOf("C:\\loader.exe"), "C:\\");
    EXPECT_EQ(FolderOf("loader.exe"), "");
}

TEST(ProgramFolderOnWindows, AFolderGivenByTheUserEndsInOneSeparator) {
    // A slash counts as a separator and stays as given. An empty text stays empty, since a
    // backslash alone would name the root of the current drive.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Printer", "C:\\Printer\\"},
        {"C:\\Printer\\", "C:\\Printer\\"},
        {"C:/Printer/", "C:/Printer/"},
        {"", ""},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(EndWithSeparator(given), expected);
}

TEST(LogFolderOnWindows, AWritableProgramFolderKeepsTheLogAndNoProbeIsLeft) {
    WinTempDir program, appData;
    // This folder is not created. It does not matter, because the program folder can be written to
    // and is chosen first.
    LocalAppData env(appData.Path("Local"));
    LogFolder place = ChooseLogFolder(program.Folder());
    EXPECT_EQ(place.folder, program.Folder());
    EXPECT_FALSE(place.inStateFolder);
    EXPECT_EQ(LogFolderNotice(place, "Status.log"), "");
    // Whatever the choice tried out in the folder must be gone again.
    EXPECT_TRUE(std::filesystem::is_empty(program.Folder()));
}

// Wine runs as the Linux user, here root, whom no folder refuses: a program folder that
// cannot hold files stands in for a read-only one.
TEST(LogFolderOnWindows, AProgramFolderThatCannotBeWrittenSendsTheLogToLocalAppData) {
    WinTempDir program, appData;
    LocalAppData env(appData.Path(""));
    // "missing" is never created, so no file can be made in it.
    LogFolder place = ChooseLogFolder(program.Path("missing\\"));
    EXPECT_EQ(place.folder, appData.Path("veldrane-loader\\"));
    EXPECT_TRUE(place.inStateFolder);
    // Choosing the state folder also creates it, so a log can be opened there at once.
    EXPECT_TRUE(PathExists(appData.Path("veldrane-loader").c_str()));
    EXPECT_EQ(LogFolderNotice(place, "Status.log"),
              "The log is " + appData.Path("veldrane-loader\\Status.log"));
}

TEST(LogFolderOnWindows, WithoutTheVariableTheShellNamesLocalAppData) {
    WinTempDir program;
    // Serves to save the old value and put it back. The next line then removes the variable
    // itself, so the folder has to come from the shell.
    LocalAppData env("");
    SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
    char expected[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected),
              S_OK);
    LogFolder place = ChooseLogFolder(program.Path("missing\\"));
    EXPECT_EQ(place.folder, std::string(expected) + "\\veldrane-loader\\");
    EXPECT_TRUE(place.inStateFolder);
}

TEST(DrivesOnWindows, ListsFixedDrivesThatCanBeMadeCurrent) {
    std::vector<DriveEntry> drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    bool haveC = false;
    for (const DriveEntry& drive : drives) {
        // An ASSERT, because the next line reads the second character.
        ASSERT_EQ(drive.name.size(), 2u);
        EXPECT_EQ(drive.name[1], ':');
        haveC = haveC || drive.name == "C:";
    }
    EXPECT_TRUE(haveC);
    // The current drive belongs to the whole process and stays changed after this test.
    EXPECT_TRUE(MakeDriveCurrent("C:"));
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(current[0], 'C');
    // The backslash matters: "C:" alone means the current folder on that drive, not its root.
    EXPECT_EQ(DriveRoot("C:"), "C:\\");
}

TEST(DrivesOnWindows, ALetterWithoutADriveIsNeitherListedNorMadeCurrent) {
    for (const DriveEntry& drive : ListDrives()) EXPECT_NE(drive.name, "Q:");
    // Expects a machine on which Q: is not assigned.
    EXPECT_FALSE(MakeDriveCurrent("Q:"));
}

TEST(DrivesOnWindows, ThePathsDriveIsFoundWithoutRegardToCase) {
    // A list made up here, so the result does not depend on the drives of the machine. The answer
    // takes the list's spelling: "c:\\..." gives "C:". D: is not in the list and a network path
    // has no letter, so both give an empty text.
    std::vector<DriveEntry> drives = {{"A:", DriveKind::Removable}, {"C:", DriveKind::Fixed}};
    EXPECT_EQ(DriveOfPath("c:\\Firmware Files\\x.vfp", drives), "C:");
    EXPECT_EQ(DriveOfPath("C:", drives), "C:");
    EXPECT_EQ(DriveOfPath("D:\\x", drives), "");
    EXPECT_EQ(DriveOfPath("\\\\server\\share", drives), "");
}

TEST(DrivesOnWindows, CriticalErrorBoxesAreOffFromStartUp) {
    // SetErrorMode returns the mode it replaces, so the mode is set to 0 to read it and put back
    // at once. The test sets neither flag itself, so they must have been on before it began.
    UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS);
    EXPECT_TRUE(mode & SEM_NOOPENFILEERRORBOX);
}

// Wine lets a second opener share a COM port; a file shows the share mode we ask for.
// ---- Names outside the ANSI code page, and paths beyond MAX_PATH --------------------------
// The prefix runs under Wine with the Western European code page (1252): Cyrillic names are
// outside it, and ANSI calls turn them into "????".

std::string Utf8(const std::wstring& text) {
    return Utf8FromWide(text);
}

void MakeFolderW(const std::string& path) {
    // A folder that already exists is fine. A failed ASSERT leaves this helper only, and the
    // calling test goes on.
    ASSERT_TRUE(CreateDirectoryW(WidePath(path).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS)
        << path;
}

void WriteFileW(const std::string& path, const std::string& bytes) {
    // Share mode 0 keeps the file from other openers until CloseHandle below, which must come
    // before the code under test opens it.
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A program folder as an installation has it, below `parent` in a folder called `name`:
// the folder walk finds it, the package in it reads, the module files open and the log is
// kept there, not in the fallback folder.
void ExpectAProgramFolderThatWorks(const std::string& parent, const std::string& name) {
    // Failure messages name the folder being tried, shortened to 40 bytes if it is longer.
    SCOPED_TRACE(name.size() > 40 ? name.substr(0, 40) + "..." : name);
    // `parent` must already end in a backslash.
    std::string folder = parent + name + "\\";
    MakeFolderW(folder);
    MakeFolderW(folder + "Firmware Files");
    // The file name is Cyrillic too, so the package's own name is tested along with the folder's.
    std::string package =
        folder + "Firmware Files\\" + Utf8(L"\x041F\x0440\x043E\x0448\x0438\x0432\x043A\x0430.vfp");
    WriteFileW(package, WinTempDir::Read(kDemoPackage));
    // Four bytes, which is the length expected from OpenInputFile below.
    WriteFileW(folder + "Genm2329.cde", "main");

    EXPECT_TRUE(Listed(ListSubfolders(parent), name));
    // Genm2329.cde lies in the same folder and must not turn up here: files are left out.
    EXPECT_EQ(ListSubfolders(folder), std::vector<std::string>{"Firmware Files"});
    // The list holds bare file names, so the folder part of `package` is cut off before comparing.
    EXPECT_EQ(ListPackages(folder + "Firmware Files"),
              std::vector<std::string>{package.substr(package.rfind('\\') + 1)});
    EXPECT_TRUE(PathExists(package.c_str()));
    EXPECT_EQ(LoadFirmwarePackage(package.c_str(), true), PackageOk);
    ClearFirmwarePackage();

    int64_t length = 0;
    InputFile module = OpenInputFile((folder + "Genm2329.cde").c_str(), &length);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(length, 4);

    LogFolder place = ChooseLogFolder(folder);
    EXPECT_EQ(place.folder, folder);
    EXPECT_FALSE(place.inStateFolder);
    std::FILE* log = OpenLogFile(folder + "Status.log");
    ASSERT_NE(log, nullptr);
    std::fputs("1: Setting baud rate\r\n", log);
    std::fclose(log);
    // Asks Windows directly with the wide path, so a log written under a garbled name would not
    // pass.
    EXPECT_NE(GetFileAttributesW(WidePath(folder + "Status.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PathsOnWindows, AProgramFolderNamedOutsideTheCodePageWorks) {
    ASSERT_EQ(GetACP(), 1252u) << "the prefix's code page holds the names these cases use";
    WinTempDir dir;
    ExpectAProgramFolderThatWorks(dir.Folder(), Utf8(L"\x0422\x0435\x0441\x0442"));  // Тест
    // Outside the Basic Multilingual Plane. (A surrogate without its pair, which Windows
    // allows too, Wine cannot put on a Linux file system: TextsComeBackAsTheyWent has it.)
    ExpectAProgramFolderThatWorks(dir.Folder(), Utf8(L"Logo \xD83D\xDDA8"));
}

TEST(PathsOnWindows, AProgramFolderBeyondMaxPathWorks) {
    WinTempDir dir;
    std::string parent = dir.Folder();
    // Each round adds 61 characters until the path has at least 300, which is MAX_PATH and 40
    // more. No single name is longer than 60, so only the whole path is over the limit.
    for (int depth = 0; parent.size() < MAX_PATH + 40; ++depth) {
        parent += std::string(60, static_cast<char>('a' + depth)) + "\\";
        // One level at a time, because CreateDirectoryW makes the last folder of a path and not
        // those above it.
        MakeFolderW(parent);
    }
    ExpectAProgramFolderThatWorks(parent, Utf8(L"\x0422\x0435\x0441\x0442"));
}

TEST(PathsOnWindows, TheStateFolderMayLieOutsideTheCodePage) {
    WinTempDir program, appData;
    std::string local = appData.Path(Utf8(L"\x0422\x0435\x0441\x0442"));
    MakeFolderW(local);
    wchar_t old[MAX_PATH] = {};
    // Done with the wide calls and not with LocalAppData, whose ANSI calls cannot carry this name.
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH);
    SetEnvironmentVariableW(L"LOCALAPPDATA", WideFromUtf8(local).c_str());
    LogFolder place = ChooseLogFolder(program.Path("missing\\"));
    // Put back straight after the call under test, before the checks.
    SetEnvironmentVariableW(L"LOCALAPPDATA", n > 0 && n < MAX_PATH ? old : nullptr);
    EXPECT_EQ(place.folder, local + "\\veldrane-loader\\");
    EXPECT_TRUE(place.inStateFolder);
    EXPECT_TRUE(PathExists(place.folder.c_str()));
}

TEST(PathsOnWindows, TextsComeBackAsTheyWent) {
    // Windows allows names with half a surrogate pair, so 0xD800 and 0xDC00 alone must survive the
    // way to bytes and back, although strict UTF-8 has no form for them.
    const std::wstring cases[] = {L"C:\\Printer\\", L"C:\\\x0422\x0435\x0441\x0442\\",
                                  L"\xD83D\xDDA8",  L"\xD800",
                                  L"x\xDC00y",      L""};
    for (const std::wstring& text : cases) EXPECT_EQ(WideFromUtf8(Utf8FromWide(text)), text);
    // 0x0422 splits into the bits 10000 and 100010, which give the bytes 0xD0 and 0xA2.
    EXPECT_EQ(Utf8FromWide(L"\x0422"), "\xD0\xA2");
    // Bytes that are not UTF-8 (a stray continuation, an overlong form, a cut sequence).
    EXPECT_EQ(WideFromUtf8("a\x80"
                           "b\xC0\xAF"
                           "c\xE2\x82"),
              L"a\xFFFD"
              L"b\xFFFD\xFFFD"
              L"c\xFFFD\xFFFD");
}

TEST(PathsOnWindows, OnlyALongPathGetsThePrefix) {
    EXPECT_EQ(WidePath("C:\\Printer\\Status.log"), L"C:\\Printer\\Status.log");
    std::string longPath = "C:\\" + std::string(300, 'a') + "/b/../Status.log";
    EXPECT_EQ(WidePath(longPath), L"\\\\?\\C:\\" + std::wstring(300, L'a') + L"\\Status.log");
    // For a network path "UNC\\" takes the place of the two leading backslashes, and
    // WithoutLongPrefix below puts them back.
    EXPECT_EQ(WidePath("\\\\server\\share\\" + std::string(300, 'a')),
              L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a'));
    EXPECT_EQ(WithoutLongPrefix(L"\\\\?\\C:\\x"), L"C:\\x");
    EXPECT_EQ(WithoutLongPrefix(L"\\\\?\\UNC\\server\\share"), L"\\\\server\\share");
}

TEST(SerialPortOnWindows, OpensExclusively) {
    WinTempDir dir;
    std::string path = dir.Write("line", "");
    CSerialPort port, second;
    ASSERT_TRUE(port.Open(path.c_str()));
    EXPECT_FALSE(second.Open(path.c_str()));
    // Even a reader that shares everything is refused, so the port shares nothing, not even
    // reading.
    HeldFile reader(OpenAsAnotherProgram(path, GENERIC_READ, kShareAll));
    EXPECT_FALSE(reader.Held());
    port.Close();
    // A second Close must do no harm, and the open that follows shows that the file was released.
    port.Close();
    EXPECT_TRUE(second.Open(path.c_str()));
}

TEST(SerialPortOnWindows, NamesThatAreNoPortFailAndAClosedPortRefusesEverything) {
    CSerialPort port;
    EXPECT_FALSE(port.Open("COM99:"));
    // A null name is a failed open like the unknown port above it.
    EXPECT_FALSE(port.Open(nullptr));
    uint8_t byte = 0;
    // Neither open succeeded, so there is no handle to work on, and each of these calls must
    // report failure.
    EXPECT_FALSE(port.SetLineSettings("baud=9600"));
    EXPECT_FALSE(port.SetReadTimeout(0));
    EXPECT_FALSE(port.WriteByte(1));
    EXPECT_FALSE(port.ReadByte(&byte));
    EXPECT_FALSE(port.SetDtr());
}

// Wine reports DTR and RTS control as enabled whatever was set, and a pty has no lines:
// the fields the port writes are checked here instead.
TEST(SerialPortOnWindows, ModemLinesAreHeldLevelsAndNothingElseChanges) {
    // Starts from zeroes, with speed and stop bits set to values that would show if they were
    // overwritten.
    DCB before{};
    before.DCBlength = sizeof before;
    before.BaudRate = 115200;
    before.StopBits = TWOSTOPBITS;
    before.fDtrControl = DTR_CONTROL_HANDSHAKE;
    before.fRtsControl = RTS_CONTROL_TOGGLE;
    struct Step {
        ModemLine line;
        bool assert;
        DWORD dtr, rts;
    };
    // The line that is not named must keep its starting mode. HANDSHAKE and TOGGLE were chosen as
    // neither of the two held levels, so a write to the wrong line shows: asserting Dtr gives
    // ENABLE there and leaves Rts at TOGGLE.
    const Step steps[] = {
        {ModemLine::Dtr, true, DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE},
        {ModemLine::Dtr, false, DTR_CONTROL_DISABLE, RTS_CONTROL_TOGGLE},
        {ModemLine::Rts, true, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE},
        {ModemLine::Rts, false, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE},
    };
    for (const Step& step : steps) {
        // A fresh copy per step, so no step sees the changes of the one before.
        DCB dcb = before;
        HoldModemLine(&dcb, step.line, step.assert);
        EXPECT_EQ(dcb.fDtrControl, step.dtr);
        EXPECT_EQ(dcb.fRtsControl, step.rts);
        // The two control fields are set back first. Any difference that memcmp then finds lies in
        // a field that HoldModemLine should have left alone.
        dcb.fDtrControl = before.fDtrControl;
        dcb.fRtsControl = before.fRtsControl;
        EXPECT_EQ(std::memcmp(&dcb, &before, sizeof dcb), 0);
    }
}

}  // namespace
