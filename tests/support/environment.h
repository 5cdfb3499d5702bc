// Setting and clearing the process's environment variables, as the simulated
// target reads them: on Windows through the wide environment, from UTF-8 text.
#pragma once

#include <stdlib.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kavrel_test {

#if defined(_WIN32)
inline std::wstring wideText(const std::string& text) {
  if (text.empty()) return L"";
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}
#endif

inline void setEnv(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  // An empty value would remove the variable.
  _wputenv_s(wideText(name).c_str(), value.empty() ? L" " : wideText(value).c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnv(const std::string& name) {
#if defined(_WIN32)
  _wputenv_s(wideText(name).c_str(), L"");
#else
  unsetenv(name.c_str());
#endif
}

}  // namespace kavrel_test
