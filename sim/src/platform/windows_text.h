// UTF-8 and the wide text of the Windows API, and the system's sentences for
// its error codes: the conversions at the edge of the Windows side of this layer.
#pragma once

#include <windows.h>

#include <string>

namespace kavrel_sim::platform {

// The wide form of UTF-8 text; text that is not valid UTF-8 gives "" and *valid false.
std::wstring widened(const std::string& text, bool* valid = nullptr);
std::string narrowed(const std::wstring& text);
// The system's sentence for an error code of GetLastError.
std::string systemMessage(DWORD code);

}  // namespace kavrel_sim::platform
