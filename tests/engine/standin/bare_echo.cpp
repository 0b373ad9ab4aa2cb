#include "standin/bare_echo.h"

#include <cstdint>
#include <string>

#include "base/win/environment.h"
#include "window/remote_call.h"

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
  // The program's own reply script, for a call answered with null.
  link.request({{"op", "executeScript"}, {"source", larkon::replyScript(call["id"].get<std::int64_t>(), "null")}},
               [](const Json&) {});
  return true;
}

}  // namespace standin
