// Every child of the station programs the very bytes the station checked and records,
// even when the package file is replaced or its stick pulled out during the day: they read
// this private copy in the temporary folder. The copy's folder is held while the station
// lives, so that the next station knows a dead station's copy and takes it away.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class PackageSnapshot {
  public:
    PackageSnapshot() = default;
    ~PackageSnapshot();  // takes the copy away
    PackageSnapshot(const PackageSnapshot&) = delete;
    PackageSnapshot& operator=(const PackageSnapshot&) = delete;

    // Takes away what stations that are gone left in the temporary folder (only this
    // user's own folders, never through a link), then writes `bytes` into a new folder
    // of its own (mode 0700), with `signature` beside it as its signature file when the
    // package has one. False with the reason in `why`.
    bool Make(const std::string& bytes, const std::optional<std::string>& signature,
              std::string* why);
    const std::string& Path() const { return m_path; }

  private:
    std::string m_folder, m_path;
    intptr_t m_hold = -1;  // what keeps the folder marked as this station's
};
