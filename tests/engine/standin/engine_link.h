#pragma once
// The stand-in's line to the engine host (tests/engine/host): one TCP connection on loopback to the
// address in LARKON_ENGINE_HOST ("127.0.0.1:<port>"), one line of JSON per message each way, after
// a first line that is the host's token from LARKON_ENGINE_TOKEN (the host closes a connection
// without it: other users of the machine can reach the port, but not the program's environment).
// Everything happens on the thread that opened it, the program's UI thread: the socket reports to
// a hidden message window (WSAAsyncSelect), so that replies and events arrive through that
// thread's message queue, as WebView2 delivers its completions and events.
//
//   std::shared_ptr<EngineLink> link = EngineLink::open();
//   link->request({{"op", "addScript"}, {"source", script}}, [](const Json& reply) { ... });
//   link->on("webMessage", [](const Json& event) { ... });
//   link->post([] { ... });   // later, from the message queue
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

using Json = nlohmann::json;

// Typed reads of a message's members; empty or 0 when absent or of another type.
std::string textMember(const Json& message, const char* name);
std::int64_t numberMember(const Json& message, const char* name);
bool flagMember(const Json& message, const char* name);

class EngineLink : public std::enable_shared_from_this<EngineLink> {
 public:
  using Handler = std::function<void(const Json&)>;

  // A link whose connection is made, or one that is not connected (its requests are then answered
  // {"ok": false, "error": why}); either way it can post tasks.
  static std::shared_ptr<EngineLink> open();
  EngineLink(const EngineLink&) = delete;
  EngineLink& operator=(const EngineLink&) = delete;
  ~EngineLink();  // the connection closes: the host ends the engine

  [[nodiscard]] bool connected() const { return socket_ != INVALID_SOCKET; }

  // A request with an answer: the reply ({"ok": true|false, ...}) goes to `reply`; a lost
  // connection answers {"ok": false}.
  void request(Json message, Handler reply);
  // A message without an answer.
  void send(const Json& message);
  // One handler per event name ({"event": name, ...}); an empty handler removes it.
  void on(const std::string& event, Handler handler);
  // Runs the task on this thread, later, from the message queue.
  void post(std::function<void()> task);

 private:
  EngineLink();
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void connect();
  void socketEvent(int event, int error);
  void readAvailable();
  void dispatchReceived();
  void writeQueued();
  void disconnect(const std::string& reason);

  HWND window_ = nullptr;
  SOCKET socket_ = INVALID_SOCKET;
  std::string error_;
  std::string received_;
  std::deque<Json> inbox_;
  bool dispatching_ = false;
  std::string outgoing_;
  std::int64_t lastRequest_ = 0;
  std::map<std::int64_t, Handler> replies_;
  std::map<std::string, Handler> events_;
};

}  // namespace standin
