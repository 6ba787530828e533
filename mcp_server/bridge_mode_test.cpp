#include "mcp_server/bridge_mode.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace mml {
namespace {

TEST(BridgeMode, RejectionMessageNamesTypeAndText) {
  EXPECT_EQ(bridge_rejection_message(std::invalid_argument("本地集成请求文件无效。")),
            "bridge invocation rejected: std::invalid_argument: 本地集成请求文件无效。");
}

TEST(BridgeMode, UnavailableBridgeRejectsWithOneLineAndExitCodeTwo) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = run_bridge_mode("C:\\q.exe", "C:\\request.json", "C:\\response.json");
  std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  std::erase(err, '\r');
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "[quorlin-veltane] bridge invocation rejected: std::runtime_error: "
            "此版本尚未提供桥接模式，无法调用 Quorlin。\n");
}

}  // namespace
}  // namespace mml
