// Packages signed with the real minisign, checked by check and programmed by program into
// the simulated printer: a package is used only when its signature by a trusted key holds,
// and a refused one never reaches the printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the veldrane-flash program as a child process against packages in a temporary folder and
// judges it by exit status, standard error, the last JSON object on standard output and the files
// left behind. The fixture makes three key pairs once per test; a key becomes trusted when its
// public half is copied into the key folder. A table pairs each way of preparing a package with
// the result expected, and one test runs every row against a newly started simulator. Two further
// tests cover several ports with the station, and the check command. Order matters in the
// preparations: a package is grown before it is signed and damaged after.
const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;
const std::string kMinisign = MINISIGN_PATH;
const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
// Rows that sign without a comment of their own use this one. Its device number has to be the
// printer's, 2329: the row signed with device=2330 is refused for that alone.
const std::string kComment = "device=2329 revision=demo-1.0.0";

// One program folder: module files, Trusted Keys, the package and its signature.
class SignedPackages : public ::testing::Test {
  public:
    void SetUp() override {
        for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
            dir.Write(name, {'k'});
        // The folder must exist before Reset, which lists it and would throw on a missing one.
        fs::create_directory(KeyFolder());
        // The pairs are written beside the package, not into the key folder, so all three start
        // untrusted and survive Reset.
        for (const char* key : {"maker", "second", "stranger"}) MakeKey(key);
        Reset();
    }

    // A fresh package, no signature, no trusted key, the old log.
    void Reset() {
        // The copy has to overwrite, because the row before may have grown the package or changed
        // a byte of it.
        fs::copy_file(kDemoPackage, Package(), fs::copy_options::overwrite_existing);
        // Removing a file that is not there is no error, so this also works after a row that
        // signed nothing.
        fs::remove(Package() + ".minisig");
        for (const auto& entry : fs::directory_iterator(KeyFolder())) fs::remove(entry.path());
        // Known old content lets a test tell a log left alone from one that a run rewrote.
        dir.Write("Status.log", {'o', 'l', 'd', '\r', '\n'});
    }

    std::string KeyFolder() const { return dir.Path("Trusted Keys"); }
    std::string Package() const { return dir.Path("p.vfp"); }

