#!/bin/bash
# The headless desktop application against a device host with the simulated camera, in a private folder.
#
#   with_device_host.sh [options] HUBVANE DEVHOST WORK SCRIPT
#
# WORK is emptied and holds everything of the run: the private home, state and object folders, a private
# program folder (program/: the program linked, its skins, texts, version record and the capture plug-in,
# so that OHubvane.set and Profile.lum can be put beside it), the device host's socket, app.script (SCRIPT
# with every @WORK@ replaced by the folder), app.out, app.err, devhost.log and hook.log. The application's clock and waits are real time
# (--env KV_CLOCK=auto: the virtual clock, without a device host); every wait here is a hang guard only.
#
# Options:
#   --source FILE      the camera films FILE (picture or Y4M clip) instead of its test pattern
#   --devhost-arg ARG  one more argument for the device host (repeatable)
#   --no-devhost       no device host at all: a machine without the camera
#   --setup CMD        bash command run before the application starts: $WORK, $PROGRAM_DIR (OHubvane.set,
#                      Profile.lum), $USER_DATA (OHubvane.ini), $DRIVE_C (C:\ of the run); without [General]
#                      Media Folder after it, the default media folder (C:\Hubvane Album) is stored there
#   --hook CMD         bash command run in the background once the application runs, with $WORK,
#                      $DEVHOST_PID and $APP_PID and the functions wait_for_file PATH [SECONDS],
#                      wait_for_text FILE REGEX [SECONDS], press_still_button (SIGUSR1 to the device host)
#                      and end_application (SIGTERM to the application: for a script that cannot go on,
#                      e.g. a click whose handler runs a modal box; its exit status then does not count);
#                      its output goes to hook.log
#   --check CMD        bash command run after the application ended (same variables); its exit status
#                      fails the run
#   --tmpfs-drive L:SIZE  the application runs in a private mount namespace with a tmpfs of SIZE (as
#                      mount takes it, e.g. 1m) at WORK/drive-L as drive L: (skipped with "SKIP: ..." and
#                      exit 0 where no mount namespace can be made)
#   --env NAME=VALUE   one more environment variable for the application (repeatable; @WORK@ replaced)
#   --timeout SECONDS  hang guard of the application (default 300)
#   --trace            KV_TRACE=1 for the application (platform traces and debug output on app.err); also
#                      when the harness itself is started with KV_APP_TRACE=1
#   --devhost-trace    KV_TRACE=1 for the device host (its traces on devhost.log); also when the
#                      harness itself is started with KV_DEVHOST_TRACE=1 (e.g. under ctest)
#   --display DISPLAY  the application shows its windows on that X server instead of running headless
# Exit status: 0 when the application exited with 0 and the check passed; 1 otherwise.
set -u
SOURCE="" DEVHOST_ARGS=() APP_ENV=() NO_DEVHOST=0 TMPFS="" SETUP="" HOOK="" CHECK="" TIMEOUT=300 TRACE=${KV_APP_TRACE:-0} DEVHOST_TRACE=${KV_DEVHOST_TRACE:-0} XDISPLAY=""
while [ $# -gt 0 ]; do
  case "$1" in
    --source) SOURCE=$2; shift 2 ;;
    --devhost-arg) DEVHOST_ARGS+=("$2"); shift 2 ;;
    --no-devhost) NO_DEVHOST=1; shift ;;
    --setup) SETUP=$2; shift 2 ;;
    --hook) HOOK=$2; shift 2 ;;
    --check) CHECK=$2; shift 2 ;;
    --env) APP_ENV+=("$2"); shift 2 ;;
    --tmpfs-drive) TMPFS=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --trace) TRACE=1; shift ;;
    --devhost-trace) DEVHOST_TRACE=1; shift ;;
    --display) XDISPLAY=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "with_device_host: unknown option $1" >&2; exit 1 ;;
    *) break ;;
  esac
