#include "vizavev/formats/smil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vizavev::formats {
namespace {

const char* kSmil = R"(<?xml version="1.0"?>
<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-smil/SMIL10.dtd">
<smil><body><seq>
  <par id="p1"><text src="../text/a.html#t1"/><audio src="snd/a.mp3" clip-begin="npt=0s"/></par>
  <par id="p2"><audio src="snd/b.mp3"/></par>
  <text id="t3" src="b.html"/>
  <par id="p4"><text/><text src="c.html#late"/></par>
  <par id="p5"><audio src="snd/a.mp3#x"/><audio/><audio src="snd/b.mp3"/></par>
</seq></body></smil>)";

TEST(Smil, ResolvesTheTargetsTextAndEveryAudio) {
  // Each clip once, as written, joined to the folder when asked.
  const std::vector<std::string> audio = {"snd/a.mp3", "snd/b.mp3", "snd/a.mp3#x"};
  struct Case {
    std::optional<std::string> fragment;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"p1", "book/text/a.html#t1"},
      {std::nullopt, "book/text/a.html#t1"},  // the root's first text
      {"missing", "book/text/a.html#t1"},     // no such id: the root
      {"p2", std::nullopt},                   // only text at or below the target counts
      {"t3", "book/smil/b.html"},             // the target itself counts
      {"p4", std::nullopt},                   // the first text has no src
      {"p5", std::nullopt},
      {"", "book/text/a.html#t1"},
  };
  base::OpenAccount account;
  const Smil smil(kSmil, "book/smil/s.smil", "book/smil", account);
  EXPECT_EQ(smil.audio(), audio);
  EXPECT_EQ(smil.audio_path(audio[2]), "book/smil/snd/a.mp3#x");
  for (const auto& c : cases) EXPECT_EQ(smil.text_of(c.fragment), c.text) << c.fragment.value_or("(none)");
}

TEST(Smil, GivesNothingForFilesThatDoNotParse) {
  for (const char* text :
       {"<smil><par>", "", R"(<!DOCTYPE smil [<!ENTITY a "x">]><smil><text src="a.html"/></smil>)"}) {
    base::OpenAccount account;
    const Smil smil(text, "s.smil", "", account);
    EXPECT_FALSE(smil.text_of(std::nullopt).has_value()) << text;
    EXPECT_TRUE(smil.audio().empty()) << text;
  }
}

}  // namespace
}  // namespace vizavev::formats
