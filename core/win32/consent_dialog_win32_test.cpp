// The real consent box, shown on a desktop of the test's own, where no user sees it and no
// other test process looks for windows. Wine shows windows without a display only on its null
// display driver, which it takes for a new desktop from HKCU\Software\Wine\Drivers "Graphics"
// when the desktop starts: the test sets that value while it runs. Where the box still cannot
// be shown (MessageBoxW fails at once, a No), the test is skipped.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/consent_dialog.h"
#include "core/crypto.h"
#include "core/text.h"
#include "core/win32/handle.h"

namespace mml {
namespace {

using Clock = std::chrono::steady_clock;

struct DesktopTraits {
  using Handle = HDESK;
  static bool valid(HDESK desktop) { return desktop != nullptr; }
  static void close(HDESK desktop) { CloseDesktop(desktop); }
};
using UniqueDesktop = UniqueResource<DesktopTraits>;

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Under Wine, the null display driver for desktops started while it lives; the value it found
// is put back afterwards.
class NullDisplayDriver {
 public:
  NullDisplayDriver() {
    if (!under_wine()) {
      return;
    }
    HKEY raw = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        kKey,
                        0,
                        nullptr,
                        0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr,
                        &raw,
                        nullptr)
        != ERROR_SUCCESS) {
      return;
    }
    key_.reset(raw);
    wchar_t old[64] = {};
    DWORD size = sizeof old - sizeof(wchar_t);
    if (RegQueryValueExW(key_.get(), kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size)
        == ERROR_SUCCESS) {
      previous_ = std::wstring(old);
    }
    set(L"null");
  }
  ~NullDisplayDriver() {
    if (!key_.valid()) {
      return;
    }
    if (previous_) {
      set(*previous_);
    } else {
      RegDeleteValueW(key_.get(), kValue);
    }
  }
  NullDisplayDriver(const NullDisplayDriver&) = delete;
  NullDisplayDriver& operator=(const NullDisplayDriver&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\Drivers";
  static constexpr const wchar_t* kValue = L"Graphics";

  void set(const std::wstring& driver) {
    RegSetValueExW(key_.get(),
                   kValue,
                   0,
                   REG_SZ,
                   reinterpret_cast<const BYTE*>(driver.c_str()),
                   static_cast<DWORD>((driver.size() + 1) * sizeof(wchar_t)));
  }

  UniqueRegKey key_;
  std::optional<std::wstring> previous_;
};

enum class Answer { kPending, kYes, kNo };

struct BoxSeen {
  bool shown = false;
  LONG yes_style = 0;
  LONG no_style = 0;
};

// Plays the user of a box captioned `caption` on the calling thread's desktop: reads the
// buttons' styles and presses Enter. A box that is not answered 5 s after that gets a click
// on No, and a box that never shows within 10 s a WM_QUIT for `asker`'s modal loop, so that
// the test can never hang.
BoxSeen press_enter(const std::wstring& caption, const std::atomic<Answer>& answer, DWORD asker) {
  BoxSeen seen;
  const Clock::time_point start = Clock::now();
  Clock::time_point pressed;
  while (answer.load() == Answer::kPending) {
    const HWND box = FindWindowW(nullptr, caption.c_str());
    if (box != nullptr && !seen.shown) {
      // Answered only once the box's thread runs its message loop, after the box has set its
      // buttons up.
      SendMessageW(box, WM_NULL, 0, 0);
      seen.shown = true;
      seen.yes_style = GetWindowLongW(GetDlgItem(box, IDYES), GWL_STYLE);
      seen.no_style = GetWindowLongW(GetDlgItem(box, IDNO), GWL_STYLE);
      PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageW(box, WM_KEYUP, VK_RETURN, 0);
      pressed = Clock::now();
    } else if (box != nullptr && Clock::now() - pressed > std::chrono::seconds(5)) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    } else if (box == nullptr && Clock::now() - start > std::chrono::seconds(10)) {
      PostThreadMessageW(asker, WM_QUIT, 0, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

// No is the default button, so that a stray Enter (a key pressed while the box pops up over
// the user's work) answers No: the box's dialog procedure takes Enter as a click of the
// default button.
TEST(ConsentDialog, NoIsTheDefaultAndEnterAnswersNo) {
  const NullDisplayDriver null_driver;
  const std::wstring desktop_name = L"consent-" + utf8_to_wide(random_id());
  const UniqueDesktop desktop(
      CreateDesktopW(desktop_name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr));
  ASSERT_TRUE(desktop.valid()) << GetLastError();

  const std::string caption = "Veltane Quorlin - " + random_id();
  std::atomic<Answer> answer{Answer::kPending};
  std::atomic<DWORD> asker_id{0};
  std::thread asker([&] {
    asker_id.store(GetCurrentThreadId());
    if (SetThreadDesktop(desktop.get())) {
      answer.store(ask_download_consent(caption, "Download?") ? Answer::kYes : Answer::kNo);
    } else {
      answer.store(Answer::kNo);
    }
  });
  BoxSeen seen;
  std::thread user([&] {
    while (asker_id.load() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (SetThreadDesktop(desktop.get())) {
      seen = press_enter(utf8_to_wide(caption), answer, asker_id.load());
    }
  });
  user.join();
  asker.join();

  if (!seen.shown) {
    GTEST_SKIP() << "no box could be shown: MessageBoxW failed at once";
  }
  EXPECT_EQ(seen.no_style & BS_TYPEMASK, BS_DEFPUSHBUTTON) << std::hex << seen.no_style;
  EXPECT_NE(seen.yes_style & BS_TYPEMASK, BS_DEFPUSHBUTTON) << std::hex << seen.yes_style;
  EXPECT_EQ(answer.load(), Answer::kNo);
}

}  // namespace
}  // namespace mml
