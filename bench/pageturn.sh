#!/usr/bin/env bash
# Turns pages of a program in a tmux pane of 80x25 (TERM=tmux-256color) and counts the bytes
# the program sends to the terminal meanwhile (pipe-pane).
#
#   bench/pageturn.sh WORK DIR TURNS MARKS OUT QUITKEYS COMMAND...
#
# MARKS holds one line of text per page, the first for the page shown at start: after each
# spacebar the next page counts as shown once its line is on the screen. The bytes written
# from the first page on (the turns only) go to OUT. QUITKEYS (tmux key names) end the
# program afterwards. SETTLE (seconds) is the pause after a page appears before the next
# key: the reader drops a key typed before its prompt is up, as a person would not type.
set -u
work=$1 dir=$2 turns=$3 marks=$4 out=$5 quit=$6
shift 6
printf 'set -g default-terminal tmux-256color\n' > "$work/tmux.conf"
sock="yarn-bench-$$"
T=(tmux -L "$sock" -f "$work/tmux.conf")
"${T[@]}" kill-server 2>/dev/null
"${T[@]}" new-session -d -x 80 -y 25 -c "$dir" "$*"
wait_for() {
  local _
  for _ in $(seq 1 6000); do
    "${T[@]}" capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.01
  done
  echo "pageturn.sh: the screen never showed: $1" >&2
  return 1
}
status=0
wait_for "$(sed -n 1p "$marks")" || status=1
: > "$out"
"${T[@]}" pipe-pane -o "cat >> '$out'"
for k in $(seq 1 "$turns"); do
  [ $status -eq 0 ] || break
  sleep "${SETTLE:-0.05}"
  "${T[@]}" send-keys Space
  wait_for "$(sed -n "$((k + 1))p" "$marks")" || status=1
done
sleep 0.3
"${T[@]}" pipe-pane
for key in $quit; do
  "${T[@]}" send-keys "$key"
  sleep 0.3
done
for _ in $(seq 1 1500); do
  "${T[@]}" has-session 2>/dev/null || break
  sleep 0.02
done
"${T[@]}" kill-server 2>/dev/null
exit $status
