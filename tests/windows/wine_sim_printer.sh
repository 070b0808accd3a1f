# Sourced by the Wine tests that talk to the simulated printer (a native program, path in
# $sim): printers the prefix knows as COM ports, and the kernel module files a program
# folder needs. The caller's EXIT trap calls stop_sims.

sim_pids=()
sim_fds=()

# start_sim N [SIM OPTIONS]: a simulated printer on COMN; its pty in $pty. The simulator
# prints its pty first; its pipe stays open until stop_sims.
start_sim() {
  local number="$1" fd
  shift
  exec {fd}< <(exec "$sim" "$@")
  sim_pids+=($!)
  sim_fds+=("$fd")
  read -r -t 10 pty <&"$fd" || { echo "FAIL: simulated printer $number did not start" >&2; exit 1; }
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$number"
}

# Ends every simulated printer and waits for it: a --dump file is complete afterwards.
stop_sims() {
  local pid fd
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for fd in "${sim_fds[@]}"; do exec {fd}<&-; done
  sim_pids=() sim_fds=()
}

# write_modules DIR: the three kernel module files, with stand-in contents.
write_modules() {
  printf main >"$1/Genm2329.cde"
  printf erase >"$1/Gene2329.cde"
  printf write >"$1/Genw2329.cde"
}
