#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::platform::detail {

// Invalid UTF-8 becomes U+FFFD, as Windows converts it.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
std::string utf8Path(const std::filesystem::path& path);

// The value of an environment variable; no value when unset or empty.
std::optional<std::wstring> nonEmptyEnvironment(const wchar_t* name);

// The system's text for an error code, without the trailing line break.
std::string systemMessage(unsigned long code);

}  // namespace tw::platform::detail
