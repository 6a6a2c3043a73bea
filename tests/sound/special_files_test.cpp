// Sound files that are not files: a FIFO or a link to /dev/zero under a sound's, a music file's
// or a sound font's name fails its opener at once with the opener's usual error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/special_files.h"
#include "engine/sound/smf.h"
#include "engine/sound/snd_streams.h"
#include "engine/sound/snd_wav.h"
#include "image/report_catcher.h"
#include "platform/midi_synth.h"
#include "snd_test_util.h"
#include "support/errors.h"

namespace {

struct Opener {
  const char* name;
  const char* file;
  // True when the opener refused the file; the reports it raised are collected by the caller.
  std::function<bool(const char* path)> refuses;
  bool reported;  // raises "Can't open file '<path>'"
};

const Opener kOpeners[] = {
    {"WAV", "click.wav", [](const char* path) { return snd_LoadWav(path) == nullptr; }, true},
    {"MP3", "music.mp3", [](const char* path) { return snd_OpenMp3(path) == nullptr; }, true},
    {"Ogg", "music.ogg", [](const char* path) { return snd_OpenOgg(path) == nullptr; }, false},
    {"MIDI", "music.mid",
     [](const char* path) {
       smfOpenTy open;
       open.fileName = path;
       return smf_Load(&open) == smf_ERR_OPEN && open.smf == nullptr;
     },
     false},
    {"sound font", "font.sf2", [](const char* path) { return plat::MidiCreateSynth(path) == nullptr; }, false},
};

TEST(SoundSpecialFiles, EveryOpenerRefusesAtOnce) {
  sndtest::TempDir dir;
  testing_special::HangGuard guard;
  sup_InitErrors();
  sup_InitFileErrors();
  for (const Opener& opener : kOpeners) {
    for (const auto& special : testing_special::kSpecialCases) {
      SCOPED_TRACE(std::string(opener.name) + " as " + special.label);
      const std::string path = dir / opener.file;
      testing_special::MakeSpecial(path, special.kind);
      ReportCatcher catcher;
      EXPECT_TRUE(opener.refuses(path.c_str()));
      const std::vector<std::string> expected =
          opener.reported ? std::vector<std::string>{"Can't open file '" + path + "'"} : std::vector<std::string>{};
      EXPECT_EQ(catcher.Texts(), expected);
    }
  }
}

}  // namespace
