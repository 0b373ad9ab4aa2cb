// A small WebView2 host for the engine tier, for what the tests must see of the stand-in that the
// program does not show: it reports ProcessFailed, BrowserProcessExited, NewBrowserVersionAvailable
// and AcceleratorKeyPressed, reads back the calls on a closed web view, and makes a new environment
// when told. It finds the runtime as the program does (WebView2Loader.dll beside it, else the
// built-in loader). Its window is titled "Larkon Helper", as the program's, so that the tier's
// window tool finds it; its background is a colour of its own (#804020), so that the page's
// picture going shows.
//   standin_client <user data folder> <address>
// Commands on standard input, one a line:
//   navigate <address> | reload | renew | probe | version | handle-keys on|off | close
// Events on standard output, one JSON object a line:
//   {"event":"ready","browserVersion":"156.0.0.0"}   a web view is ready (at the start, after renew)
//   {"event":"navigationCompleted","isSuccess":true,"webErrorStatus":0,"source":"https://..."}
//   {"event":"processFailed","kind":1,"reason":2,"exitCode":9}
//   {"event":"browserProcessExited","exitKind":1,"processId":1234}
//   {"event":"newBrowserVersionAvailable","args":null}
//   {"event":"acceleratorKeyPressed","kind":0,"virtualKey":116}
//   {"event":"probe","results":{"put_Bounds":"8007139F",...}}   calls on the current objects
//   {"event":"version","loader":{"status":"00000000","version":"157.0.0.0","compareWithRunning":1},
//    "builtInLoaderFinds":"C:\\..."}
//   {"event":"failed","what":"...","status":"80004005"}
// renew releases the web view, the controller and the environment (Close, then Release, nothing
// else) and starts again on the same folder, at the last address that completed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "base/log.h"
#include "base/wide.h"
#include "base/win/unique_handle.h"
#include "standin/interfaces.h"
#include "window/webview2/built_in_loader.h"
#include "window/webview2/handler_object.h"
#include "window/webview2/loader.h"

namespace {

using Json = nlohmann::json;
using Microsoft::WRL::ComPtr;
using larkon::narrow;
using larkon::wide;
namespace webview2 = larkon::webview2;

// Carries one input line from the reader thread to the window's thread. lParam is a heap-allocated
// std::string, and ownership goes with the message: readCommands allocates it, windowProcedure
// frees it. The command then runs on the thread that made the web view's objects.
constexpr UINT commandMessage = WM_APP + 1;

void emit(const Json& event) {
  // No indentation, and line breaks inside strings are escaped, so an event is one line. The
  // replace handler turns invalid UTF-8 into U+FFFD, where the default would throw.
  const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Output to a pipe is buffered in blocks, so without the flush a test waiting for an event could
  // wait for as long as the client runs.
  std::fflush(stdout);
}

// The cast keeps the bits of a failed HRESULT, which is negative: -2147019873 becomes 8007139F.
std::string statusText(HRESULT status) { return larkon::hex32(static_cast<std::uint32_t>(status)); }

void failed(const char* what, HRESULT status) {
  emit({{"event", "failed"}, {"what", what}, {"status", statusText(status)}});
}

// A handler object whose Invoke calls a function; it lives as long as the client.
template <class Interface, class First, class Second>
class Handler final : public larkon::HandlerObject<Interface> {
 public:
  explicit Handler(std::function<HRESULT(First, Second)> invoke) : invoke_(std::move(invoke)) {}
  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override { return invoke_(first, second); }

 private:
  std::function<HRESULT(First, Second)> invoke_;
};

class Client {
 public:
  Client(std::wstring userDataFolder, std::string address)
      : userDataFolder_(std::move(userDataFolder)), address_(std::move(address)) {}

  // False when there is no window or no loader entry point. Later failures, in making the
  // environment or the controller, arrive as "failed" events after this has returned true.
  bool open();
  [[nodiscard]] HWND window() const { return window_; }
  void command(const std::string& line);
  void fitToClient();

