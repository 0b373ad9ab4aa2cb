#pragma once
// scripts/bench's floor for the remote-call round trip (tests/engine/bench.mjs): with
// LARKON_STANDIN_BARE_ECHO set in the program's environment, the stand-in answers each message of
// the page itself, as the program does (the message posted back as it came, then for a call with
// an id the reply script that resolves it with null), and the program never hears of it. The
// page, the engine host and the link are those of every call; what is left out is what the
// program adds. Bench equipment: the program knows nothing of it.
//
//   if (bareEchoWanted() && answerAsBareEcho(*link, event)) return;   // in place of the event
#include "standin/engine_link.h"

namespace standin {

// Whether LARKON_STANDIN_BARE_ECHO is set (read once).
bool bareEchoWanted();

// Answers the engine's webMessage event; false for a message that is not a string, which the
// program would not answer either (it then goes to the program as usual).
bool answerAsBareEcho(EngineLink& link, const Json& event);

}  // namespace standin
