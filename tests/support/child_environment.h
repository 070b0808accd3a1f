// Environment variables for the children a test starts while it lives.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Sets environment variables for the children started while it lives.
class ChildEnvironment {
  public:
    ChildEnvironment(std::initializer_list<std::pair<const char*, std::string>> vars) {
        for (auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~ChildEnvironment() {
        for (auto& [name, old] : m_saved)
            old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name);
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// umockdev's preload comes before the sanitizer runtime in an ASan build.
inline std::string AsanOptionsForPreload() {
    const char* old = std::getenv("ASAN_OPTIONS");
    return std::string(old ? old : "") + ":verify_asan_link_order=0";
}
