#!/bin/sh
# A private CUPS scheduler for the order form's tests, and for trying the program by hand.
#
#   cups_test_server.sh setup DIR        write the configuration and the capture backend
#   cups_test_server.sh exec DIR         run cupsd in the foreground, in place of this shell
#                                        (the tests start it so, as a child they can wait for)
#   cups_test_server.sh start DIR        setup, then cupsd in the background until it answers
#   cups_test_server.sh queue DIR NAME   add a raw queue NAME whose backend writes each job to
#                                        DIR/out/NAME.<job id>, and make it the default
#   cups_test_server.sh env DIR          print the shell commands that point clients at it
#   cups_test_server.sh stop DIR         stop a server begun with start, by its PID
#
# DIR must be an absolute path short enough for a socket address (90 characters at most).
# The server has its own configuration, spool, logs, state and socket, all under DIR; it has no
# TCP listener and no authentication, and anyone may administer it. Clients use
# CUPS_SERVER=DIR/cups.sock, CUPS_SERVERROOT=DIR/etc (so that no lpoptions or client.conf of
# the machine takes part), a HOME without .cups, and neither LPDEST nor PRINTER.
#
# A file DIR/out/NAME.fail makes the backend of queue NAME read the job, report an error and
# exit 1 (the job failed).
# A file DIR/out/NAME.slow holding a number of seconds makes it wait that long before it
# writes the job.
#
# By hand:
#   sh cups_test_server.sh start "$d" && sh cups_test_server.sh queue "$d" office
#   eval "$(sh cups_test_server.sh env "$d")"; orderform; cupsdisable office; ...
#   sh cups_test_server.sh stop "$d"
set -eu

usage() {
  echo "usage: $0 setup|exec|start|env|stop DIR, or $0 queue DIR NAME" >&2
  exit 2
}

[ $# -ge 2 ] || usage
cmd=$1
dir=$2
case $dir in /*) ;; *) echo "$0: DIR must be an absolute path" >&2; exit 2 ;; esac
if [ ${#dir} -gt 90 ]; then
  echo "$0: $dir is too long for a socket address" >&2
  exit 2
fi

client_env() {
  CUPS_SERVER=$dir/cups.sock
  CUPS_SERVERROOT=$dir/etc
  HOME=$dir/home
  export CUPS_SERVER CUPS_SERVERROOT HOME
  unset LPDEST PRINTER
}

cupsd_path() {
  for c in "$(command -v cupsd 2>/dev/null)" /usr/sbin/cupsd; do
    [ -n "$c" ] && [ -x "$c" ] && { echo "$c"; return 0; }
  done
  echo "$0: cupsd is not installed (Debian package cups-daemon)" >&2
  exit 3
}

# True while the process lives (a zombie that no one reaps counts as ended).
alive() {
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

setup() {
  cupsd=$(cupsd_path)
  libdir=/usr/lib/cups
  mkdir -p "$dir/etc" "$dir/bin/backend" "$dir/spool/tmp" "$dir/cache" "$dir/run" "$dir/log" \
    "$dir/out" "$dir/home"
  for sub in "$libdir"/*; do
    [ "$(basename "$sub")" = backend ] || ln -sfn "$sub" "$dir/bin/"
  done
  cat >"$dir/bin/backend/capture" <<'BACKEND'
#!/bin/sh
# capture:/path/NAME writes each job to /path/NAME.<job id>, whole or not at all.
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Job capture for tests"'
  exit 0
fi
out=${DEVICE_URI#capture:}
if [ -e "$out.fail" ]; then
  cat >/dev/null
  echo "ERROR: this test printer is set to fail" >&2
  exit 1
fi
if [ -e "$out.slow" ]; then
  # A printer that takes its time (the file holds the seconds); a cancelled job ends it within
  # a tenth of a second. The wait is made of short sleeps, so that however the backend is
  # ended, no long sleep of its own outlives it.
  trap 'exit 1' TERM
  tenths=$(($(cat "$out.slow") * 10))
  while [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
fi
if [ $# -ge 6 ]; then cat "$6"; else cat; fi >"$out.$1.part" || exit 1
mv "$out.$1.part" "$out.$1"
BACKEND
  # cupsd runs a backend as root only when no one else may write to it; under any other user
  # the backend must be readable and executable by that user.
  if [ "$(id -u)" -eq 0 ]; then
    chmod 0700 "$dir/bin/backend/capture"
  else
    chmod 0755 "$dir/bin/backend/capture"
  fi

  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/run
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/run/printcap
FileDevice Yes
CONF
  cat >"$dir/etc/cupsd.conf" <<CONF
LogLevel debug
Listen $dir/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
ErrorPolicy stop-printer
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  if ! "$cupsd" -t -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/check" 2>&1; then
    cat "$dir/log/check" >&2
    exit 1
  fi
}

case $cmd in
setup)
  setup
  ;;
exec)
  cupsd=$(cupsd_path)
  exec "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf"
  ;;
start)
  setup
  # cupsd must not hold the caller's output open: a test runner would wait for it.
  setsid "$(cupsd_path)" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/cupsd.pid"
  client_env
  tries=0
  until lpstat -r 2>/dev/null | grep -q 'is running'; do
    if ! alive "$pid"; then
      echo "$0: cupsd ended as it started:" >&2
      cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
      exit 1
    fi
    tries=$((tries + 1))
    if [ $tries -gt 1000 ]; then
      echo "$0: cupsd does not answer" >&2
      exit 1
    fi
    sleep 0.01
  done
  ;;
queue)
  [ $# -eq 3 ] || usage
  name=$3
  client_env
  lpadmin -p "$name" -v "capture:$dir/out/$name" -E
  lpadmin -d "$name"
  ;;
env)
  echo "export CUPS_SERVER='$dir/cups.sock' CUPS_SERVERROOT='$dir/etc' HOME='$dir/home'; unset LPDEST PRINTER"
  ;;
stop)
  [ -f "$dir/cupsd.pid" ] || exit 0
  pid=$(cat "$dir/cupsd.pid")
  rm -f "$dir/cupsd.pid"
  alive "$pid" || exit 0
  kill -TERM "$pid" 2>/dev/null || exit 0
  tries=0
  while alive "$pid"; do
    tries=$((tries + 1))
    if [ $tries -gt 1000 ]; then
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.01
  done
  ;;
*)
  usage
  ;;
esac