    void MakeKey(const std::string& name) {
        // -W makes a key without a password, so neither this run nor a later signing waits for one
        // to be typed.
        ProcessResult r = RunProcess(
            {kMinisign, "-G", "-W", "-p", dir.Path(name + ".pub"), "-s", dir.Path(name + ".key")},
            dir);
        // A failed assertion leaves only this helper, not its caller; after SetUp, googletest then
        // skips the test body.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // minisign names the key's id in the public key's comment (without leading zeros).
    std::string KeyIdOf(const std::string& name) const {
        std::string pub = TempDir::Read(dir.Path(name + ".pub"));
        // The 11 is the length of "public key " with its last space, so the id runs from there to
        // the end of the first line.
        size_t start = pub.find("public key ") + 11;
        return pub.substr(start, pub.find('\n') - start);
    }
    void Trust(const std::string& name) {
        // Copying throws if the key is trusted already, so a key can be trusted once between two
        // calls of Reset.
        fs::copy_file(dir.Path(name + ".pub"), KeyFolder() + "/" + name + ".pub");
    }
    // Signs the package as it is at this moment and leaves p.vfp.minisig beside it, in place of an
    // earlier signature. Whatever changes the package afterwards makes that signature wrong, which
    // the damaged rows rely on.
    void Sign(const std::string& key, const std::string& comment = kComment, bool legacy = false) {
        std::vector<std::string> argv = {kMinisign, "-S",      "-s", dir.Path(key + ".key"),
                                         "-m",      Package(), "-t", comment};
        // Without -l minisign signs a hash of the file; with it, the file's bytes themselves,
        // which is why the size of the package matters only for legacy rows.
        if (legacy) argv.push_back("-l");
        ProcessResult r = RunProcess(argv, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Flips the lowest bit of one byte, so the content surely differs while the length stays. The
    // place is a fraction of the size: for 1000 bytes, 0 gives byte 0, 0.5 gives byte 500, and 1
    // gives 1000, which is held to the last byte, 999.
    void ChangeByte(std::string path, double where) {
        std::string bytes = TempDir::Read(path);
        size_t at = std::min(bytes.size() - 1, static_cast<size_t>(where * bytes.size()));
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        // Only the file name is kept, since Write takes names relative to the temporary folder; a
        // path in a subfolder would end up at the top.
        dir.Write(fs::path(path).filename().string(), {bytes.begin(), bytes.end()});
    }
    // The package with `bytes` more of image, past what a legacy signature can cover.
    void Grow(size_t bytes) {
        std::string package = TempDir::Read(Package()) + std::string(bytes, '\x5A');
        dir.Write("p.vfp", {package.begin(), package.end()});
    }
    // Hands the signature file's text to the edit, which changes it in place, then writes it back.
    // The package must have been signed first.
    void EditSignature(const std::function<void(std::string&)>& edit) {
        std::string text = TempDir::Read(Package() + ".minisig");
        edit(text);
        dir.Write("p.vfp.minisig", {text.begin(), text.end()});
    }

    TempDir dir;
};

// Parses the last line of the output, so progress or event lines before it do not matter. For
// "a\n{}\n" the final newline is trimmed and "{}" is parsed; with a single line the search finds
// nothing, and npos + 1 wraps to 0, the start. Empty output makes parse throw, which fails the
// test.
nlohmann::json LastObject(const std::string& out) {
    std::string trimmed = out.substr(0, out.find_last_not_of('\n') + 1);
    return nlohmann::json::parse(trimmed.substr(trimmed.find_last_of('\n') + 1));
}

struct Case {
    const char* name;
    // Works on the fixture from outside it, which is why the fixture's members are public. The
    // comma expressions in the table run from left to right, so trusting, signing and damaging
    // happen in the order written.
    std::function<void(SignedPackages&)> prepare;
    bool allowUnsigned;
    // 0 when the package was programmed, 2 when it was refused; the test chooses its further
    // checks by this value.
    int exitStatus;
    const char* status;   // the signature object's
    // A refusal can still carry an id: a changed package names its signer, while a signature file
    // cut short gives none.
    const char* keyName;  // whose key id it carries ("" for none)
    const char* error;    // a part of the error ("" when it succeeds)
};

// The owner's table: what is installed and signed, and what the loader must do with it.
const Case kCases[] = {
    {"prehashed signature by the trusted key",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker"); }, false, 0, "verified", "maker",
     ""},
    {"legacy signature by the trusted key",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker", kComment, true); }, false, 0,
     "verified", "maker", ""},
    {"prehashed signature of a package of 100 kB",
     [](SignedPackages& t) { t.Trust("maker"), t.Grow(100000), t.Sign("maker"); }, false, 0,
     "verified", "maker", ""},
    {"legacy signature of a package larger than the library takes",
     [](SignedPackages& t) { t.Trust("maker"), t.Grow(100000), t.Sign("maker", kComment, true); },
     false, 2, "refused", "maker", "its legacy signature (minisign -l) cannot be checked"},
    {"first byte changed after signing",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker"), t.ChangeByte(t.Package(), 0); },
     false, 2, "refused", "maker", "was changed after it was signed"},
    {"middle byte changed after signing",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker"), t.ChangeByte(t.Package(), 0.5); },
     false, 2, "refused", "maker", "was changed after it was signed"},
    {"last byte changed after signing",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker"), t.ChangeByte(t.Package(), 1); },
     false, 2, "refused", "maker", "was changed after it was signed"},
    {"legacy signature, middle byte changed",
     [](SignedPackages& t) {
         t.Trust("maker"), t.Sign("maker", kComment, true), t.ChangeByte(t.Package(), 0.5);
     },
     false, 2, "refused", "maker", "was changed after it was signed"},
    {"trusted comment changed",
     [](SignedPackages& t) {
         t.Trust("maker"), t.Sign("maker");
         // One letter changes case and the length stays, so the file still has its form and the
         // package its bytes; only minisign's second signature, which covers the trusted comment,
         // no longer holds.
         t.EditSignature([](std::string& s) { s.replace(s.find("revision="), 9, "revisioN="); });
     },
     false, 2, "refused", "maker", "trusted comment was changed"},
    {"signature file cut short",
     [](SignedPackages& t) {
         t.Trust("maker"), t.Sign("maker");
         // Half the text leaves no complete signature file, so the row expects no key id.
         t.EditSignature([](std::string& s) { s.resize(s.size() / 2); });
     },
     false, 2, "refused", "", "signature file is damaged"},
    {"signed by a key that is not trusted",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("stranger"); }, false, 2, "refused",
     "stranger", "which is not a trusted key"},
    {"a trusted key file damaged",
     [](SignedPackages& t) {
         t.Trust("maker"), t.Trust("second"), t.Sign("maker");
         std::string key = TempDir::Read(t.KeyFolder() + "/second.pub");
         // Cuts ten bytes off the trusted copy, not off the key pair's own file. The package is
         // properly signed by the intact key, yet the row expects a refusal: one damaged key file
         // is enough.
         t.dir.Write("Trusted Keys/second.pub", {key.begin(), key.end() - 10});
     },
     false, 2, "refused", "", "second.pub is damaged"},
    {"two keys installed, signed by the second",
     [](SignedPackages& t) { t.Trust("maker"), t.Trust("second"), t.Sign("second"); }, false, 0,
     "verified", "second", ""},
    {"no key installed: read as before", [](SignedPackages& t) { t.Sign("stranger"); }, false, 0,
     "notChecked", "", ""},
    {"no signature file", [](SignedPackages& t) { t.Trust("maker"); }, false, 2, "unsigned", "",
     "has no signature file (p.vfp.minisig beside it)"},
    {"no signature file, unsigned allowed", [](SignedPackages& t) { t.Trust("maker"); }, true, 0,
     "unsigned", "", ""},
    {"bad signature, unsigned allowed",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker"), t.ChangeByte(t.Package(), 0.5); },
     true, 2, "refused", "maker", "was changed after it was signed"},
    {"signed for another device",
     [](SignedPackages& t) { t.Trust("maker"), t.Sign("maker", "device=2330 revision=x"); }, false,
     2, "refused", "maker", "signed for device 2330, not for this printer (device 2329)"},
};

TEST_F(SignedPackages, ProgramUsesOnlyAPackageWhoseSignatureHolds) {
    std::string untouched = dir.Path("untouched.bin");
    {
        // Dumps the flash of a simulator nobody programmed, the baseline for every row. The braces
        // end this process before the rows begin.
        ServingProcess idle({kSim, "--dump", untouched});
        ASSERT_FALSE(idle.FirstLine().empty());
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Rows share one folder, so without this a key or signature of one row would count in the
        // next.
        Reset();
        c.prepare(*this);
        // A simulator per row, so that a row programmed earlier cannot make a refused one look
        // programmed.
        ServingProcess sim({kSim, "--dump", dir.Path("flash.bin")});
        ASSERT_FALSE(sim.FirstLine().empty());
        std::vector<std::string> argv = {kFlash,          "program",          "--json",    "--port",
                                         sim.FirstLine(), "--program-folder", dir.Folder()};
        if (c.allowUnsigned) argv.push_back("--allow-unsigned");
        argv.push_back(Package());
        ProcessResult r = RunProcess(argv, dir);
        // The simulator is stopped before its dump is read, and must itself end without an error.
        ASSERT_EQ(sim.Stop(), 0);
        EXPECT_EQ(r.exitCode, c.exitStatus) << r.err;
        nlohmann::json last = LastObject(r.out);
        EXPECT_EQ(last["signature"]["status"], c.status) << last;
        // A row without a key name expects JSON null here, not an empty string.
        EXPECT_EQ(last["signature"]["keyId"],
                  *c.keyName ? nlohmann::json(KeyIdOf(c.keyName)) : nlohmann::json())
            << last;
        if (c.exitStatus == 0) {
            // Comparing inside EXPECT_TRUE keeps a failure from printing two whole flash images.
            EXPECT_TRUE(TempDir::Read(dir.Path("flash.bin")) != TempDir::Read(untouched));
            // The notChecked and unsigned rows succeed too, but have no verified comment to
            // compare.
            if (std::string(c.status) == "verified") {
                EXPECT_EQ(last["signature"]["trustedComment"], kComment);
            }
            // Allowing unsigned packages covers a missing signature only, and with a warning. The
            // row with a bad signature sets the flag as well and is still refused, so it goes on
            // to the checks below.
            if (c.allowUnsigned) {
                EXPECT_NE(r.err.find("warning: " + Package() + ": it is unsigned"),
                          std::string::npos)
                    << r.err;
            }
            continue;
        }
        // Refused before the port was opened: the printer and the last log are as they were.
        EXPECT_EQ(last["outcome"], "packageUnusable");
        EXPECT_NE(last["error"].get<std::string>().find(c.error), std::string::npos) << last;
        EXPECT_TRUE(TempDir::Read(dir.Path("flash.bin")) == TempDir::Read(untouched));
        EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "old\r\n");
    }
}

// Several printers and the station check once before the first printer: a refused package
// reaches none of them, a verified one is programmed into all and the summary says so.
TEST_F(SignedPackages, SeveralPortsAndTheStationCheckBeforeAnyPrinter) {
    ServingProcess first({kSim}), second({kSim});
    ASSERT_FALSE(first.FirstLine().empty() || second.FirstLine().empty());
    // The same command runs twice, first refused and later accepted; the signature made in between
    // is the only difference.
    std::vector<std::string> several = {
        kFlash,   "program",          "--json",           "--port",     first.FirstLine(),
        "--port", second.FirstLine(), "--program-folder", dir.Folder(), Package()};
    // With a trusted key installed, a package without a signature is refused; with none installed
    // it would be programmed unchecked.
    Trust("maker");
    ProcessResult unsigned_ = RunProcess(several, dir);
    EXPECT_EQ(unsigned_.exitCode, 2) << unsigned_.err;
    EXPECT_EQ(LastObject(unsigned_.out)["signature"]["status"], "unsigned");
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "old\r\n");
    // With several ports each has a log named after the last part of its path: a port ending in /4
    // would have Status-4.log. Its absence shows that the first port's run did not begin.
    EXPECT_FALSE(
        fs::exists(dir.Path("Status-" + fs::path(first.FirstLine()).filename().string() + ".log")));
    // No printer count is given, so the station ends by itself here because the package is
    // refused.
    ProcessResult station =
        RunProcess({kFlash, "station", "--json", "--program-folder", dir.Folder(), Package()}, dir);
    EXPECT_EQ(station.exitCode, 2) << station.err;
    EXPECT_NE(station.err.find("has no signature file"), std::string::npos) << station.err;
    EXPECT_EQ(LastObject(station.out)["signature"]["status"], "unsigned");

