#include "standin/bare_echo.h"

#include <string>

#include "base/win/environment.h"

namespace standin {

bool bareEchoWanted() {
  static const bool wanted = !larkon::environmentVariable("LARKON_STANDIN_BARE_ECHO").empty();
  return wanted;
}

bool answerAsBareEcho(EngineLink& link, const Json& event) {
  const Json message = Json::parse(textMember(event, "json"), nullptr, false);
  if (!message.is_string()) return false;
  const std::string& text = message.get_ref<const std::string&>();
  link.send({{"op", "postMessage"}, {"text", text}, {"isJson", false}});
  const Json call = Json::parse(text, nullptr, false);
  if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer()) return true;
  // The program's reply script (window/remote_call.h), for a call answered with null.
  const std::string id = call["id"].dump();
  link.request({{"op", "executeScript"},
                {"source", "window._rpc[" + id + "].resolve(null); window._rpc[" + id + "] = undefined"}},
               [](const Json&) {});
  return true;
}

}  // namespace standin
