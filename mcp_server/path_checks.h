#pragma once
// The one check that every local path from an MCP client passes before anything reaches the
// file system or the parser program: trimmed, 1 to 2,048 bytes, no network path unless the
// user opted in with MML_MCP_ALLOW_UNC=1, absolute after home expansion, and where the caller
// asks, existing, a file or directory, and a TXT file.
//
// The text rules (length, network prefix, absolute form, extension) call no OS service and
// build natively too; check_local_path and check_input_paths read the environment and the file
// system and build for Windows only.
//
// Threads: no state, no lock; any thread may call anything here.
// Errors: every refusal is std::invalid_argument with the user-facing message (ending in the
// trimmed text where the message names it); the dispatcher answers it with -32602.

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace mml {

inline constexpr std::size_t kMaxLocalPathBytes = 2048;
inline constexpr std::size_t kMaxInputPaths = 1000;

inline constexpr char kPathLengthMessage[] = "本地路径不能为空或过长。";
inline constexpr char kNetworkPathMessage[] =
    "默认拒绝 UNC/网络路径；如确有需要，由用户设置 MML_MCP_ALLOW_UNC=1。";
inline constexpr char kNotAbsoluteMessage[] = "必须提供绝对路径：";
inline constexpr char kPathMissingMessage[] = "路径不存在：";
inline constexpr char kMustBeFileMessage[] = "必须是文件：";
inline constexpr char kNotFileOrDirMessage[] = "不是文件或目录：";
inline constexpr char kTxtOnlyMessage[] = "只允许 TXT 输入：";
inline constexpr char kInputPathsMessage[] = "input_paths 必须包含 1 至 1000 个文件或目录。";

// The environment variable whose value "1" (exactly) lets network paths through.
inline constexpr char kAllowUncVariable[] = "MML_MCP_ALLOW_UNC";

// Checks `text` (UTF-8, as the tool argument holds it) and returns the absolute form of the
// home-expanded, trimmed path. `must_exist`: the path must exist (links followed); with
// `dir_ok` false it must then be a regular file, with `dir_ok` true a regular file or a
// directory. `txt_only`: a regular file must end in ".txt" (ASCII case ignored), judged on the
// path as given, before links are resolved. Windows build only.
std::wstring check_local_path(const std::string& text, bool must_exist, bool dir_ok, bool txt_only);

// The member `input_paths` of a tool call's arguments: 1 to 1,000 strings, each passing
// check_local_path(item, true, true, true); the checked paths in UTF-8, in input order.
// Windows build only.
std::vector<std::string> check_input_paths(const JsonValue& arguments);

// check_input_paths with `check_one` in place of the file-system check of one item: the first
// failing item (not a string, or refused by `check_one`) ends the walk.
std::vector<std::string> check_input_paths_with(
    const JsonValue& arguments, const std::function<std::string(const std::string&)>& check_one);

// Step 1: `text` trimmed; throws the length refusal unless it holds 1 to 2,048 bytes.
std::string trimmed_path_text(const std::string& text);

// True when `text` starts with two separators ("\" or "/", in any mix), or with a separator,
// "??" and a separator: the object-manager prefix reaches network shares as well (its
// "UNC\" and "GLOBALROOT\" forms), so it needs the same opt-in as the Win32 device prefix.
bool is_network_path_text(const std::string& text);
// Step 2 on a trimmed text: refuses a network path unless `allow_unc_value` is exactly "1".
void check_network_path(const std::string& trimmed, const std::string& allow_unc_value);
// Step 2 again for a trimmed "~" path whose `home` (UTF-8) is empty: the text after "~" is then
// the whole path, so "~//server/share" must not reach the share without the opt-in. A home
// that is set, on a share or not, is the user's own setting and passes.
void check_home_network_path(const std::string& trimmed,
                             const std::string& home,
                             const std::string& allow_unc_value);

// True for a drive form ("X:" and a separator), a network or device root (two separators and a
// non-separator) or an NT prefix (separator, "??", separator, and no further separator).
bool is_absolute_path_text(const std::string& path);

// The final component of `path`: the text after its last separator (the whole text when it has
// none).
std::string final_path_component(const std::string& path);
// True when the extension of the final component of `path`, cut at its first colon, is ".txt"
// in any ASCII case. A leading "." starts no extension; "." and ".." have none.
bool has_txt_extension(const std::string& path);

}  // namespace mml
