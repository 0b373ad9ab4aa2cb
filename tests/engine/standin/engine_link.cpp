#include "standin/engine_link.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

#include "base/win/environment.h"
#include "standin/dll_module.h"

namespace standin {

namespace {

constexpr UINT socketMessage = WM_APP + 1;
constexpr UINT taskMessage = WM_APP + 2;
constexpr wchar_t windowClassName[] = L"LarkonEngineLink";

// Text whose UTF-8 may be broken (lone surrogates from the program) goes out with U+FFFD.
std::string line(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string textMember(const Json& message, const char* name) {
  const auto found = message.find(name);
  return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only whole numbers count: 3 gives 3, while 3.0 is parsed as a floating-point value and gives 0.
std::int64_t numberMember(const Json& message, const char* name) {
  const auto found = message.find(name);
  return found != message.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

bool flagMember(const Json& message, const char* name) {
  const auto found = message.find(name);
  return found != message.end() && found->is_boolean() && found->get<bool>();
}

std::shared_ptr<EngineLink> EngineLink::open() {
  // The constructor is private, so std::make_shared cannot reach it; the shared_ptr is needed all
  // the same for weak_from_this in windowProcedure.
  std::shared_ptr<EngineLink> link(new EngineLink);
  link->connect();
  return link;
}

EngineLink::EngineLink() {
  // A static, so that the class is registered once however many links are opened.
  static const ATOM windowClass = [] {
    WNDCLASSW windowClassInfo{};
    windowClassInfo.lpfnWndProc = &EngineLink::windowProcedure;
    windowClassInfo.hInstance = dllModule();
    windowClassInfo.lpszClassName = windowClassName;
    return RegisterClassW(&windowClassInfo);
  }();
  static_cast<void>(windowClass);
  window_ = CreateWindowExW(0, windowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, dllModule(), nullptr);
  // Messages sent during CreateWindowExW come before this and find a null link, which
  // windowProcedure passes on to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

EngineLink::~EngineLink() {
  // Closed directly and not through disconnect: requests still waiting are dropped without an
  // answer, since their handlers must not run on a link being destroyed.
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  // Tasks still queued will not run: their captures are released here.
  MSG message;
  while (PeekMessageW(&message, window_, taskMessage, taskMessage, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
  DestroyWindow(window_);
}

void EngineLink::connect() {
  const std::string address = larkon::environmentVariable("LARKON_ENGINE_HOST");
  const size_t colon = address.rfind(':');
  sockaddr_in host{};
  host.sin_family = AF_INET;
  const int port = colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.substr(0, colon).c_str(), &host.sin_addr) != 1) {
    error_ = "LARKON_ENGINE_HOST is not <IPv4 address>:<port>: \"" + address + "\"";
    return;
  }
  // The host serves a connection only once its first line is the token it handed the program.
  const std::string token = larkon::environmentVariable("LARKON_ENGINE_TOKEN");
  if (token.empty() || token.find('\n') != std::string::npos) {
    error_ = "LARKON_ENGINE_TOKEN does not hold the engine host's token";
    return;
  }
  host.sin_port = htons(static_cast<u_short>(port));
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error_ = "WSAStartup failed";
    return;
  }
  const SOCKET made = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (made == INVALID_SOCKET || ::connect(made, reinterpret_cast<const sockaddr*>(&host), sizeof host) != 0) {
    error_ = "cannot connect to the engine host at " + address + ": error " + std::to_string(WSAGetLastError());
    if (made != INVALID_SOCKET) closesocket(made);
    return;
  }
  const BOOL noDelay = TRUE;
  setsockopt(made, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  socket_ = made;
  WSAAsyncSelect(socket_, window_, socketMessage, FD_READ | FD_WRITE | FD_CLOSE);
  outgoing_ = token + "\n";
  writeQueued();
}

void EngineLink::request(Json message, Handler reply) {
  if (!connected()) {
    // The failure comes from the message queue, after this call has returned; the reason is copied
    // now.
    post([reply = std::move(reply), why = error_] { reply({{"ok", false}, {"error", why}}); });
    return;
  }
  const std::int64_t id = ++lastRequest_;
  message["id"] = id;
  // Stored before sending, because a failing write runs disconnect, which answers from replies_.
  // In that case the reply runs before request returns.
  replies_.emplace(id, std::move(reply));
  send(message);
}

void EngineLink::send(const Json& message) {
  if (!connected()) return;
  // Appended behind whatever is still unsent, so messages stay whole and in order even when the
  // socket took only part of an earlier one.
  outgoing_ += line(message);
  writeQueued();
}

void EngineLink::on(const std::string& event, Handler handler) {
  if (handler) {
    events_[event] = std::move(handler);
  } else {
    events_.erase(event);
  }
}

void EngineLink::post(std::function<void()> task) {
  // The task travels as a raw pointer in lParam. Whoever takes the message out deletes it:
  // windowProcedure after running it, or the destructor without running it. If posting fails, it
  // is deleted here and never runs.
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(window_, taskMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

LRESULT CALLBACK EngineLink::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* link = reinterpret_cast<EngineLink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == taskMessage) {
    // The task may hold the last reference to the link, as in createEnvironment, so link must not
    // be touched once it has run.
    const std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
    (*task)();
    return 0;
  }
  // A notification can still be queued for a socket closed since; comparing the handles drops it.
  if (message == socketMessage && link && static_cast<SOCKET>(wParam) == link->socket_) {
    // A handler may drop the last reference to the link: it ends after this message.
    const std::shared_ptr<EngineLink> keep = link->weak_from_this().lock();
    link->socketEvent(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void EngineLink::socketEvent(int event, int error) {
  if (error != 0) {
    disconnect("the engine host's connection failed: error " + std::to_string(error));
  } else if (event == FD_READ) {
    readAvailable();
  } else if (event == FD_WRITE) {
    writeQueued();
  } else if (event == FD_CLOSE) {
    // The host's last lines may still lie in the socket's buffer, so they are read and dispatched
    // before the waiting requests are failed.
    readAvailable();
    disconnect("the engine host closed the connection");
  }
}

void EngineLink::readAvailable() {
  char buffer[65536];
  for (;;) {
    const int got = recv(socket_, buffer, sizeof buffer, 0);
    // Ends on 0 (closed by the host) and on errors, including the usual WSAEWOULDBLOCK when
    // nothing is left; disconnecting is left to socketEvent.
    if (got <= 0) break;
    received_.append(buffer, static_cast<size_t>(got));
  }
  // Every whole line read, then one erase: erasing line by line would move the rest each time.
  size_t start = 0;
  // With "ab\ncd\nef" received, start goes 0, 3, 6; "ab" and "cd" are parsed, and the erase leaves
  // "ef" to be completed by a later read.
  for (size_t end; (end = received_.find('\n', start)) != std::string::npos; start = end + 1) {
    Json message = Json::parse(received_.begin() + static_cast<std::ptrdiff_t>(start),
                               received_.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    // A line that is not valid JSON is skipped without ending the connection.
    if (!message.is_discarded()) inbox_.push_back(std::move(message));
  }
  received_.erase(0, start);
  dispatchReceived();
}

// A handler that runs a nested message loop may bring the next socket message in: that one only
// adds to the inbox, which the outer call goes on emptying, in order.
void EngineLink::dispatchReceived() {
  if (dispatching_) return;
  dispatching_ = true;
  while (!inbox_.empty()) {
    const Json message = std::move(inbox_.front());
    inbox_.pop_front();
    // An integer id marks a reply. One that no request waits for is dropped and not tried as an
    // event.
    if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      const auto waiting = replies_.find(id->get<std::int64_t>());
      if (waiting == replies_.end()) continue;
      // Taken out of the map before the call, so that a disconnect from within the handler cannot
      // answer the same request twice.
      const Handler reply = std::move(waiting->second);
      replies_.erase(waiting);
      reply(message);
    } else if (const auto handler = events_.find(textMember(message, "event")); handler != events_.end()) {
      const Handler copy = handler->second;  // the handler may replace itself
      copy(message);
    }
  }
  dispatching_ = false;
}

void EngineLink::writeQueued() {
  while (!outgoing_.empty() && connected()) {
    // At most 1 MiB per call, which also keeps the length within int; the loop sends the rest.
    const int sent = ::send(socket_, outgoing_.data(), static_cast<int>(std::min<size_t>(outgoing_.size(), 1 << 20)), 0);
    if (sent > 0) {
      outgoing_.erase(0, static_cast<size_t>(sent));
    } else if (WSAGetLastError() != WSAEWOULDBLOCK) {
      disconnect("cannot write to the engine host: error " + std::to_string(WSAGetLastError()));
    } else {
      return;  // FD_WRITE comes when there is room again
    }
  }
}

void EngineLink::disconnect(const std::string& reason) {
  if (socket_ == INVALID_SOCKET) return;
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
  error_ = reason;
  outgoing_.clear();
  std::map<std::int64_t, Handler> waiting;
  // The socket is already marked closed and replies_ emptied before any reply runs, so a handler
  // that makes a new request gets its failure posted and does not alter the map being walked.
  waiting.swap(replies_);
  for (auto& [id, reply] : waiting) reply({{"ok", false}, {"error", reason}});
}

}  // namespace standin
