#!/usr/bin/env bash
# The memory that the sound card's callback shares with the GUI thread (the
# header rings, the wake-up, the stream, the sound-server output with its
# main loop's thread, and the controller on top of them), the recording
# stream and the window's receiver thread that reads it, and the render's
# workers and writing thread, under ThreadSanitizer: only the tests of those units and the program are
# built, in their own folder (build/tsan), so that this stays quick. Where a
# private PulseAudio daemon can be started, `vedron play` also runs through
# the real callbacks (the sound server's and PortAudio's); its samples are not compared here (the slowed-down fills
# may leave gaps), only that no race is reported.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=(audio/test_header_feed audio/test_wake_signal audio/test_wave_stream audio/test_pa_wave_out audio/test_pulse_wave_out
       audio/test_pulse_recorder session/test_sound_controller session/test_live_bert synth/test_render_ahead
       session/test_background_sound_writer)
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVEDRON_TSAN=ON -DVEDRON_WERROR=ON -DVEDRON_BENCH=OFF >/dev/null
cmake --build build/tsan -j"$(nproc)" --target "${tests[@]##*/}" vedron
# die_after_fork=0: the sound-server tests start a daemon (QProcess) after the
# output's threads are running, to show that a server started later is found.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan.supp"
export QT_QPA_PLATFORM=offscreen
for t in "${tests[@]}"; do
  build/tsan/"$t" --gtest_brief=1
done
echo "tsan: ${#tests[@]} test programs without a data race"

if command -v pulseaudio >/dev/null && command -v pactl >/dev/null; then
  root=$PWD
  source scripts/private_pulse.sh
  if private_pulse_session tsan; then
    "$root/build/tsan/vedron" play --settings "$root/examples/example.gen" --buffers 8
    "$root/build/tsan/vedron" play --backend portaudio --settings "$root/examples/example.gen" --buffers 8
    echo "tsan: vedron play through the sound server and through PortAudio without a data race"
  else
    echo "tsan: no PulseAudio daemon; the play through the callback is not tried"
  fi
fi
