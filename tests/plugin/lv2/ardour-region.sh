#!/usr/bin/env bash
# Ardour with the plugin, headless, by hand (not part of the test suite:
# Ardour is not among the packages CI installs). Needs ardour (its
# ardour7-lua), jackd2 with its example clients (jack_midiseq, jack_rec) and
# a build with the LV2 bundle.
#
#   tests/plugin/lv2/ardour-region.sh [BUILD-FOLDER]     (default build/release)
#
# 1. A JACK server with the dummy driver, and jack_midiseq playing a loop.
# 2. ardour7-lua makes a session with a MIDI track holding Tessary, records
#    three seconds of the loop into a region and saves the session (with the
#    plugin's state).
# 3. ardour7-lua reopens the session and plays the region while jack_rec
#    records Ardour's master output; the script prints the level of every
#    half second and exits 0 when the region was heard.
# Everything runs in a temporary folder (also HOME); the servers are stopped
# by their process ids.
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d /tmp/tessary-ardour-XXXXXX)
server=tessary-ardour-$$
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH=$build/lib/lv2:/usr/lib/lv2

jackd --no-realtime -t 10000 -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1
jack_midiseq seq 48000 0 60 20000 24000 67 20000 >/dev/null 2>&1 &
pids+=($!)

cat >"$work/record.lua" <<EOF
AudioEngine:set_backend("JACK", "", "")
assert(AudioEngine:start(false) == 0)
create_session("$work/session", "session", 48000)
local instrument = ARDOUR.LuaAPI.new_plugin_info("https://oblin.audio/plugins/tessary", ARDOUR.PluginType.LV2)
assert(not instrument:isnil(), "Ardour does not find the plugin")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, instrument, nil, nil, 1, "Tessary",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front()
print("plugin on the track:", track:nth_plugin(0):display_name())
track:input():disconnect_all(nil)
track:input():midi(0):connect("seq:out")
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(3)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
Session:disable_record(false, false)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
track:input():disconnect_all(nil)
print("regions recorded:", track:playlist():region_list():size())
Session:save_state("", false, false, false, false, false)
EOF
cat >"$work/play.lua" <<EOF
AudioEngine:set_backend("JACK", "", "")
assert(AudioEngine:start(false) == 0)
load_session("$work/session", "session")
local track = Session:route_by_name("Tessary"):to_track()
print("reopened:", track:nth_plugin(0):display_name(), "regions:", track:playlist():region_list():size())
sleep(2)
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(3.5)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
EOF

timeout 120 ardour7-lua "$work/record.lua" 2>&1 | grep -E "plugin on|regions|Error" || true
kill "${pids[1]}" 2>/dev/null || true # the sequencer: from now on only the region plays
timeout 120 ardour7-lua "$work/play.lua" >"$work/play.log" 2>&1 &
ardour=$!
pids+=($ardour)
ports=()
for _ in $(seq 1 80); do
  mapfile -t ports < <(jack_lsp 2>/dev/null | grep 'Master/audio_out' || true)
  [ ${#ports[@]} -ge 2 ] && break
  sleep 0.25
done
[ ${#ports[@]} -ge 2 ] || { echo "Ardour's master outputs did not appear"; exit 1; }
timeout 20 jack_rec -f "$work/master.wav" -d 8 "${ports[0]}" "${ports[1]}" >/dev/null 2>&1 || true
wait "$ardour" || true
grep -E "reopened|Error" "$work/play.log" || true
# 16-bit stereo WAV: the level of every half second.
od -An -v -t d2 -j 44 -w4 "$work/master.wav" | awk '
  { sum += ($1 / 32768) ^ 2 + ($2 / 32768) ^ 2; n++
    if (n == 24000) { rms = sqrt(sum / (2 * n)); printf "%4.1f s  rms %.4f\n", t / 2, rms; if (rms > 0.01) heard = 1; sum = 0; n = 0; t++ } }
  END { if (heard) { print "the region was heard"; exit 0 } print "silence"; exit 1 }'
