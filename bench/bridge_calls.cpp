// Runs N typical remote calls through the reader and the reply script, for instruction counts
// under callgrind: two runs with different N, and the difference divided by the difference in
// N is the cost of one call, with start-up cancelled out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bridge_inputs.h"
#include "window/remote_call.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bridge_calls <number of calls>\n", stderr);
    return 2;
  }
  const long calls = std::strtol(argv[1], nullptr, 10);
  const std::string& text = larkon::bench::typicalCall;
  std::string error;
  std::size_t replyBytes = 0;
  for (long i = 0; i < calls; ++i) {
    const std::optional<larkon::RemoteCall> call = larkon::readRemoteCall(text, error);
    if (!call) {
      std::fprintf(stderr, "bridge_calls: %s\n", error.c_str());
      return 1;
    }
    replyBytes += larkon::replyScript(call->id, "null").size();
  }
  // Printing the total keeps the work from being optimised away.
  std::printf("%ld calls, %zu reply bytes\n", calls, replyBytes);
  return 0;
}
