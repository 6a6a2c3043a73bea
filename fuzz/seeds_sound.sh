#!/usr/bin/env bash
# Remakes the seed corpora of the sound targets with sox, lame and oggenc (small files).
set -euo pipefail
cd "$(dirname "$0")/corpus"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p wav_read mp3_open ogg_open
sox -r 8000 -n -r 8000 -b 8 -c 1 wav_read/u8_mono.wav synth 201s sine 440
sox -r 8000 -n -r 8000 -b 16 -c 2 wav_read/s16_stereo.wav synth 100s sine 440
sox -r 11025 -n -r 11025 -b 16 -c 1 "$t/list.wav" synth 50s sine 300
sox "$t/list.wav" --comment "odd" wav_read/with_list.wav
sox -r 22050 -n -r 22050 -b 16 -c 1 "$t/a.wav" synth 0.06 sine 440
lame --quiet -b 32 "$t/a.wav" mp3_open/mono_22050.mp3
lame --quiet -b 32 --add-id3v2 --tt "seed" "$t/a.wav" mp3_open/id3_tagged.mp3
sox -r 44100 -n -r 44100 -b 16 -c 2 "$t/b.wav" synth 0.05 sine 440 sine 660
lame --quiet -b 64 "$t/b.wav" mp3_open/stereo_44100.mp3
lame --quiet -b 64 -m m --resample 44.1 "$t/b.wav" "$t/m.mp3"
cat "$t/m.mp3" mp3_open/stereo_44100.mp3 > mp3_open/mono_then_stereo.mp3
# Layer II of changing bitrate; a rate change inside a stream; bytes holding a false header before
# the first frame; free format.
sox -r 44100 -n -r 44100 -b 16 -c 2 "$t/v.wav" synth 0.1 sine 300-3000 sine 440 vol 0.5
twolame --quiet -v -V 5 "$t/v.wav" mp3_open/layer2_vbr.mp3
sox -r 48000 -n -r 48000 -b 16 -c 2 "$t/h.wav" synth 0.05 sine 500
lame --quiet -b 64 "$t/h.wav" "$t/h.mp3"
cat mp3_open/stereo_44100.mp3 "$t/h.mp3" > mp3_open/rate_44100_then_48000.mp3
{ head -c 120 /dev/zero | tr '\0' '\141'; printf '\377\373\220\144'; head -c 176 /dev/zero | tr '\0' '\142'; cat mp3_open/stereo_44100.mp3; } > mp3_open/false_header_lead.mp3
lame --quiet --freeformat -b 80 "$t/b.wav" mp3_open/free_format.mp3
# One frame (64 kbit/s at 44.1 kHz: 208 bytes and its padding) followed by an ID3v1 tag; for the
# stream target behind its flags byte.
lame --quiet -t -b 64 --resample 44.1 --id3v1-only --tt seed "$t/b.wav" "$t/t.mp3"
pad=$(( ($(od -An -tu1 -j2 -N1 "$t/t.mp3") >> 1) & 1 ))
{ head -c $((208 + pad)) "$t/t.mp3"; tail -c 128 "$t/t.mp3"; } > mp3_open/one_frame_id3v1.mp3
{ printf '\0'; cat mp3_open/one_frame_id3v1.mp3; } > mpa_stream/one_frame_id3v1.bin
oggenc -Q -q 0 -o ogg_open/mono.ogg "$t/a.wav"
oggenc -Q -q 0 -o ogg_open/stereo.ogg "$t/b.wav"
cat ogg_open/mono.ogg ogg_open/mono.ogg > ogg_open/chained.ogg
