#include "firmware_package.h"

#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "package_file.h"

namespace {

FirmwarePackage g_store;

constexpr std::string_view kRevision = "<REVISION>";
constexpr std::string_view kEndRevision = "<END REVISION>";
constexpr std::string_view kDeviceSetup = "<DEVICE SETUP>";
constexpr std::string_view kEndDeviceSetup = "<END DEVICE SETUP>";
constexpr std::string_view kCode = "<CODE>";

// The header's tags, in the order a line is searched for them: the first found decides.
enum class Tag { Revision, EndRevision, DeviceSetup, EndDeviceSetup, Code, None };

Tag FindTag(std::string_view line) {
    static constexpr std::pair<std::string_view, Tag> kTags[] = {
        {kRevision, Tag::Revision},
        {kEndRevision, Tag::EndRevision},
        {kDeviceSetup, Tag::DeviceSetup},
        {kEndDeviceSetup, Tag::EndDeviceSetup},
        {kCode, Tag::Code},
    };
    for (const auto& [text, tag] : kTags)
        if (line.find(text) != std::string_view::npos) return tag;
    return Tag::None;
}

void StripWhiteSpace(std::string& text) {
    constexpr const char* kWhite = " \t\r\n\v\f";
    size_t last = text.find_last_not_of(kWhite);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(kWhite));
}

// A section's text is a few lines shown on the page; one that never closes must not
// gather the rest of the file (the image included) into memory.
constexpr size_t kMaxSectionText = 4 * 1024 * 1024;

struct HeaderScan {
    bool revisionSeen = false, deviceSetupSeen = false, codeSeen = false;
    bool oversized = false;  // a header line or section text past its limit
    int64_t imageOffset = 0;
};

template <class Lines>
bool ScanHeaderLines(Lines& file, HeaderScan& scan);

// Reads the header lines up to the first "<CODE>" line; the section texts go to the store.
// False when the file could not be read; an oversized header, or one that memory
// cannot hold, is marked so and reads as unusable.
template <class Lines>
bool ScanHeader(Lines& file, HeaderScan& scan) {
    try {
        return ScanHeaderLines(file, scan);
    } catch (const std::bad_alloc&) {
        scan.oversized = true;
        return true;
    }
}

template <class Lines>
bool ScanHeaderLines(Lines& file, HeaderScan& scan) {
    std::string buffer, line;
    bool inRevision = false, inDeviceSetup = false;
    for (;;) {
        switch (file.NextLine(line)) {
            case PackageLine::Error:
                return false;
            case PackageLine::End:
                return true;
            case PackageLine::TooLong:
                scan.oversized = true;
                return true;
            case PackageLine::Read:
                break;
        }
        switch (FindTag(line)) {
            case Tag::Revision:
                buffer.clear();
                inRevision = scan.revisionSeen = true;
                break;
            case Tag::EndRevision:
                StripWhiteSpace(buffer);
                g_store.revisionText = buffer;
                inRevision = false;
                break;
            case Tag::DeviceSetup:
                buffer.clear();
                inDeviceSetup = scan.deviceSetupSeen = true;
                break;
            case Tag::EndDeviceSetup:
                StripWhiteSpace(buffer);
                g_store.deviceSetupText = buffer;
                inDeviceSetup = false;
                break;
            case Tag::Code:
                scan.codeSeen = true;
                // Taken from the bytes actually read, so a bare LF ending cannot
                // put the image start inside the "<CODE>" line.
                scan.imageOffset = file.Offset();
                return true;
            case Tag::None:
                // One shared buffer: a line counts once for each open section.
                if (inRevision) buffer.append(line).append("\r\n");
                if (inDeviceSetup) buffer.append(line).append("\r\n");
                if (buffer.size() > kMaxSectionText) {
                    scan.oversized = true;
                    return true;
                }
                break;
        }
    }
}

