// The drives the file page offers, behind one small interface with a file per platform
// (drives_linux.cpp: mounted volumes; drives_win32.cpp: A: to Z:).
#pragma once

#include <string>
#include <vector>

// The kinds the file page lists, in the order of its drive pictures.
enum class DriveKind { Removable = 0, CdRom = 1, Fixed = 2 };

struct DriveEntry {
    std::string name;  // the combo text: "C:" on Windows, the mount point ("/", "/media/stick") on Linux
    DriveKind kind = DriveKind::Fixed;
};

// The usable drives in listing order; network, RAM and pseudo file systems are left out.
std::vector<DriveEntry> ListDrives();

// The root folder of the drive named `name`, ending in exactly one separator ("C:\", "/media/stick/").
std::string DriveRoot(const std::string& name);

// Makes the drive the process's current drive; false when it cannot be used (no medium, gone).
bool MakeDriveCurrent(const std::string& name);

// The name of the drive among `drives` that holds `path` ("" when none does): on Windows the
// text before the first backslash compared without regard to case, on Linux the longest mount
// point that is a whole-component prefix of the path.
std::string DriveOfPath(const std::string& path, const std::vector<DriveEntry>& drives);

// The sub-folders of `folder` (hidden ones too) in name order without regard to case, as
// the system's own listing gives them on Windows; "." and ".." are left out.
std::vector<std::string> ListSubfolders(const std::string& folder);

// The packages in `folder`: regular files, or links to one, whose extension is ".vfp" in
// any letter case; in name order without regard to case.
std::vector<std::string> ListPackages(const std::string& folder);
