// Test helper: stands in for the bridge program in the bridge client's tests. It is started as
// "<this> --bridge-invoke --bridge-client-exe <script> --bridge-request <file> --bridge-response
// <file>", and the client passes <script> on unchanged, so the test says through it what to do:
//
//   echo                      answer {"arguments": [...], "request_text": "<request bytes>"} and
//                             leave a folder with a file beside the response; exit 0
//   exit|<code>|<text>        write <text> to standard error and exit with <code> (all 32 bits)
//   respond|<code>|<file>     copy <file> to the response path and exit with <code>
//   respond-dir               make a folder at the response path; exit 0
//   sleep|<seconds>           sleep, then exit 0 without a response

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"

namespace {

std::vector<std::string> split_script(const std::string& script) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = script.find('|', start);
    parts.push_back(script.substr(start, bar - start));
    if (bar == std::string::npos) {
      return parts;
    }
    start = bar + 1;
  }
}

int exit_code(const std::string& text) {
  return static_cast<int>(static_cast<std::uint32_t>(std::stoll(text)));
}

}  // namespace

int main() {
  const std::vector<std::string> arguments = mml::get_utf8_arguments();
  if (arguments.size() != 8) {
    return 100;
  }
  const std::vector<std::string> script = split_script(arguments[3]);
  const std::wstring request = mml::utf8_to_wide(arguments[5]);
  const std::wstring response = mml::utf8_to_wide(arguments[7]);
  const std::string& command = script[0];

  if (command == "echo" && script.size() == 1) {
    mml::JsonValue answer = mml::JsonValue::make_object();
    mml::JsonValue args = mml::JsonValue::make_array();
    for (const std::string& argument : arguments) {
      args.push_back(argument);
    }
    answer.set("arguments", args);
    answer.set("request_text", mml::read_file(request));
    const std::filesystem::path left = std::filesystem::path(response).parent_path() / L"left";
    mml::write_file((left / L"over.txt").wstring(), "left behind");
    mml::write_file(response, answer.dump());
    return 0;
  }
  if (command == "exit" && script.size() == 3) {
    _setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(script[2].data(), 1, script[2].size(), stderr);
    std::fflush(stderr);
    return exit_code(script[1]);
  }
  if (command == "respond" && script.size() == 3) {
    constexpr std::uint64_t kAnySize = std::uint64_t{1} << 30;
    mml::write_file(response, mml::read_file_capped(mml::utf8_to_wide(script[2]), kAnySize));
    return exit_code(script[1]);
  }
  if (command == "respond-dir" && script.size() == 1) {
    std::filesystem::create_directories(std::filesystem::path(response));
    return 0;
  }
  if (command == "sleep" && script.size() == 2) {
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(script[1])));
    return 0;
  }
  return 101;
}
