/*
 * Implements the per-source conversion entry points of pel.h on top of the pixel types' from().
 * Each loads the source bytes into a pixel of its type, returns the value as it is when the target
 * is the same format, and otherwise dispatches on the target id through visit_pixel_type.
 */
#include "img/pel.h"

namespace tavol::g {

namespace {

template <class S>
int convert_value_from(const void* src, int target) {
  S s;
  // Copied byte-wise, so src needs no alignment; 3 bytes for Rgb888, 2 or 4 for the others.
  std::memcpy(s.bytes, src, sizeof s.bytes);
  // Only Rgbx8888 has kPad 0xFF000000, so only its padding byte is cleared; Rgbx5551 and Rgbx4444
  // come back with their padding bits as stored.
  if (target == S::kId) return static_cast<int>(S::kPad == 0xFF000000u ? s.value() & ~S::kPad : s.value());
  int out = 0;
  visit_pixel_type(target, [&](auto d) {
    // from() keeps the target's padding bits, so starting from 0 makes them come out 0.
    d.set_value(0);
    d.from(s);
    out = static_cast<int>(d.value());
  });
  return out;
}

}  // namespace

int convert_from_Rgbx8888(const void* src, int target) { return convert_value_from<Rgbx8888>(src, target); }
int convert_from_Rgba8888(const void* src, int target) { return convert_value_from<Rgba8888>(src, target); }
int convert_from_Rgb888(const void* src, int target) { return convert_value_from<Rgb888>(src, target); }
int convert_from_Rgb565(const void* src, int target) { return convert_value_from<Rgb565>(src, target); }
int convert_from_Rgbx5551(const void* src, int target) { return convert_value_from<Rgbx5551>(src, target); }
int convert_from_Rgba5551(const void* src, int target) { return convert_value_from<Rgba5551>(src, target); }
int convert_from_Rgbx4444(const void* src, int target) { return convert_value_from<Rgbx4444>(src, target); }
int convert_from_Rgba4444(const void* src, int target) { return convert_value_from<Rgba4444>(src, target); }

int convert_from(int source, const void* src, int target) {
  int out = 0;
  // A source id outside 1 to 8 leaves out at 0.
  visit_pixel_type(source, [&](auto s) { out = convert_value_from<decltype(s)>(src, target); });
  return out;
}

}  // namespace tavol::g
