/*
 * Waits for top-level windows of the program under test, reads what a message box shows, and
 * answers or closes it. waitForPrompt and findWindow both search through pollFor, which also
 * watches the state of the current run, so that a wait does not outlast the program. Their empty
 * result means that nothing was found; the box handle in a found Prompt is what answerPrompt and
 * closePrompt take.
 */
#include <thread>

#include "harness/current_run.h"
#include "harness/e2e_harness.h"

namespace e2e {
namespace {

constexpr auto kPollInterval = 20ms;
constexpr int kMessageBoxTextId = 0xFFFF;

// "20 s", or "1500 ms" for what is no whole number of seconds.
std::string durationText(std::chrono::milliseconds duration) {
  return duration.count() % 1000 == 0 ? std::to_string(duration.count() / 1000) + " s"
                                      : std::to_string(duration.count()) + " ms";
}

// Polls find() until it yields a window, the current run is over, or the timeout passes; a
// timeout while the run's program still runs ends the run, saying what was not seen.
template <typename Find>
HWND pollFor(Find find, std::chrono::milliseconds timeout, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  detail::RunState* const run = detail::currentRun();
  for (;;) {
    // Checked before the search, so a window left by a program that just ended is still seen.
    const bool over = run && run->over();
    if (const HWND window = find()) return window;
    if (over) return nullptr;
    // Tested after the search, so even a zero timeout searches once.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (run) run->miss("no " + std::string(what) + " appeared within " + durationText(timeout));
      return nullptr;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::wstring windowTextOf(HWND window) {
  // GetWindowTextW counts the terminator in the buffer size, hence the extra character; the resize
  // to the copied length drops it again.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring classOf(HWND window) {
  wchar_t name[256];
  return std::wstring(
      name, static_cast<size_t>(GetClassNameW(window, name, static_cast<int>(std::size(name)))));
}

// The ids argument carries the address of the caller's vector. Returning TRUE keeps the
// enumeration going to the last child.
BOOL CALLBACK collectButton(HWND child, LPARAM ids) {
  if (classOf(child) == L"Button")
    reinterpret_cast<std::vector<int>*>(ids)->push_back(GetDlgCtrlID(child));
  return TRUE;
}

}  // namespace

std::optional<Prompt> waitForPrompt(std::wstring_view caption, std::chrono::milliseconds timeout) {
  const std::wstring title(caption);
  const HWND box = pollFor(
      [&]() -> HWND {
        // Visible only once its controls exist.
        const HWND found = FindWindowW(L"#32770", title.empty() ? nullptr : title.c_str());
        return found && IsWindowVisible(found) ? found : nullptr;
      },
      timeout,
      "visible \"#32770\" box " + (title.empty() ? std::string("with any caption") : "captioned \"" + narrow(title) + "\""));
  if (!box) return std::nullopt;
  Prompt prompt;
  prompt.box = box;
  const HWND body = GetDlgItem(box, kMessageBoxTextId);
  prompt.text = body ? narrow(windowTextOf(body)) : std::string();
  prompt.owner = GetWindow(box, GW_OWNER);
  EnumChildWindows(box, collectButton, reinterpret_cast<LPARAM>(&prompt.buttonIds));
  const HWND yes = GetDlgItem(box, IDYES);
  // The button's type shares the style word with other flags, so it is masked out before the
  // comparison.
  prompt.yesIsDefault = yes && (GetWindowLongW(yes, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  return prompt;
}

bool answerPrompt(HWND box, int buttonId) {
  const HWND button = GetDlgItem(box, buttonId);
  if (!button) return false;
  // SendMessageW returns only after the button has handled the click. A true result says that the
  // button existed, not that the box has closed.
  SendMessageW(button, BM_CLICK, 0, 0);
  return true;
}

// Both ways only queue a message, so true means posted and the box closes later. Escape has to go
// through the queue because a dialog's message loop, not its window procedure, turns the key into
// a cancel.
bool closePrompt(HWND box, PromptClosing how) {
  return how == PromptClosing::closeMessage ? PostMessageW(box, WM_CLOSE, 0, 0)
                                            : PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
}

std::optional<FoundWindow> findWindow(std::wstring_view className, std::wstring_view title,
                                      std::chrono::milliseconds timeout) {
  const std::wstring windowClass(className);
  const std::wstring windowTitle(title);
  const HWND window = pollFor(
      [&]() -> HWND {
        const HWND found = FindWindowW(windowClass.c_str(), windowTitle.c_str());
        return found && IsWindowVisible(found) ? found : nullptr;
      },
      timeout,
      "visible window of class \"" + narrow(windowClass) + "\" titled \"" + narrow(windowTitle) +
          "\"");
  if (!window) return std::nullopt;
  FoundWindow found;
  found.window = window;
  // The window rectangle is in screen coordinates, whereas the client rectangle starts at 0,0 and
  // so gives only a size.
  GetWindowRect(window, &found.windowRect);
  GetClientRect(window, &found.clientRect);
  return found;
}

}  // namespace e2e
