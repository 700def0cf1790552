# Sourced by the scripts that need sound without touching the user's: a
# private PulseAudio daemon with a 48000 Hz mono null sink, reached by ALSA's
# "pulse" device (and so by PortAudio), everything under one temporary folder.

# private_sound_world DIR: points HOME, XDG_*, the PulseAudio client and
# ALSA's default device into DIR.
private_sound_world() {
  local work=$1
  mkdir -p "$work/home" "$work/config" "$work/run/pulse"
  chmod 700 "$work/run" "$work/run/pulse"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
  export PULSE_RUNTIME_PATH="$work/run/pulse" PULSE_CLIENTCONFIG="$work/client.conf"
  unset PULSE_SERVER PULSE_SINK
  printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
  cat >"$work/asound.conf" <<'CONF'
</usr/share/alsa/alsa.conf>
pcm.!default { type pulse }
ctl.!default { type pulse }
CONF
  export ALSA_CONFIG_PATH="$work/asound.conf"
}

# start_private_pulse DIR: starts the daemon with the null sink "vedron_null"
# (default sink, 100 % volume) and sets PULSE_PID; returns 1 when it does not
# come up. The caller ends it by that process id.
start_private_pulse() {
  local work=$1
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-null-sink sink_name=vedron_null format=s16le rate=48000 channels=1 norewinds=1" \
    -L "module-native-protocol-unix" >"$work/pulseaudio.log" 2>&1 &
  PULSE_PID=$!
  local _
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink vedron_null
      pactl set-sink-volume vedron_null 100%
      return 0
    fi
    kill -0 "$PULSE_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# private_pulse_session NAME: a new temporary folder in $work
# (vedron-NAME.XXXXXX) with the private sound world in it, and the daemon
# started there; when the script exits, the daemon is ended and the folder
# removed. Returns 1 when the daemon does not come up (the folder stays set).
private_pulse_session() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-$1.XXXXXX")
  PULSE_PID=
  trap end_private_pulse_session EXIT
  private_sound_world "$work"
  start_private_pulse "$work"
}

end_private_pulse_session() {
  if [[ -n $PULSE_PID ]]; then kill "$PULSE_PID" 2>/dev/null || true; wait "$PULSE_PID" 2>/dev/null || true; fi
  rm -rf "$work"
}

# ends_within SECONDS PID: waits for PID to end, at most SECONDS (a hang
# check, not a measurement); its exit status goes to $status.
ends_within() {
  local limit=$1 pid=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && return 1
  status=0
  wait "$pid" || status=$?
  return 0
}
