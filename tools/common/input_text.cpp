#include "common/input_text.h"

#include <algorithm>

namespace solvic::cli {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void InputTextDecoder::decode(std::string_view bytes, std::string& out) {
  if (encoding_ == Encoding::kUnknown) {
    start_.append(bytes);
    if (startsWith(start_, kUtf8Mark)) {
      encoding_ = Encoding::kUtf8;
      out.append(start_, kUtf8Mark.size());
    } else if (startsWith(start_, kUtf16LeMark)) {
      encoding_ = Encoding::kUtf16Le;
      decodeUtf16(std::string_view(start_).substr(kUtf16LeMark.size()), out);
    } else if (startsWith(start_, kUtf16BeMark)) {
      encoding_ = Encoding::kUtf16Be;
      decodeUtf16(std::string_view(start_).substr(kUtf16BeMark.size()), out);
    } else if (!startsWith(kUtf8Mark, start_) && !startsWith(kUtf16LeMark, start_) &&
               !startsWith(kUtf16BeMark, start_)) {
      // No mark, and none can come: plain bytes, taken as UTF-8.
      encoding_ = Encoding::kUtf8;
      out.append(start_);
    }
    if (encoding_ != Encoding::kUnknown) std::string().swap(start_);
    return;
  }
  if (encoding_ == Encoding::kUtf8) {
    out.append(bytes);
  } else {
    decodeUtf16(bytes, out);
  }
}

void InputTextDecoder::finish(std::string& out) {
  if (encoding_ == Encoding::kUnknown) out.append(start_);
  if (!oddByte_.empty() || highSurrogate_ != 0) appendCodePoint(kReplacement, out);
  start_.clear();
  oddByte_.clear();
  highSurrogate_ = 0;
}

void InputTextDecoder::decodeUtf16(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!oddByte_.empty()) {
    joined = oddByte_;
    joined.append(bytes);
    bytes = joined;
    oddByte_.clear();
  }
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(encoding_ == Encoding::kUtf16Le ? first | second << 8
                                                                            : first << 8 | second);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (highSurrogate_ != 0) appendCodePoint(kReplacement, out);
      highSurrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_ == 0) {
        appendCodePoint(kReplacement, out);
      } else {
        appendCodePoint(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00), out);
        highSurrogate_ = 0;
      }
    } else {
      if (highSurrogate_ != 0) appendCodePoint(kReplacement, out);
      highSurrogate_ = 0;
      appendCodePoint(unit, out);
    }
  }
  if (i < bytes.size()) oddByte_.assign(1, bytes[i]);
}

void InputTextDecoder::appendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool looksLikeUtf16WithoutMark(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  // Count, at even and at odd places, the NULs and the ASCII characters.
  std::size_t nuls[2] = {0, 0}, ascii[2] = {0, 0};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0) ++nuls[i % 2];
    if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t') ++ascii[i % 2];
  }
  const std::size_t half[2] = {(bytes.size() + 1) / 2, bytes.size() / 2};
  for (int zeros = 0; zeros < 2; ++zeros) {
    const int text = 1 - zeros;
    if (nuls[zeros] + 1 >= half[zeros] && ascii[text] + 1 >= half[text] && nuls[text] == 0)
      return true;
  }
  return false;
}

bool decodeMarkedText(std::vector<std::uint8_t>& bytes, const std::string& name,
                      std::string& error) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!startsWith(raw, kUtf8Mark) && !startsWith(raw, kUtf16LeMark) &&
      !startsWith(raw, kUtf16BeMark)) {
    if (looksLikeUtf16WithoutMark(raw)) error = name + " " + std::string(kUtf16WithoutMarkWords);
    return false;
  }
  InputTextDecoder decoder;
  std::string text;
  decoder.decode(raw, text);
  decoder.finish(text);
  bytes.assign(text.begin(), text.end());
  return true;
}

DecodingStreamBuffer::int_type DecodingStreamBuffer::underflow() {
  while (gptr() == egptr()) {
    if (finished_) return traits_type::eof();
    char raw[4096];
    std::streamsize got = 0;
    const std::streamsize waiting = source_->in_avail();
    if (waiting > 0) {
      got = source_->sgetn(raw, std::min<std::streamsize>(waiting, sizeof raw));
    } else if (const int_type c = source_->sbumpc(); c != traits_type::eof()) {
      raw[0] = traits_type::to_char_type(c);
      got = 1;
    }
    decoded_.clear();
    if (got > 0) {
      decoder_.decode(std::string_view(raw, static_cast<std::size_t>(got)), decoded_);
    } else {
      decoder_.finish(decoded_);
      finished_ = true;
    }
    setg(decoded_.data(), decoded_.data(), decoded_.data() + decoded_.size());
  }
  return traits_type::to_int_type(*gptr());
}

}  // namespace solvic::cli
