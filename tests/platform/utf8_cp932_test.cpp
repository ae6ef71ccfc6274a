// The transcoding of UTF-8 into CP932 by the table: against the host's
// converter for every character and for byte sequences that are not UTF-8,
// and against the rules on long mixed texts, wherever the chunks of its
// fast path fall.
#include "platform/utf8_cp932.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "models/text_form_model.h"
#include "platform/encoding_host.h"

namespace rivuvu::platform {
namespace {

const std::string kSub(kCp932Substitute);

// The UTF-8 form of a code point (surrogates included, for the tests that
// need them).
std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

struct Transcoded {
  std::string text;
  uint64_t count = 0;
  size_t first = 0;  // offset of the first 〓's source, when there is one
};

Transcoded transcode(std::string_view utf8) {
  std::string out(cp932_room_for(utf8.size()), '\0');
  const TranscodedBlock block = transcode_utf8_block(utf8, out.data());
  out.resize(block.size);
  return {out, block.substitutions, block.first_substitution};
}

std::string hex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

TEST(Cp932Table, GivesWhatTheHostsConverterGivesForEveryCharacter) {
  size_t mismatches = 0, mapped = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string utf8 = utf8_of(c);
    const std::optional<std::string> host = host::convert_to_cp932(utf8);
    const Transcoded got = transcode(utf8);
    const bool same = host ? got.text == *host && got.count == 0 : got.text == kSub && got.count == 1;
    mapped += host.has_value();
    if (!same && ++mismatches <= 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << ": the host gives "
                    << (host ? hex(*host) : "none") << ", the table " << hex(got.text);
  }
  EXPECT_EQ(mismatches, 0u);
  // ASCII, the katakana, the JIS rows, the extensions and the user area.
  EXPECT_GT(mapped, 9000u);
}

TEST(Cp932Table, GivesTheWindowsFormsOfTheNineAndNoByteThatOnlyWindowsReads) {
  struct Case {
    const char* utf8;
    std::string cp932;
  };
  const std::vector<Case> cases = {
      {"〜", "\x81\x60"}, {"‖", "\x81\x61"}, {"−", "\x81\x7C"}, {"¢", "\x81\x91"}, {"£", "\x81\x92"},
      {"¬", "\x81\xCA"}, {"—", "\x81\x5C"}, {"¥", "\x5C"},     {"‾", "\x7E"},
      // Characters that Windows alone gives 0x80, 0xA0 and 0xFD to 0xFF for.
      {"\u0080", kSub}, {"\uF8F0", kSub}, {"\uF8F1", kSub}, {"\uF8F2", kSub}, {"\uF8F3", kSub},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(transcode(c.utf8).text), hex(c.cp932)) << c.utf8;
}

// Every string of one and two bytes, and those of three and four bytes that
// a lead and the bytes at the edges of the ranges make.
std::vector<std::string> short_sequences() {
  std::vector<std::string> all;
  for (int a = 0; a < 256; ++a) {
    all.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) all.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x8F, 0x90, 0x9F, 0xA0,
                                            0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xEF, 0xF0, 0xF4, 0xFF};
  for (int lead = 0xC0; lead <= 0xFF; ++lead) {
    for (unsigned char b : edges) {
      for (unsigned char c : edges) {
        all.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
        if (lead < 0xF0) continue;
        for (unsigned char d : edges)
          all.push_back({static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
      }
    }
  }
  return all;
}

TEST(Cp932Table, RefusesWhatTheHostsConverterRefusesAndReplacesByTheRules) {
  size_t mismatches = 0;
  for (const std::string& bytes : short_sequences()) {
    const Transcoded got = transcode(bytes);
    const model::ModelTranscoding want = model::model_transcoding(bytes);
    const std::optional<std::string> host = host::convert_to_cp932(bytes);
    // The host takes the whole sequence exactly when nothing is replaced.
    const bool same = got.text == want.text && got.count == want.count &&
                      host.has_value() == (got.count == 0) && (!host || *host == got.text);
    if (!same && ++mismatches <= 10)
      ADD_FAILURE() << hex(bytes) << ": the host gives " << (host ? hex(*host) : "none") << ", the rules "
                    << hex(want.text) << ", the table " << hex(got.text);
  }
  EXPECT_EQ(mismatches, 0u);
}

// Texts of the kinds that meet in documents, each piece where the random
// choice puts it: long runs of ASCII and of Japanese, characters of two and
// four bytes, the nine characters with Windows forms, what CP932 lacks, and
// bytes out of place.
std::string random_text(std::mt19937& random, size_t pieces) {
  static const std::vector<std::string> vocabulary = {
      "plain ASCII words ", "\r\n", "\n", "\t", std::string(70, 'a'), "日本語の文章です。", "ひらがな", "カタカナ",
      "ｶﾀｶﾅ", "■見出し", "№①㈱", "é", "¢£¬", "〜‖−—¥‾", "😀", "한", "\xEF\xBB\xBF", "\x80", "\xBF\xBF", "\xC0\xAF",
      "\xC1", "\xE0\x80\xAF", "\xE0\xA0\x80", "\xED\xA0\x80", "\xED\x9F\xBF", "\xF0\x90\x80\x80", "\xF4\x90\x80\x80",
      "\xF5", "\xFF", "\xE3\x81", "\xE3", "\xF0\x9F\x98", std::string(1, '\0'), "\x1A",
      "\xF3\xA0\x80\x81"};  // U+E0001, a tag, which a converter may write nothing for
  std::string text;
  std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
  // Most pieces are ordinary text, as in a document.
  std::uniform_int_distribution<int> ordinary(0, 3);
  for (size_t i = 0; i < pieces; ++i) text += vocabulary[ordinary(random) == 0 ? pick(random) : pick(random) % 11];
  return text;
}

uint64_t line_of(std::string_view text, size_t at) {
  return 1 + static_cast<uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

TEST(Utf8Transcoding, LongTextsGiveWhatTheRulesGiveWhereverTheChunksFall) {
  std::mt19937 random(24);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_text(random, 1 + static_cast<size_t>(round) % 150);
    // Every start modulo a chunk, so that each piece meets each chunk edge.
    for (size_t skip = 0; skip < 64 && skip <= text.size(); skip += 7) {
      const std::string_view part = std::string_view(text).substr(skip);
      const model::ModelTranscoding want = model::model_transcoding(part);
      const Transcoded got = transcode(part);
      ASSERT_EQ(hex(got.text), hex(want.text)) << "round " << round << ", from " << skip;
      ASSERT_EQ(got.count, want.count);
      if (got.count > 0) {
        EXPECT_EQ(line_of(part, got.first), want.first_line);
      }
      const Utf8Prefix prefix = utf8_valid_prefix(part);
      ASSERT_EQ(prefix.valid, want.first_invalid == std::string_view::npos ? part.size() : want.first_invalid)
          << "round " << round << ", from " << skip;
    }
  }
}

TEST(Utf8Transcoding, AnUnfinishedCharacterAtTheEndIsLeftToTheNextBlock) {
  struct Case {
    std::string text;
    size_t tail;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 0},
      {"日本", 0},
      {"a\xE6", 1},           // the lead of a character of three bytes
      {"a\xE6\x97", 2},
      {"a\xF0\x9F\x98", 3},   // three bytes of four
      {"a\xF0\x9F\x98\x80", 0},
      {"a\xE0\x80", 0},       // an overlong form: nothing completes it
      {"a\xE6" "A", 0},
      {"\x80\x80\x80", 0},    // no lead among the last three
      {"a\xC3", 1},
      {"a\xC0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_unfinished_tail(c.text), c.tail) << hex(c.text);
}

}  // namespace
}  // namespace rivuvu::platform
