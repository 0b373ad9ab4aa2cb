/*
 * Parses a small, strict subset of XML by recursive descent and flattens it into a list of
 * strings, so that two manifests can be compared as lists. One position moves forward through the
 * text; each method starts there and leaves it after what it accepted. The declaration and each
 * element add one event with their attributes, in document order, and non-blank text adds another.
 * Any failure travels up as false, and the caller gets nullopt without the events gathered so far.
 */
#include "manifest_reader.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace image_test {
namespace {

class ManifestReader {
 public:
  explicit ManifestReader(std::string_view text) : text_(text) {}

  std::optional<std::vector<std::string>> read() {
    if (!readDocument()) return std::nullopt;
    // Moves the list out, so a reader serves for one call only.
    return std::move(events_);
  }

 private:
  bool readDocument() {
    if (!startsWith("<?xml ")) return false;
    // Steps over "<?xml" but leaves the blank, because readAttributes wants a blank before the
    // first attribute.
    position_ += 5;
    std::string declaration = "?xml";
    if (!readAttributes(declaration) || !consume("?>")) return false;
    events_.push_back(declaration);
    skipMisc();
    if (!startsWith("<") || !readElement("")) return false;
    skipMisc();
    // Anything left after the root element and its trailing comments makes the document invalid,
    // such as a second root.
    return position_ == text_.size();
  }

  // Calls itself for child elements, handing down its path: inside a, the element b with x="1" is
  // recorded as a/b x="1". The caller has seen '<' but not consumed it.
  bool readElement(const std::string& parentPath) {
    ++position_;  // '<'
    const std::string name = readName();
    if (name.empty()) return false;
    const std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    std::string event = path;
    if (!readAttributes(event)) return false;
    events_.push_back(event);
    if (consume("/>")) return true;
    if (!consume(">")) return false;
    for (;;) {
      const std::size_t textStart = position_;
      while (position_ < text_.size() && text_[position_] != '<') ++position_;
      std::string content;
      // Text is decoded in the stretches between tags, so a comment in the middle splits it into
      // two events. Blank stretches, such as indentation, are checked but not recorded.
      if (!decode(text_.substr(textStart, position_ - textStart), content)) return false;
      if (content.find_first_not_of(" \t\r\n") != std::string::npos) {
        events_.push_back(path + " text \"" + content + "\"");
      }
      if (position_ >= text_.size()) return false;
      if (startsWith("</")) {
        position_ += 2;
        // The closing name must equal this element's own, which rejects crossed tags.
        if (readName() != name) return false;
        skipBlanks();
        return consume(">");
      }
      if (startsWith("<!--")) {
        if (!skipComment()) return false;
      } else if (!readElement(path)) {
        return false;
      }
    }
  }

  // Appends ` name="value"` for each attribute; stops before '>', '/>' or '?>'.
  bool readAttributes(std::string& event) {
    std::vector<std::string> seen;
    for (;;) {
      const bool blank = skipBlanks();
      if (position_ >= text_.size()) return false;
      const char next = text_[position_];
      // Does not consume the character; the caller decides whether "?>", "/>" or ">" is acceptable
      // here.
      if (next == '>' || next == '/' || next == '?') return true;
      if (!blank) return false;  // attributes are separated by blanks
      const std::string name = readName();
      // A repeated attribute name fails the document, as XML demands.
      if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
      seen.push_back(name);
      skipBlanks();
      if (!consume("=")) return false;
      skipBlanks();
      if (position_ >= text_.size() || (text_[position_] != '"' && text_[position_] != '\'')) return false;
      const char quote = text_[position_++];
      // Looks for the same quote that opened the value, so the other kind may appear inside it.
      const std::size_t end = text_.find(quote, position_);
      if (end == std::string_view::npos) return false;
      std::string value;
      if (!decode(text_.substr(position_, end - position_), value) || value.find('<') != std::string::npos) {
        return false;
      }
      position_ = end + 1;
      event += " " + name + "=\"" + value + "\"";
    }
  }

  // Replaces the five predefined entities and refuses any other '&', numeric references included.
  // The text is passed once and results are not decoded again: &amp;lt; becomes &lt; and stays so.
  static bool decode(std::string_view raw, std::string& out) {
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (std::size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        out.push_back(raw[i++]);
        continue;
      }
      const auto match = std::find_if(std::begin(entities), std::end(entities),
                                      [&](const auto& entity) { return raw.substr(i).starts_with(entity.first); });
      if (match == std::end(entities)) return false;
      out.push_back(match->second);
      i += match->first.size();
    }
    return true;
  }

  // Returns an empty string and stays put when no name starts here; callers treat that as an
  // error. Digits, '-' and '.' are accepted only after the first character.
  std::string readName() {
    const std::size_t start = position_;
    auto isNameChar = [](char c, bool first) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
      return letter || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    };
    while (position_ < text_.size() && isNameChar(text_[position_], position_ == start)) ++position_;
    return std::string(text_.substr(start, position_ - start));
  }

  bool skipBlanks() {
    const std::size_t start = position_;
    while (position_ < text_.size() && std::string_view(" \t\r\n").find(text_[position_]) != std::string_view::npos) {
      ++position_;
    }
    return position_ != start;
  }

  bool skipComment() {
    // The search starts after the four characters of "<!--", so its own dashes cannot serve as the
    // end.
    const std::size_t end = text_.find("-->", position_ + 4);
    if (end == std::string_view::npos) return false;
    position_ = end + 3;
    return true;
  }

  // Blanks and comments around the root element.
  void skipMisc() {
    // An unclosed comment ends the loop with the position still on "<!--", and readDocument then
    // fails there.
    for (;;) {
      skipBlanks();
      if (!startsWith("<!--") || !skipComment()) return;
    }
  }

  // At the end of the text substr gives an empty view, so the test is simply false.
  bool startsWith(std::string_view prefix) const { return text_.substr(position_).starts_with(prefix); }
  bool consume(std::string_view token) {
    if (!startsWith(token)) return false;
    position_ += token.size();
    return true;
  }

  // Only a view: the caller's text must stay alive while the reader works. The events are strings
  // of their own.
  std::string_view text_;
  std::size_t position_ = 0;
  std::vector<std::string> events_;
};

}  // namespace

std::optional<std::vector<std::string>> readManifest(std::string_view text) { return ManifestReader(text).read(); }

}  // namespace image_test
