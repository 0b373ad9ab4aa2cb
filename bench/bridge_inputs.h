#pragma once
// Page messages for the bridge benchmarks: a typical remote call, a large params array and deep
// nesting, each built to a requested size.
#include <cstddef>
#include <string>

namespace larkon::bench {

// About 100 bytes, the shape the panel sends.
inline const std::string typicalCall =
    R"({"id":1042,"method":"printReceipt","params":["A-20931",)"
    R"({"copies":2,"printer":"front"},true]})";

// A call whose params array holds about `bytes` bytes of mixed strings and numbers.
inline std::string largeParamsCall(std::size_t bytes) {
  std::string text = R"({"id":7,"method":"importPrices","params":[)";
  const std::string item = R"("SKU-004217",1249.50,{"q":12,"w":"ware"},)";
  text.reserve(bytes + 64);
  while (text.size() + item.size() < bytes) text += item;
  text += R"(null]})";
  return text;
}

// A call whose params array nests `depth` arrays deep.
inline std::string deepCall(std::size_t depth) {
  std::string text = R"({"id":9,"method":"m","params":)";
  text.append(depth, '[');
  text.append(depth, ']');
  text += '}';
  return text;
}

}  // namespace larkon::bench
