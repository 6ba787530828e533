#include "core/consent_dialog.h"

#include <windows.h>

#include "core/text.h"

namespace mml {

bool ask_download_consent(const std::string& caption, const std::string& text) {
  const std::wstring wide_text = utf8_to_wide(text);
  const std::wstring wide_caption = utf8_to_wide(caption);
  // No owner window: the server is a console child of the AI client and has none of its own.
  const int answer = MessageBoxW(nullptr,
                                 wide_text.c_str(),
                                 wide_caption.c_str(),
                                 MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST);
  return answer == IDYES;
}

}  // namespace mml
