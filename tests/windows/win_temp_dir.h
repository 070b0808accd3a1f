// A fresh folder under the Windows temporary folder, removed with everything in it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

class WinTempDir {
  public:
    WinTempDir() {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        // The tick count is only a starting number: if 5000 is taken, 5001 is tried next.
        for (unsigned n = GetTickCount();; ++n) {
            std::string candidate = std::string(base) + "veldrane-" + std::to_string(n);
            if (CreateDirectoryA(candidate.c_str(), nullptr)) {
                m_path = candidate;
                break;
            }
            // Only a taken name is worth another number; after other errors the loop stops and
            // m_path stays empty.
            if (GetLastError() != ERROR_ALREADY_EXISTS) break;
        }
    }
    ~WinTempDir() {
        std::error_code ignored;
        // An empty m_path means no folder was made, so nothing is removed. The error_code overload
        // reports a failed removal there instead of throwing from the destructor.
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    WinTempDir(const WinTempDir&) = delete;
    WinTempDir& operator=(const WinTempDir&) = delete;

    std::string Folder() const { return m_path + "\\"; }
    std::string Path(const std::string& name) const { return m_path + "\\" + name; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned. Binary mode keeps "\n" from becoming "\r\n".
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    static std::string Read(const std::string& path) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string m_path;
};

// Another program's open of `path`; INVALID_HANDLE_VALUE when the share modes refuse it.
inline HANDLE OpenAsAnotherProgram(const std::string& path, DWORD access, DWORD share) {
    return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}