 private:
  // First step of a chain: the loader calls environmentCreated, which asks for a controller, and
  // controllerCreated then fills webView_ and reports "ready". Until the chain has run through,
  // controller_ and webView_ are null, so their users check them first.
  void start();
  HRESULT environmentCreated(HRESULT status, webview2::ICoreWebView2Environment* environment);
  HRESULT controllerCreated(HRESULT status, webview2::ICoreWebView2Controller* controller);
  void probe();
  void version();

  std::wstring userDataFolder_;
  std::string address_;  // the last that completed, for a renew
  HWND window_ = nullptr;
  bool handleKeys_ = false;
  // Looked up once in open() and used again by each renew.
  larkon::LoaderLookup loader_;
  // Held as version 5 of the interface, since BrowserProcessExited is registered through it.
  ComPtr<standin::ICoreWebView2Environment5> environment_;
  ComPtr<webview2::ICoreWebView2Controller> controller_;
  ComPtr<webview2::ICoreWebView2> webView_;

  Handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
          webview2::ICoreWebView2Environment*>
      environmentCompleted_{[this](HRESULT status, webview2::ICoreWebView2Environment* environment) {
        return environmentCreated(status, environment);
      }};
  Handler<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
          webview2::ICoreWebView2Controller*>
      controllerCompleted_{[this](HRESULT status, webview2::ICoreWebView2Controller* controller) {
        return controllerCreated(status, controller);
      }};
  Handler<webview2::ICoreWebView2NavigationCompletedEventHandler, webview2::ICoreWebView2*,
          webview2::ICoreWebView2NavigationCompletedEventArgs*>
      navigationCompleted_{[this](webview2::ICoreWebView2* sender,
                                  webview2::ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        int webErrorStatus = 0;
        args->get_IsSuccess(&success);
        args->get_WebErrorStatus(&webErrorStatus);
        larkon::UniqueCoTaskMemString source;
        sender->get_Source(source.receive());
        // A failed navigation leaves the address alone. If A completes and B then fails, renew
        // opens A.
        if (success) address_ = narrow(source.get());
        emit({{"event", "navigationCompleted"}, {"isSuccess", success != FALSE}, {"webErrorStatus", webErrorStatus},
              {"source", narrow(source.get())}});
        return S_OK;
      }};
  Handler<webview2::ICoreWebView2ProcessFailedEventHandler, webview2::ICoreWebView2*,
          webview2::ICoreWebView2ProcessFailedEventArgs*>
      processFailed_{[](webview2::ICoreWebView2*, webview2::ICoreWebView2ProcessFailedEventArgs* args) {
        int kind = 0;
        args->get_ProcessFailedKind(&kind);
        Json event = {{"event", "processFailed"}, {"kind", kind}};
        ComPtr<webview2::ICoreWebView2ProcessFailedEventArgs2> args2;
        // The reason and the exit code belong to a later version of the arguments. When the
        // runtime doesn't offer it, the event is still sent, without those two fields, rather than
        // with zeros that would look like real values.
        if (SUCCEEDED(args->QueryInterface(webview2::ICoreWebView2ProcessFailedEventArgs2::iid,
                                           reinterpret_cast<void**>(args2.GetAddressOf())))) {
          int reason = 0;
          int exitCode = 0;
          args2->get_Reason(&reason);
          args2->get_ExitCode(&exitCode);
          event["reason"] = reason;
          event["exitCode"] = exitCode;
        }
        emit(event);
        return S_OK;
      }};
  Handler<standin::ICoreWebView2BrowserProcessExitedEventHandler, standin::ICoreWebView2Environment*,
          standin::ICoreWebView2BrowserProcessExitedEventArgs*>
      browserProcessExited_{[](standin::ICoreWebView2Environment*,
                               standin::ICoreWebView2BrowserProcessExitedEventArgs* args) {
        standin::BrowserProcessExitKind kind{};
        UINT32 processId = 0;
        args->get_BrowserProcessExitKind(&kind);
        args->get_BrowserProcessId(&processId);
        emit({{"event", "browserProcessExited"}, {"exitKind", kind}, {"processId", processId}});
        return S_OK;
      }};
  Handler<webview2::ICoreWebView2NewBrowserVersionAvailableEventHandler, webview2::ICoreWebView2Environment*,
          IUnknown*>
      newBrowserVersionAvailable_{[](webview2::ICoreWebView2Environment*, IUnknown* args) {
        // Only whether arguments came is reported: the text "object" for a pointer, null for none.
        emit({{"event", "newBrowserVersionAvailable"}, {"args", args ? Json("object") : Json(nullptr)}});
        return S_OK;
      }};
  Handler<webview2::ICoreWebView2AcceleratorKeyPressedEventHandler, webview2::ICoreWebView2Controller*,
          webview2::ICoreWebView2AcceleratorKeyPressedEventArgs*>
      acceleratorKeyPressed_{[this](webview2::ICoreWebView2Controller*,
                                    webview2::ICoreWebView2AcceleratorKeyPressedEventArgs* declared) {
        auto* args = reinterpret_cast<standin::ICoreWebView2AcceleratorKeyPressedEventArgs*>(declared);
        standin::KeyEventKind kind{};
        UINT virtualKey = 0;
        args->get_KeyEventKind(&kind);
        args->get_VirtualKey(&virtualKey);
        // Set inside the callback, while the runtime still waits for the answer. The "handled"
        // field below repeats the handle-keys setting, not the status of this call.
        if (handleKeys_) args->put_Handled(TRUE);
        emit({{"event", "acceleratorKeyPressed"}, {"kind", kind}, {"virtualKey", virtualKey},
              {"handled", handleKeys_}});
        return S_OK;
      }};
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for the messages that arrive while CreateWindowExW is still running, as open() stores the
  // pointer only afterwards; hence the checks below.
  auto* client = reinterpret_cast<Client*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case commandMessage: {
      // Takes ownership before the client is checked, so the line is freed even when there is no
      // client to run it.
      const std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
      if (client) client->command(*line);
      return 0;
    }
    case WM_SIZE:
      if (client) client->fitToClient();
      return 0;
    case WM_DESTROY:
      // Ends the message loop in wmain, and with it the process.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool Client::open() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = CreateSolidBrush(RGB(0x80, 0x40, 0x20));
  windowClass.lpszClassName = L"StandInClient";
  RegisterClassW(&windowClass);
  RECT frame{0, 0, 1000, 700};
  // Grows the rectangle so that the client area, not the whole window, is 1000 by 700. The left
  // and top edges go negative: with borders of 8 pixels, left is -8 and right 1008, so the width
  // passed on is 1016.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  window_ = CreateWindowExW(0, L"StandInClient", L"Larkon Helper", WS_OVERLAPPEDWINDOW, 40, 40,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            windowClass.hInstance, nullptr);
  if (!window_) return false;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(window_, SW_SHOW);
  loader_ = larkon::findEnvironmentEntryPoint();
  if (!loader_.entryPoint) {
    // Written out here rather than through failed(), because the lookup gives its reason as text
    // and there is no HRESULT to show.
    emit({{"event", "failed"}, {"what", "loader: " + loader_.error}});
    return false;
  }
  start();
  return true;
}

void Client::start() {
  // The null arguments ask for the default runtime and default options. The status says only
  // whether the request was taken; the outcome comes to environmentCreated.
  const HRESULT status = loader_.entryPoint(nullptr, userDataFolder_.c_str(), nullptr, &environmentCompleted_);
  if (FAILED(status)) failed("CreateCoreWebView2EnvironmentWithOptions", status);
}

HRESULT Client::environmentCreated(HRESULT status, webview2::ICoreWebView2Environment* environment) {
  // A success status with a null pointer counts as a failure too, and is then reported with status
  // 00000000.
  if (FAILED(status) || !environment) {
    failed("environment", status);
    return S_OK;
  }
  const HRESULT asked = environment->QueryInterface(standin::ICoreWebView2Environment5::iid,
                                                    reinterpret_cast<void**>(environment_.ReleaseAndGetAddressOf()));
  if (FAILED(asked)) {
    failed("QueryInterface(ICoreWebView2Environment5)", asked);
    return S_OK;
  }
  // One token serves every registration and is overwritten each time, because nothing here
  // unsubscribes.
  EventRegistrationToken token;
  environment_->add_BrowserProcessExited(&browserProcessExited_, &token);
  environment_->add_NewBrowserVersionAvailable(&newBrowserVersionAvailable_, &token);
  const HRESULT call = environment_->CreateCoreWebView2Controller(window_, &controllerCompleted_);
  if (FAILED(call)) failed("CreateCoreWebView2Controller", call);
  return S_OK;
}

HRESULT Client::controllerCreated(HRESULT status, webview2::ICoreWebView2Controller* controller) {
  if (FAILED(status) || !controller) {
    failed("controller", status);
    return S_OK;
  }
  // The callback's pointer is only lent. This assignment adds the reference that keeps the
  // controller alive after the return.
  controller_ = controller;
  controller_->get_CoreWebView2(webView_.ReleaseAndGetAddressOf());
  EventRegistrationToken token;
  // Registered before Navigate below, so that the first page's events are not missed.
  webView_->add_NavigationCompleted(&navigationCompleted_, &token);
  webView_->add_ProcessFailed(&processFailed_, &token);
  controller_->add_AcceleratorKeyPressed(&acceleratorKeyPressed_, &token);
  // Any WM_SIZE so far found no controller and did nothing, so the web view gets its first size
  // here.
  fitToClient();
  // Accelerator keys are reported only while the web view has the focus.
  controller_->MoveFocus(webview2::moveFocusReasonProgrammatic);
  webView_->Navigate(wide(address_).c_str());
  larkon::UniqueCoTaskMemString version;
  environment_->get_BrowserVersionString(version.receive());
  // Says that the web view exists, not that the page has loaded; navigationCompleted tells that.
  emit({{"event", "ready"}, {"browserVersion", narrow(version.get())}});
  return S_OK;
}

void Client::fitToClient() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void Client::command(const std::string& line) {
  const std::string name = line.substr(0, line.find(' '));
  const std::string argument = line.size() > name.size() ? line.substr(name.size() + 1) : std::string();
  // Without a web view, navigate and reload match no branch and end in the "unknown command"
  // event.
  if (name == "navigate" && webView_) {
    webView_->Navigate(wide(argument).c_str());
  } else if (name == "reload" && webView_) {
    webView_->Reload();
  } else if (name == "probe") {
    probe();
  } else if (name == "version") {
    version();
  } else if (name == "handle-keys") {
    // Exactly "on" turns it on; any other argument, or none, turns it off.
    handleKeys_ = argument == "on";
  } else if (name == "renew") {
    // Close comes first, while the controller is still held; the references then go from the web
    // view up to the environment. start() follows at once, without waiting for
    // browserProcessExited, so the old browser may still be running on the same folder.
    if (controller_) controller_->Close();
    webView_.Reset();
    controller_.Reset();
    environment_.Reset();
    start();
  } else if (name == "close") {
    DestroyWindow(window_);
  } else {
    emit({{"event", "failed"}, {"what", "unknown command: " + line}});
  }
}

// Calls that change nothing the tests look at, on the controller and the web view as they are.
void Client::probe() {
  // An explicit object, so that with nothing to call the results read {} and not null.
  Json results = Json::object();
  if (controller_) {
    RECT bounds{};
    GetClientRect(window_, &bounds);
    BOOL visible = FALSE;
    // A separate pointer, so that the probe leaves webView_ as it is.
    ComPtr<webview2::ICoreWebView2> webView;
    results["put_Bounds"] = statusText(controller_->put_Bounds(bounds));
    results["get_IsVisible"] = statusText(controller_->get_IsVisible(&visible));
    results["MoveFocus"] = statusText(controller_->MoveFocus(webview2::moveFocusReasonProgrammatic));
    results["NotifyParentWindowPositionChanged"] = statusText(controller_->NotifyParentWindowPositionChanged());
    results["get_CoreWebView2"] = statusText(controller_->get_CoreWebView2(webView.GetAddressOf()));
  }
  if (webView_) {
    larkon::UniqueCoTaskMemString source;
    results["get_Source"] = statusText(webView_->get_Source(source.receive()));
    // No completion handler is given: only the status of the call itself matters here.
    results["ExecuteScript"] = statusText(webView_->ExecuteScript(L"1", nullptr));
    results["PostWebMessageAsString"] = statusText(webView_->PostWebMessageAsString(L"probe"));
    results["Reload"] = statusText(webView_->Reload());
  }
  emit({{"event", "probe"}, {"results", results}});
}

// The loader's version function, where a WebView2Loader.dll gives one, and what the built-in
// loader would start now.
void Client::version() {
  Json event = {{"event", "version"}};
  // Finds the DLL only if it is already loaded and doesn't load it. Otherwise the event has no
  // "loader" field.
  if (const HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll")) {
    const auto function = reinterpret_cast<webview2::BrowserVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    const auto compare = reinterpret_cast<standin::CompareBrowserVersionsFunction>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CompareBrowserVersions")));
    if (function && compare) {
      larkon::UniqueCoTaskMemString version;
      const HRESULT status = function(nullptr, version.receive());
      // Against the running environment's version, as a program asks whether to restart for it.
      larkon::UniqueCoTaskMemString running;
      if (environment_) environment_->get_BrowserVersionString(running.receive());
      int order = 0;
      const HRESULT compared = compare(version.get(), running.get(), &order);
      event["loader"] = {{"status", statusText(status)}, {"version", narrow(version.get())},
                         {"compareWithRunning", SUCCEEDED(compared) ? Json(order) : Json(statusText(compared))}};
    }
  }
  const larkon::RuntimeChoice choice = larkon::chooseRuntime("", larkon::liveEvergreenSystem());
  event["builtInLoaderFinds"] = choice.status == 0 ? Json(choice.clientDll) : Json(nullptr);
  emit(event);
}

// Standard input's lines, handed to the window's thread.
DWORD WINAPI readCommands(void* window) {
  // Keeps an unfinished line between reads: "rel" and then "oad\n" make one "reload". Text after
  // the last line break is never posted.
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto* posted = new std::string(std::move(line));
      // Only a successful post hands the string over; once the window is gone, posting fails and
      // it is freed here.
      if (!PostMessageW(static_cast<HWND>(window), commandMessage, 0, reinterpret_cast<LPARAM>(posted))) {
        delete posted;
      }
    }
  }
  // The end of the input stops only this thread. The window stays open until it is closed.
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: standin_client <user data folder> <address>\n", stderr);
    return 2;
  }
  // In text mode the C runtime would write each "\n" as "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  // WebView2 needs a single-threaded apartment whose thread pumps messages; its callbacks arrive
  // through the loop below.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  Client client(argv[1], narrow(argv[2]));
  // The reader starts only after this, when the window and its client pointer are in place.
  // Commands sent earlier wait in standard input.
  if (!client.open()) return 1;
  // The window's handle outlives the reader: the process ends with the window.
  CloseHandle(CreateThread(nullptr, 0, &readCommands, client.window(), 0, nullptr));
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison stops the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
