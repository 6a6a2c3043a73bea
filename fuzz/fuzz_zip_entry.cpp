// Opens the entry "e" of an archive made of arbitrary bytes through the archive lookup, raw and
// with the header reader, and reads it to its end, with a forward seek on the way. Failures may
// be raised as tavol exceptions; anything else is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavol/archive.h"
#include "tavol/exception.h"
#include "tavol/istream.h"
#include "tavol/log.h"

namespace {

std::string g_folder;   // a fresh temporary folder, removed at exit
std::string g_archive;  // <folder>/A.zip
std::string g_path;     // <folder>/A/e

void remove_folder() {
  std::remove(g_archive.c_str());
  rmdir(g_folder.c_str());
}

void read_entry(bool raw) {
  tavol::io::IArcStream in;
  if (raw) in.set_flags(in.flags() | tavol::io::StreamFlags::raw);
  try {
    in.open(g_path.c_str(), tavol::io::OpenMode::in, tavol::io::StreamState::bad | tavol::io::StreamState::fail);
    char piece[700];
    in.remaining();
    in.read_some(piece, 10);
    in.seek(5000);
    while (in.read_some(piece, sizeof piece) == sizeof piece) {
      in.remaining();
    }
  } catch (const tavol::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavol::log_global_settings().disableCount = 1;
  static tavol::io::ZipFormat zip;
  char folder[] = "/tmp/fuzz_zip_entry_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_folder = folder;
  g_archive = g_folder + "/A.zip";
  g_path = g_folder + "/A/e";
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(g_archive.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  read_entry(true);
  read_entry(false);
  return 0;
}
