// Drives on Linux: "/" and the mount points of block-device file systems, from the
// mount table (libmount) with the device's kind from sysfs (libudev).
#include <dirent.h>
#include <libmount/libmount.h>
#include <libudev.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "drives.h"
#include "program_folder.h"

namespace {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
struct TableUnref {
    void operator()(libmnt_table* t) const { mnt_unref_table(t); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using DevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using TablePtr = std::unique_ptr<libmnt_table, TableUnref>;

bool StartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsDirectory(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The block device behind a mount: its source node when that is one, else the mount's
// device number (a container may not have the node).
DevicePtr BlockDeviceOf(udev* u, libmnt_fs* fs) {
    dev_t devno = mnt_fs_get_devno(fs);
    struct stat st {};
    const char* source = mnt_fs_get_srcpath(fs);
    if (source && ::stat(source, &st) == 0 && S_ISBLK(st.st_mode)) devno = st.st_rdev;
    if (major(devno) == 0) return nullptr;  // anonymous: no block device behind it
    return DevicePtr(udev_device_new_from_devnum(u, 'b', devno));
}

// Loop devices hold file images and zram/ram hold memory: neither is a drive of its own.
bool IsImageOrMemory(udev_device* device) {
    const char* name = udev_device_get_sysname(device);
    return StartsWith(name, "loop") || StartsWith(name, "zram") || StartsWith(name, "ram");
}

bool HasAncestorIn(udev_device* device, const char* subsystem) {
    return udev_device_get_parent_with_subsystem_devtype(device, subsystem, nullptr) != nullptr;
}

DriveKind KindOf(udev_device* device, const char* fsType) {
    // A partition's kind is its disk's.
    udev_device* disk = device;
    if (const char* type = udev_device_get_devtype(device); type && !std::strcmp(type, "partition"))
        if (udev_device* parent =
                udev_device_get_parent_with_subsystem_devtype(device, "block", "disk"))
            disk = parent;
    const char* name = udev_device_get_sysname(disk);
    bool optical = StartsWith(name, "sr") ||
                   (fsType && (!std::strcmp(fsType, "iso9660") || !std::strcmp(fsType, "udf")));
    if (optical) return DriveKind::CdRom;
    const char* removable = udev_device_get_sysattr_value(disk, "removable");
    if ((removable && removable[0] == '1') || HasAncestorIn(disk, "usb") ||
        HasAncestorIn(disk, "mmc"))
        return DriveKind::Removable;
    return DriveKind::Fixed;
}

// Whether the mount is a volume the page offers; sets its kind when it is.
bool IsOfferedVolume(udev* u, libmnt_fs* fs, DriveKind& kind) {
    if (mnt_fs_is_pseudofs(fs) || mnt_fs_is_netfs(fs) || mnt_fs_is_swaparea(fs)) return false;
    // A bind mount of a sub-folder or of a single file is not a volume.
    const char* root = mnt_fs_get_root(fs);
    if (root && std::strcmp(root, "/") != 0) return false;
    DevicePtr device = BlockDeviceOf(u, fs);
    if (!device || IsImageOrMemory(device.get())) return false;
    kind = KindOf(device.get(), mnt_fs_get_fstype(fs));
    return IsDirectory(mnt_fs_get_target(fs));
}

// Mount point -> kind; a later mount on the same point hides the earlier one.
std::map<std::string, DriveKind> MountedVolumes() {
    std::map<std::string, DriveKind> volumes;
    TablePtr table(mnt_new_table_from_file("/proc/self/mountinfo"));
    UdevPtr u(udev_new());
    if (!table || !u) return volumes;
    libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table.get(), iter, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        DriveKind kind = DriveKind::Fixed;
        if (!target) continue;
        if (IsOfferedVolume(u.get(), fs, kind))
            volumes[target] = kind;
        else
            volumes.erase(target);
    }
    mnt_free_iter(iter);
    return volumes;
}

bool IsWholeComponentPrefix(std::string mountPoint, const std::string& path) {
    while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
    if (mountPoint == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

std::vector<DriveEntry> ListDrives() {
    std::map<std::string, DriveKind> volumes = MountedVolumes();
    // The root is always there, whatever holds it (overlay, tmpfs, a network root).
    volumes.try_emplace("/", DriveKind::Fixed);
    std::vector<DriveEntry> drives;
    for (const auto& [mountPoint, kind] : volumes) drives.push_back({mountPoint, kind});
    return drives;  // in name order: "/" first
}

std::string DriveRoot(const std::string& name) {
    std::string root = name;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + '/';
}

bool MakeDriveCurrent(const std::string& name) {
    return !name.empty() && ::chdir(name.c_str()) == 0;
}

std::string DriveOfPath(const std::string& path, const std::vector<DriveEntry>& drives) {
    const DriveEntry* best = nullptr;
    for (const DriveEntry& drive : drives)
        if (IsWholeComponentPrefix(drive.name, path) &&
            (!best || drive.name.size() > best->name.size()))
            best = &drive;
    return best ? best->name : std::string();
}

namespace {

enum class EntryKind { Folder, File, Other };

// What a directory entry is, links followed; a dangling link, a FIFO or a socket is neither.
EntryKind KindOfEntry(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return EntryKind::Other;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

bool HasPackageExtension(const std::string& name) {
    return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".vfp") == 0;
}

// Names of `folder`'s entries of one kind, in name order without regard to case.
std::vector<std::string> EntriesOfKind(const std::string& folder, EntryKind wanted) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    std::string prefix = EndWithSeparator(folder);
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (wanted == EntryKind::File && !HasPackageExtension(name)) continue;
        if (KindOfEntry(prefix + name) == wanted) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int order = ::strcasecmp(a.c_str(), b.c_str());
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

}  // namespace

std::vector<std::string> ListSubfolders(const std::string& folder) {
    return EntriesOfKind(folder, EntryKind::Folder);
}

std::vector<std::string> ListPackages(const std::string& folder) {
    return EntriesOfKind(folder, EntryKind::File);
}