PackageResult LoadImage(int64_t offset) {
    PackageFile file;
    if (!file.Open(g_store.sourcePath.c_str())) return PackageUnavailable;
    int64_t length = file.Length();
    if (length < offset) return PackageUnavailable;  // shrank since the header was read
    int64_t size = length - offset;
    // The size travels as a signed 32-bit count; a larger image cannot be held.
    if (size > std::numeric_limits<int32_t>::max()) return PackageUnavailable;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!image) return PackageUnavailable;
    if (size > 0 && !file.ReadAt(offset, image.get(), static_cast<size_t>(size)))
        return PackageUnavailable;
    if (!file.Close()) return PackageUnavailable;
    g_store.codeImage = std::move(image);
    g_store.codeImageSize = static_cast<int32_t>(size);
    return PackageOk;
}

// What the header scan found, as the reader's result.
PackageResult JudgeHeader(const HeaderScan& scan) {
    if (scan.oversized) {
        g_store.problem = "a header line or section text is longer than a package's can be";
        return PackageUnusable;
    }
    std::string missing;
    int missingCount = 0;
    for (auto [seen, tag] :
         {std::pair{scan.revisionSeen, kRevision}, std::pair{scan.deviceSetupSeen, kDeviceSetup},
          std::pair{scan.codeSeen, kCode}})
        if (!seen) missing += (missingCount++ ? ", " : "") + std::string(tag);
    if (missingCount) {
        g_store.problem = "not a firmware package: " +
                          (missingCount == 1 ? "its tag " + missing + " is missing"
                                             : "its tags " + missing + " are missing");
        return PackageUnusable;
    }
    return PackageOk;
}

}  // namespace

PackageResult LoadFirmwarePackage(const char* path, bool headerOnly) {
    ClearFirmwarePackage();
    g_store.sourcePath = path;
    if (!PathExists(path)) return PackageUnavailable;

    PackageFile file;
    if (!file.Open(path)) return PackageUnavailable;
    HeaderScan scan;
    if (!ScanHeader(file, scan) || !file.Close()) return PackageUnavailable;
    PackageResult header = JudgeHeader(scan);
    if (header != PackageOk || headerOnly) return header;
    return LoadImage(scan.imageOffset);
}

PackageResult ReadPackageBytes(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    PackageFile file;
    if (!PathExists(path) || !file.Open(path)) return PackageUnavailable;
    int64_t length = file.Length();
    // The image's size travels as a signed 32-bit count: a larger file cannot be held.
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) return PackageUnavailable;
    try {
        bytes.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return PackageUnavailable;
    }
    if (length > 0 && !file.ReadAt(0, bytes.data(), bytes.size())) return PackageUnavailable;
    return file.Close() ? PackageOk : PackageUnavailable;
}

PackageResult LoadFirmwarePackageFromBytes(const char* path, const std::vector<uint8_t>& bytes) {
    ClearFirmwarePackage();
    g_store.sourcePath = path;
    PackageBytes lines(bytes.data(), bytes.size());
    HeaderScan scan;
    ScanHeader(lines, scan);
    PackageResult header = JudgeHeader(scan);
    if (header != PackageOk) return header;
    size_t offset = static_cast<size_t>(scan.imageOffset);
    size_t size = bytes.size() - offset;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!image) return PackageUnavailable;
    if (size > 0) std::memcpy(image.get(), bytes.data() + offset, size);
    g_store.codeImage = std::move(image);
    g_store.codeImageSize = static_cast<int32_t>(size);
    return PackageOk;
}

std::string GetRevisionText() {
    return g_store.revisionText;
}

std::string GetDeviceSetupText() {
    return g_store.deviceSetupText;
}

void CopyFirmwareImage(uint8_t* dest, int32_t* size) {
    if (dest && g_store.codeImageSize > 0)
        std::memcpy(dest, g_store.codeImage.get(), static_cast<size_t>(g_store.codeImageSize));
    *size = g_store.codeImageSize;
}

void ClearFirmwarePackage() {
    g_store.revisionText.clear();
    g_store.deviceSetupText.clear();
    g_store.codeImage.reset();
    g_store.codeImageSize = 0;
    g_store.problem.clear();
}

const FirmwarePackage& CurrentFirmwarePackage() {
    return g_store;
}
