#pragma once
// The native Yes/No question that stands between a model's request and a download: a modal,
// topmost message box owned by no window, warning icon, No preselected. Only a Yes counts;
// every other answer, and a call that fails (no desktop, as under a headless Wine, where it
// returns -1 at once), is a No.
//
// Blocks the calling thread until the user answers. Never throws.

#include <string>

namespace mml {

// Shows `text` under `caption` (both UTF-8); true exactly when the user answers Yes.
bool ask_download_consent(const std::string& caption, const std::string& text);

}  // namespace mml
