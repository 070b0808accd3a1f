// The resource module and the language library: loaded as resource modules (never run),
// by the rules of the program's start-up.
#include <cstdio>
#include <vector>

#include "face_win32.h"
#include "wide_text_win32.h"

namespace controls {
namespace {

HMODULE g_module = nullptr;
std::string g_modulePath;

// A module whose resources we read and whose code never runs.
HMODULE LoadAsResourceModule(const std::string& path) {
    return LoadLibraryExW(WidePath(path).c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// The three-letter name Windows gives a language, "" when it has none.
std::string AbbreviationOf(LANGID language) {
    char name[16] = {};
    LCID locale = MAKELCID(language, SORT_DEFAULT);
    if (GetLocaleInfoA(locale, LOCALE_SABBREVLANGNAME, name, sizeof name) == 0) return {};
    return name;
}

void AddOnce(std::vector<std::string>& out, const std::string& abbreviation) {
    if (abbreviation.empty()) return;
    for (const std::string& known : out)
        if (known == abbreviation) return;
    out.push_back(abbreviation);
}

}  // namespace

namespace win32 {

HMODULE ResourceModule() { return g_module ? g_module : GetModuleHandleA(nullptr); }

std::string LastErrorText(const char* call) {
    DWORD code = GetLastError();
    char* message = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = n ? std::string(message, n) : std::string("system error");
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return std::string(call) + ": " + text + " (" + std::to_string(code) + ")";
}

void Report(const std::string& line) {
    OutputDebugStringA((line + "\n").c_str());
    std::fprintf(stderr, "veldrane-loader: %s\n", line.c_str());
}

}  // namespace win32

bool LoadResourceModule(const std::string& programFolder) {
    std::string folder = programFolder + "Resources\\";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(WidePath(folder + "*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    std::string path = folder + Utf8FromWide(found.cFileName);
    // Only the first match is tried; when it does not load, the program's own set stays.
    HMODULE module = LoadAsResourceModule(path);
    if (!module) {
        win32::Report(win32::LastErrorText(("LoadLibraryExW " + path).c_str()));
        return false;
    }
    g_module = module;
    g_modulePath = path;
    return true;
}

std::string ResourceModuleFile() { return g_modulePath; }

void UseBuiltInResources() {
    if (g_module) FreeLibrary(g_module);
    g_module = nullptr;
    g_modulePath.clear();
}

void ReportStartupProblem(const std::string& line) { win32::Report(line); }

std::vector<std::string> LanguageAbbreviations() {
    std::vector<std::string> out;
    for (LANGID language : {GetUserDefaultUILanguage(), GetSystemDefaultUILanguage()}) {
        AddOnce(out, AbbreviationOf(language));
        AddOnce(out, AbbreviationOf(MAKELANGID(PRIMARYLANGID(language), SUBLANG_NEUTRAL)));
    }
    AddOnce(out, "LOC");
    return out;
}

bool LoadLanguageModule(const std::string& programFolder, const std::string& programName,
                        const std::vector<std::string>& abbreviations) {
    for (const std::string& abbreviation : abbreviations) {
        std::string path = programFolder + programName + abbreviation + ".dll";
        HMODULE module = LoadAsResourceModule(path);
        if (!module) continue;
        if (g_module) FreeLibrary(g_module);
        g_module = module;
        g_modulePath = path;
        return true;
    }
    return false;
}

std::string LoadResourceString(int id) {
    // Wide, then UTF-8 (as the Qt face's strings are): a translation keeps every letter
    // whatever the system's code page.
    const wchar_t* text = nullptr;
    int n = LoadStringW(win32::ResourceModule(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? win32::LayerText(text, n) : std::string();
}

}  // namespace controls