done
[ $# -eq 4 ] || { sed -n '2,36p' "$0" >&2; exit 1; }
HUBVANE=$1 DEVHOST=$2 WORK=$3 SCRIPT=$4
case "$WORK" in /*) ;; *) WORK=$PWD/$WORK ;; esac
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
for d in home config data state temp global session; do mkdir -p "$WORK/$d"; done
export WORK
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data KV_STATE_DIR=$WORK/state \
       KV_TEMP_DIR=$WORK/temp KV_GLOBAL_OBJECTS_DIR=$WORK/global KV_SESSION_OBJECTS_DIR=$WORK/session
export KV_DEVICE_SOCKET=$WORK/host.socket
unset DISPLAY KV_TRACE
sed "s|@WORK@|$WORK|g" "$SCRIPT" >"$WORK/app.script" || exit 1
# The program folder of the run.
export PROGRAM_DIR=$WORK/program
from=$(dirname "$(readlink -f "$HUBVANE")")
mkdir -p "$PROGRAM_DIR" || exit 1
ln "$from/OrvaneHubvane" "$PROGRAM_DIR/OrvaneHubvane" 2>/dev/null || cp "$from/OrvaneHubvane" "$PROGRAM_DIR/" || exit 1
for f in UI OHubvaneRes.res Res_DLL.res; do ln -s "$from/$f" "$PROGRAM_DIR/$f" || exit 1; done
[ -e "$from/PixCapture.so" ] && ln -s "$(readlink -f "$from/PixCapture.so")" "$PROGRAM_DIR/PixCapture.so"
cp "$from/OrvaneHubvane.version" "$PROGRAM_DIR/" || exit 1
# The about picture is a file of its own: the program does not read pictures through links.
[ -e "$from/Splash.bmp" ] && cp "$from/Splash.bmp" "$PROGRAM_DIR/"
[ -e "$from/help.chm" ] && cp "$from/help.chm" "$PROGRAM_DIR/"
HUBVANE=$PROGRAM_DIR/OrvaneHubvane

DEVHOST_PID="" APP_PID="" HOOK_PID=""
stop_all() {
  [ -n "$HOOK_PID" ] && kill "$HOOK_PID" 2>/dev/null && wait "$HOOK_PID" 2>/dev/null
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  if [ -n "$DEVHOST_PID" ]; then
    kill "$DEVHOST_PID" 2>/dev/null
    wait "$DEVHOST_PID" 2>/dev/null
  fi
}
trap stop_all EXIT

wait_for_file() {
  local path=$1 seconds=${2:-120}
  for _ in $(seq $((seconds * 10))); do
    [ -e "$path" ] && return 0
    sleep 0.1
  done
  echo "no $path within $seconds s"
  return 1
}
wait_for_text() {
  local file=$1 regex=$2 seconds=${3:-120}
  for _ in $(seq $((seconds * 10))); do
    grep -a -q -E "$regex" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no \"$regex\" in $file within $seconds s"
  return 1
}
press_still_button() {
  kill -USR1 "$DEVHOST_PID"
}
end_application() {
  touch "$WORK/.ended-by-hook"
  kill -TERM "$APP_PID"
}
export -f wait_for_file wait_for_text press_still_button end_application

if [ $NO_DEVHOST -eq 0 ]; then
  args=(--socket "$KV_DEVICE_SOCKET")
  [ -n "$SOURCE" ] && args+=(--source "$SOURCE")
  devhost_env=()
  [ $DEVHOST_TRACE -eq 1 ] && devhost_env=(KV_TRACE=1)
  env "${devhost_env[@]}" "$DEVHOST" "${args[@]}" "${DEVHOST_ARGS[@]}" >"$WORK/devhost.log" 2>&1 &
  DEVHOST_PID=$!
  for _ in $(seq 600); do
    [ -S "$KV_DEVICE_SOCKET" ] && break
    kill -0 "$DEVHOST_PID" 2>/dev/null || { echo "device host ended"; cat "$WORK/devhost.log"; exit 1; }
    sleep 0.1
  done
  [ -S "$KV_DEVICE_SOCKET" ] || { echo "device host did not start"; exit 1; }
fi
export DEVHOST_PID

# The application's own folders, as the platform maps them for the run.
export USER_DATA="$XDG_CONFIG_HOME/kovrid/Lumora/Orvane Hubvane/1.0" DRIVE_C="$KV_STATE_DIR/files/c"
mkdir -p "$USER_DATA" "$DRIVE_C" || exit 1
if [ -n "$SETUP" ]; then
  bash -c "$SETUP" || { echo "setup failed"; exit 1; }
fi
# A run whose set-up stores no media folder gets the default one ("Hubvane Album" under the documents
# folder, C:\ here), so that the program does not ask for it at start.
ini="$USER_DATA/OHubvane.ini"
if ! { [ -f "$ini" ] && tr -d '\r' <"$ini" | grep -qi '^Media Folder *='; }; then
  if [ -f "$ini" ] && grep -q '^\[General\]' "$ini"; then
    sed -i '0,/^\[General\]/s//[General]\nMedia Folder=C:\\Hubvane Album/' "$ini" || exit 1
  else
    printf '[General]\nMedia Folder=C:\\Hubvane Album\n' >>"$ini" || exit 1
  fi
fi

if [ $TRACE -eq 1 ]; then export KV_TRACE=1; fi
envs=()
for e in "${APP_ENV[@]}"; do envs+=("${e//@WORK@/$WORK}"); done
if [ -n "$XDISPLAY" ]; then envs+=("DISPLAY=$XDISPLAY") mode=(); else mode=(--headless); fi
run=(env "${envs[@]}" timeout --signal=TERM --kill-after=10 "$TIMEOUT" "$HUBVANE" "${mode[@]}" --script "$WORK/app.script")
if [ -n "$TMPFS" ]; then
  if ! unshare -m true 2>/dev/null; then
    # util-linux comes with scripts/deps.sh: under CI a missing mount namespace is a failure.
    [ -n "${CI:-}" ] && { echo "FAIL: CI is set and unshare -m does not work here"; exit 1; }
    echo "SKIP: no private mount namespace here"; exit 0
  fi
  letter=${TMPFS%%:*} size=${TMPFS#*:}
  mkdir -p "$WORK/drive-$letter" || exit 1
  run=(unshare -m bash -c 'mount -t tmpfs -o size="$1" tmpfs "$2" || exit 3; shift 2; exec "$@"' mount "$size"
       "$WORK/drive-$letter" env "KV_DRIVE_$letter=$WORK/drive-$letter" "${run[@]}")
fi
"${run[@]}" >"$WORK/app.out" 2>"$WORK/app.err" &
APP_PID=$!
export APP_PID
unset KV_TRACE
if [ -n "$HOOK" ]; then
  bash -c "$HOOK" >"$WORK/hook.log" 2>&1 &
  HOOK_PID=$!
fi
wait "$APP_PID"
rc=$?
APP_PID=""
if [ -n "$HOOK_PID" ]; then
  wait "$HOOK_PID"
  hook_rc=$?
  HOOK_PID=""
else
  hook_rc=0
fi
echo "--- application stdout"; cat "$WORK/app.out"
echo "--- application stderr"; cat "$WORK/app.err"
[ -s "$WORK/hook.log" ] && { echo "--- hook"; cat "$WORK/hook.log"; }
echo "--- application exit $rc"
if [ -e "$WORK/.ended-by-hook" ]; then
  echo "--- the hook ended the application"
else
  [ $rc -eq 0 ] || { echo "FAIL: the application exited with $rc"; exit 1; }
fi
[ $hook_rc -eq 0 ] || { echo "FAIL: the hook failed ($hook_rc)"; exit 1; }
if [ -n "$CHECK" ]; then
  bash -c "$CHECK" || { echo "FAIL: check"; exit 1; }
fi
echo "harness passed"
exit 0
