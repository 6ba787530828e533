#include "mcp_server/path_checks.h"

#include <stdexcept>

#include "core/files.h"
#include "core/text.h"

namespace mml {

std::wstring check_local_path(const std::string& text,
                              bool must_exist,
                              bool dir_ok,
                              bool txt_only) {
  const std::string trimmed = trimmed_path_text(text);
  const std::string allow_unc = get_env_utf8(kAllowUncVariable, "");
  // Judged on the text as the client wrote it: a home directory on a share is the user's own
  // setting, not the client's. Without a home, though, the client's text is all there is.
  check_network_path(trimmed, allow_unc);
  check_home_network_path(trimmed, wide_to_utf8(expand_home("~")), allow_unc);
  const std::wstring path = expand_home(trimmed);
  const std::string path_utf8 = wide_to_utf8(path);
  if (!is_absolute_path_text(path_utf8)) {
    throw std::invalid_argument(kNotAbsoluteMessage + trimmed);
  }
  const PathKind kind = must_exist || txt_only ? path_kind(path) : PathKind::Missing;
  if (must_exist) {
    if (kind == PathKind::Missing) {
      throw std::invalid_argument(kPathMissingMessage + trimmed);
    }
    if (!dir_ok && kind != PathKind::RegularFile) {
      throw std::invalid_argument(kMustBeFileMessage + trimmed);
    }
    if (dir_ok && kind != PathKind::RegularFile && kind != PathKind::Directory) {
      throw std::invalid_argument(kNotFileOrDirMessage + trimmed);
    }
  }
  if (txt_only && kind == PathKind::RegularFile && !has_txt_extension(path_utf8)) {
    throw std::invalid_argument(kTxtOnlyMessage + trimmed);
  }
  return absolute_path(path);
}

std::vector<std::string> check_input_paths(const JsonValue& arguments) {
  return check_input_paths_with(arguments, [](const std::string& item) {
    return wide_to_utf8(check_local_path(item, true, true, true));
  });
}

}  // namespace mml