    Sign("maker");
    ProcessResult signedRun = RunProcess(several, dir);
    EXPECT_EQ(signedRun.exitCode, 0) << signedRun.err;
    nlohmann::json summary = LastObject(signedRun.out);
    EXPECT_EQ(summary["signature"]["status"], "verified") << summary;
    EXPECT_EQ(summary["signature"]["keyId"], KeyIdOf("maker"));
    EXPECT_EQ(summary["ports"].size(), 2u);
}

// check names who signed the package and what they signed with it, or why it checked
// nothing; --program-folder says where the keys are.
TEST_F(SignedPackages, CheckSaysWhatWasChecked) {
    ProcessResult none =
        RunProcess({kFlash, "check", "--program-folder", dir.Folder(), Package()}, dir);
    EXPECT_EQ(none.exitCode, 0) << none.err;
    // The message names two folders, so this expects a machine with no trusted key in the one
    // under /etc either.
    EXPECT_NE(
        none.out.find("\nSignature: no signature was checked: no trusted key is installed in " +
                      dir.Folder() + "Trusted Keys or /etc/veldrane-loader/trusted-keys\n"),
        std::string::npos)
        << none.out;

    Trust("maker");
    Sign("maker");
    ProcessResult signedByMaker =
        RunProcess({kFlash, "check", "--program-folder", dir.Folder(), Package()}, dir);
    EXPECT_EQ(signedByMaker.exitCode, 0) << signedByMaker.err;
    EXPECT_NE(signedByMaker.out.find("\nSignature: verified, key " + KeyIdOf("maker") +
                                     "\nTrusted comment: " + kComment + "\n"),
              std::string::npos)
        << signedByMaker.out;

    // Replaces the maker's signature while the maker's key stays trusted, so the refusal is about
    // the signer and not about a lack of keys.
    Sign("stranger");
    ProcessResult stranger =
        RunProcess({kFlash, "check", "--json", "--program-folder", dir.Folder(), Package()}, dir);
    EXPECT_EQ(stranger.exitCode, 2);
    // The whole of standard error is compared: with --json the message for people still goes
    // there, and the object to standard output.
    EXPECT_EQ(stranger.err, "veldrane-flash: " + Package() + ": it is signed by key " +
                                KeyIdOf("stranger") +
                                ", which is not a trusted key; it cannot be programmed\n");
    // Comparing the whole object also rules out extra members. The comment is null although the
    // signature file holds one, because no trusted key vouches for it.
    EXPECT_EQ(LastObject(stranger.out)["signature"], nlohmann::json({{"status", "refused"},
                                                                     {"keyId", KeyIdOf("stranger")},
                                                                     {"trustedComment", nullptr}}));
}

}  // namespace
