#pragma once
// Remote calls from the page: a small JSON request answered with a reply script run in the page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window/task_queue.h"

namespace larkon {

struct RemoteCall {
  std::int64_t id = 0;
  std::string method;
};

// Reads the text of one page message as a remote call: one JSON object whose keys "id" (a whole
// number in the signed 64-bit range), "method" (a string) and "params" (an array) are matched
// without regard to ASCII letter case; null counts as absent, other keys are ignored, and the text
// "null" is a call with id 0. Where no key's rule looks (inside "params", other keys and their
// values, the method's text) only JSON's grammar (RFC 8259) counts: an unpaired surrogate escape
// is taken and read as U+FFFD, a number of any size is taken, and nesting of any depth. One pass
// over the text, which allocates nothing for a call but its method's text (and a bit per level
// beyond 64 levels of nesting). On refusal, fills `error` with a brief text saying what was wrong
// and where (byte positions count from 1); page content appears in it only as a short quote of
// the page's own bytes as they stand (at most 40), which a log line escapes.
//
//   readRemoteCall(R"({"ID":7,"method":"\uD83D","params":[1e400]})", error)
//       // id 7, method "\xEF\xBF\xBD" (U+FFFD)
//   readRemoteCall(R"({"id":5,"params":[tru]})", error)
//       // nullopt; error "syntax error at byte 22: invalid literal; last read: 'tru]'"
[[nodiscard]] std::optional<RemoteCall> readRemoteCall(std::string_view text, std::string& error);

// "window._rpc[" id "].resolve(" result "); window._rpc[" id "] = undefined"
std::string replyScript(std::int64_t id, std::string_view resultJson);

// The handler of page messages. A remote call gets one task queued with postTask that runs its
// reply script with runScript (never inside this call); any other text gets one log line
// "invalid RPC message: <error>" and no task.
void answerPageMessage(std::string_view text, const std::function<void(Task)>& postTask,
                       std::function<void(const std::string&)> runScript);

}  // namespace larkon
