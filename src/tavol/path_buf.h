// A path text of at most 260 characters held in place. Changes that would not fit are refused
// whole (the text stays as it was) and remembered, so a path is never cut short into the name of
// another file.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tavol {

class PathBuf {
 public:
  static constexpr std::size_t kCapacity = 260;  // characters, without the terminator
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  PathBuf() { text_[0] = '\0'; }
  explicit PathBuf(std::string_view text) : PathBuf() { assign(text); }

  // Each returns false, and leaves the text unchanged, when the result would be too long.
  bool assign(std::string_view text) {
    clear();
    return append(text);
  }
  bool append(std::string_view text) {
    if (text.size() > kCapacity - length_) return refuse();
    std::memmove(text_ + length_, text.data(), text.size());
    length_ += text.size();
    text_[length_] = '\0';
    return true;
  }
  bool append(std::size_t count, char c) {
    if (count > kCapacity - length_) return refuse();
    std::memset(text_ + length_, c, count);
    length_ += count;
    text_[length_] = '\0';
    return true;
  }
  // Removes count characters from pos on (all of them by default).
  void erase(std::size_t pos, std::size_t count = npos) {
    if (pos >= length_) return;
    if (count > length_ - pos) count = length_ - pos;
    std::memmove(text_ + pos, text_ + pos + count, length_ - pos - count);
    length_ -= count;
    text_[length_] = '\0';
  }
  // The position of the last character that is one of set; npos when none is.
  std::size_t find_last_of(const char* set) const {
    for (std::size_t i = length_; i-- > 0;) {
      if (std::strchr(set, text_[i]) && text_[i] != '\0') return i;
    }
    return npos;
  }
  void clear() {
    length_ = 0;
    text_[0] = '\0';
    overflowed_ = false;
  }

  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, length_}; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  // Whether a change was refused since the last assign or clear.
  bool overflowed() const { return overflowed_; }

 private:
  bool refuse() {
    overflowed_ = true;
    return false;
  }

  char text_[kCapacity + 1];
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

}  // namespace tavol
