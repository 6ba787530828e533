#include "mcp_server/path_checks.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/text.h"

namespace mml {

namespace fs = std::filesystem;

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
  fs::file_status status;
  if (must_exist || txt_only) {
    std::error_code error;
    status = fs::status(fs::path(path), error);
    if (error) {
      status = fs::file_status(fs::file_type::not_found);
    }
  }
  if (must_exist) {
    if (!fs::exists(status)) {
      throw std::invalid_argument(kPathMissingMessage + trimmed);
    }
    if (!dir_ok && !fs::is_regular_file(status)) {
      throw std::invalid_argument(kMustBeFileMessage + trimmed);
    }
    if (dir_ok && !fs::is_regular_file(status) && !fs::is_directory(status)) {
      throw std::invalid_argument(kNotFileOrDirMessage + trimmed);
    }
  }
  if (txt_only && fs::is_regular_file(status) && !has_txt_extension(path_utf8)) {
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
