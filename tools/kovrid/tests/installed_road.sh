#!/bin/bash
# The suite installed as a user installs it, and started as a user starts it: from the installed prefix
# only (moved after the install, with the build and source trees hidden where a private mount namespace
# can be made), with HOME an empty folder.
#   installed_road.sh CASE BUILD SOURCE
# still       kovrid --headless --source still: the first start asks for the media folder (the documents
#             folder offered), the still button writes Picture1.jpg under ~/Documents/Hubvane Album; the COM
#             servers were registered (the stamp) and the device host kovrid started is gone afterwards
# pages       the camera settings button opens the camera's own pages; the brightness slider moved to
#             its top makes the next still brighter
# monitor     (inside monitor_road_ns.py: an SMTP peer on 127.0.0.1:25) room watch on a walking room: the
#             installed Postrel.exe mails the alarm's picture to the peer; SIGTERM to kovrid ends the
#             application and the device host
# other-user  a device host of another user (nobody): kovrid and kvcapture --device say that it serves
#             another user (skipped, exit 77, where no second user can be had; a failure under CI)
# deb         cpack -G DEB: the package's files and dependencies (dpkg-deb), installed with dpkg --root
# Waits are hang guards only. Everything of a run is under one temporary folder, removed at the end.
set -u
CASE=$1 BUILD=$(cd "$2" && pwd) SOURCE=$(cd "$3" && pwd)
PY=/usr/bin/python3
fail() { echo "FAIL: $*"; exit 1; }
skip() {
  [ -n "${CI:-}" ] && fail "CI is set and $*"
  echo "SKIP: $*"
  exit 77
}
WORK=$(mktemp -d "/tmp/kv-installed-$CASE-XXXXXX") || exit 1
STARTED=()  # processes of this run that must not outlive it
cleanup() {
  for pid in "${STARTED[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  # Programs of the prefix still running (a mail sender the application left) are ended by their ids.
  for exe in /proc/[0-9]*/exe; do
    target=$(readlink "$exe" 2>/dev/null) || continue
    case "$target" in "$WORK"/*) pid=${exe#/proc/}; kill "${pid%/exe}" 2>/dev/null ;; esac
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# The install, then the prefix moved elsewhere: nothing may point into the stage or the build tree.
install_prefix() {
  cmake --install "$BUILD" --prefix "$WORK/stage" >"$WORK/install.log" 2>&1 || { cat "$WORK/install.log"; fail "cmake --install"; }
  mv "$WORK/stage" "$WORK/kovrid" || fail "cannot move the prefix"
  PREFIX=$WORK/kovrid PROGRAM=$WORK/kovrid/lib/kovrid
  for p in kovrid kvcapture kvdevhost kvmedia kvelement; do
    [ -L "$PREFIX/bin/$p" ] && [ -x "$PREFIX/bin/$p" ] || fail "bin/$p is no link to a program"
  done
  for f in OrvaneHubvane UI OHubvaneRes.res Res_DLL.res PixCapture.so Kinetra.so Postrel.exe Oplix.so \
           Gainmeter.so kovrid.so kvdevhost regsvr32; do
    [ -e "$PROGRAM/$f" ] || fail "lib/kovrid/$f is missing"
  done
  [ -z "$(ls "$PROGRAM" | grep '_tests')" ] || fail "test programs were installed: $(ls "$PROGRAM" | grep _tests)"
  for f in share/applications/kovrid.desktop share/icons/hicolor/scalable/apps/kovrid.svg \
           share/doc/kovrid/README.md share/doc/kovrid/copyright share/doc/kovrid/docs/programs/kovrid.md; do
    [ -f "$PREFIX/$f" ] || fail "$f is missing"
  done
  if grep -rl --binary-files=binary -F "$BUILD" "$PROGRAM" >"$WORK/build-paths.txt" 2>/dev/null; then
    # Debug information may name the sources' folders; a run path or a data path may not.
    for f in $(cat "$WORK/build-paths.txt"); do
      readelf -d "$f" 2>/dev/null | grep -E 'RPATH|RUNPATH' | grep -qF "$BUILD" && fail "$f runs from the build tree"
    done
  fi
}

# A user's environment: HOME an empty folder, the XDG defaults, no test settings.
user_environment() {
  mkdir -p "$WORK/home" "$WORK/run" "$WORK/global" || fail "no home"
  chmod 700 "$WORK/run"
  export HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/run KV_GLOBAL_OBJECTS_DIR=$WORK/global KV_AUDIO_OUTPUT=null
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_DOCUMENTS_DIR KV_STATE_DIR KV_DEVICE_SOCKET KV_TEMP_DIR \
        KV_SESSION_OBJECTS_DIR KV_DRIVER_MODULE KV_FILE_ROOT KV_MODULE_PATH DISPLAY KV_TRACE
  USER_DATA="$HOME/.config/kovrid/Lumora/Orvane Hubvane/1.0" MEDIA="$HOME/Documents/Hubvane Album"
}

# Runs its arguments with the build and source trees out of sight, where a mount namespace can be made.
HIDE=()
hide_trees() {
  if unshare -m true 2>/dev/null; then
    HIDE=(unshare -m bash -c 'for d in "$1" "$2"; do mount -t tmpfs -o size=1m,mode=755 tmpfs "$d" || exit 3; done
      shift 2; exec "$@"' hide "$BUILD" "$SOURCE")
  else
    [ -n "${CI:-}" ] && fail "CI is set and unshare -m does not work here"
    echo "note: no mount namespace here: the trees stay in sight (the prefix was moved all the same)"
  fi
}

# The first start's question: the documents folder is offered, Add takes "Hubvane Album" under it.
FIRST_START='type "Orvane Hubvane/@edit_FolderName" "{END}\\Hubvane Album"
click "Orvane Hubvane/@butn_Add"
waittrace "preview: first picture shown" 240000'

# kovrid ARGS...: the installed start command in the background, output in kovrid.log.
start_kovrid() {
  "${HIDE[@]}" "$PREFIX/bin/kovrid" "$@" >"$WORK/kovrid.log" 2>&1 &
  KOVRID=$!
  STARTED+=("$KOVRID")
}

# Waits for kovrid; its exit code in RC, the log shown.
wait_kovrid() {
  wait "$KOVRID"
  RC=$?
  STARTED=()
  echo "--- kovrid (exit $RC)"
  cat "$WORK/kovrid.log"
}

check_registered() {
  local stamp=$HOME/.local/state/kovrid/com_registration.stamp
  [ -f "$stamp" ] || fail "no registration stamp $stamp"
  grep -qx "folder=$PROGRAM" "$stamp" || fail "the stamp names another folder: $(cat "$stamp")"
  ls "$HOME/.local/state/kovrid/registry" >/dev/null 2>&1 || fail "nothing was registered"
}

check_host_gone() {
  [ ! -e "$XDG_RUNTIME_DIR/kvdevhost.socket" ] || fail "the device host's socket is left"
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$PROGRAM/kvdevhost" ] && fail "the device host still runs (${exe%/exe})"
  done
  return 0
}

mean() { identify -format '%[fx:mean]' "$1"; }

case $CASE in
still | pages)
  install_prefix
  user_environment
  hide_trees
  {
    echo "$FIRST_START"
    echo 'click "Orvane Hubvane/@butn_image"'
    echo "waitfile \"$MEDIA/Picture1.jpg\" 240000"
    if [ "$CASE" = pages ]; then
      # The camera's pages in their modal frame: the Picture page, the brightness slider to its top.
      cat <<'PAGES'
click "Orvane Hubvane/@butn_webcamsetting"
select "Kovrid Camera/class:SysTabControl32" Picture
wait 300
click "Kovrid Camera/#1019"
key END
wait 300
snapshot "Kovrid Camera" @WORK@/pages.png
click "Kovrid Camera/OK"
wait 1000
click "Orvane Hubvane/@butn_image"
PAGES
      echo "waitfile \"$MEDIA/Picture2.jpg\" 240000"
    fi
    echo 'quit'
  } | sed "s|@WORK@|$WORK|g" >"$WORK/app.script"
  start_kovrid --headless --source still --script "$WORK/app.script"
  wait_kovrid
  [ "$RC" -eq 0 ] || fail "kovrid exited with $RC"
  grep -q "serving the camera on $XDG_RUNTIME_DIR/kvdevhost.socket" "$WORK/kovrid.log" || fail "kovrid started no device host"
  check_registered
  check_host_gone
  [ -d "$MEDIA" ] || fail "no media folder $MEDIA"
  identify "$MEDIA/Picture1.jpg" | grep -q JPEG || fail "Picture1.jpg is no JPEG"
  ls -l "$MEDIA"
  if [ "$CASE" = pages ]; then
    [ -f "$WORK/pages.png" ] || fail "the camera's pages did not open"
    before=$(mean "$MEDIA/Picture1.jpg") after=$(mean "$MEDIA/Picture2.jpg")
    echo "mean brightness: $before before, $after after the slider"
    "$PY" -c "import sys; sys.exit(0 if float(sys.argv[2]) > float(sys.argv[1]) + 0.05 else 1)" "$before" "$after" ||
      fail "the picture is not brighter after the pages' brightness slider"
  fi
  echo "installed $CASE checked"
  ;;
monitor)
  [ -n "${KV_MONITOR_SMTP:-}" ] && [ -n "${KV_MONITOR_MAILS:-}" ] || fail "run inside monitor_road_ns.py"
  bash "$SOURCE/tools/capture/make_security_clips.sh" "$WORK/clips" "$SOURCE/driver/core/tests/data" || fail "no clips"
  install_prefix
  user_environment
  # Monitor mode mails to zoe through 127.0.0.1 as "me", whose password the settings keep in the protected
  # form of the user's key; logs last at least 3 s (as the program folder's settings say).
  mkdir -p -m 700 "$HOME/.config/kovrid" && mkdir -p "$USER_DATA" || fail "no settings folder"
  head -c 32 /dev/urandom >"$HOME/.config/kovrid/protect.key" && chmod 600 "$HOME/.config/kovrid/protect.key"
  password=$("$PY" "$SOURCE/app/shell/tests/data/protect_text.py" "$HOME/.config/kovrid/protect.key" right-pw) || fail "no password"
  printf '[Monitor]\nbNotify=1\nNotifyMode=1\nSendTo=zoe@example.org\nHost=127.0.0.1\nUserID=me\nPassword=%s\nAddresser=cam@example.org\n' \
    "$password" >"$USER_DATA/OHubvane.ini" && chmod 600 "$USER_DATA/OHubvane.ini"
  printf '[Motion Detect]\nCaptureMinTime=3000\n' >"$PROGRAM/OHubvane.set"
  hide_trees
  # The monitor radio button and the watch box in the 720 x 540 main window; then watching until the test
  # ends the program.
  printf '%s\n' "$FIRST_START" 'click "Orvane Hubvane" 322 48' 'click "Orvane Hubvane" 362 156' 'wait 600000' 'quit' \
    >"$WORK/app.script"
  start_kovrid --headless --source "$WORK/clips/walk.y4m" --script "$WORK/app.script"
  for _ in $(seq 3000); do
    grep -q '"mail_from"' "$KV_MONITOR_MAILS" && break
    kill -0 "$KOVRID" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$KOVRID" 2>/dev/null
  wait_kovrid
  "$PY" - "$KV_MONITOR_MAILS" <<'PY' || fail "no alarm mail reached the SMTP peer"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
mails = [l for l in lines if "mail_from" in l]
print("mails: %d" % len(mails))
assert mails
assert any(l.get("auth") == "me" for l in lines)
m = mails[0]
assert m["mail_from"] == "cam@example.org" and m["rcpt_tos"] == ["zoe@example.org"], m
assert m["subject"].startswith("Monitor alert: "), m
assert [p["filename"][-4:] for p in m["parts"] if p["filename"]] == [".jpg"], m
PY
  check_registered
  check_host_gone
  ls "$MEDIA"/*.mpg >/dev/null 2>&1 || fail "no log in $MEDIA"
  echo "installed monitor checked"
  ;;
other-user)
  [ "$(id -u)" -eq 0 ] || skip "a second user needs root here"
  command -v setpriv >/dev/null || skip "setpriv is needed"
  install_prefix
  user_environment
  # The other user's host: the prefix readable by it, its socket in a folder of its own.
  chmod 755 "$WORK" "$WORK/kovrid"
  OTHER=$WORK/other
  mkdir -p "$OTHER/state" && chown -R 65534:65534 "$OTHER" && chmod 700 "$OTHER" || fail "no folder for nobody"
  SOCKET=$OTHER/host.socket
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$OTHER" XDG_RUNTIME_DIR="$OTHER" KV_STATE_DIR="$OTHER/state" \
    "$PREFIX/bin/kvdevhost" --socket "$SOCKET" >"$WORK/other.log" 2>&1 &
  OTHER_HOST=$!
  STARTED+=("$OTHER_HOST")
  for _ in $(seq 1200); do
    grep -q "serving the camera" "$WORK/other.log" && break
    kill -0 "$OTHER_HOST" 2>/dev/null || { cat "$WORK/other.log"; fail "the other user's device host ended"; }
    sleep 0.1
  done
  grep -q "serving the camera" "$WORK/other.log" || fail "the other user's device host did not start"
  hide_trees
  want="the device host at $SOCKET serves another user"
  KV_DEVICE_SOCKET=$SOCKET start_kovrid --headless --script /dev/null
  wait_kovrid
  [ "$RC" -ne 0 ] || fail "kovrid went on with another user's device host"
  grep -qF "kovrid: $want" "$WORK/kovrid.log" || fail "kovrid did not say: $want"
  KV_DEVICE_SOCKET=$SOCKET "${HIDE[@]}" "$PREFIX/bin/kvcapture" --device --frames 1 --output "$WORK/x.y4m" >"$WORK/kvcapture.log" 2>&1
  rc=$?
  cat "$WORK/kvcapture.log"
  [ $rc -ne 0 ] || fail "kvcapture captured from another user's device host"
  grep -qF "$want" "$WORK/kvcapture.log" || fail "kvcapture did not say: $want"
  grep -q "refused a client of another user" "$WORK/other.log" || fail "the other user's host refused nobody"
  echo "installed other-user checked"
  ;;
deb)
  cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pack" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log"; fail "cpack"; }
  DEB=$(ls "$WORK"/pack/kovrid_*.deb 2>/dev/null | head -1)
  [ -f "$DEB" ] || { cat "$WORK/cpack.log"; fail "no package"; }
  rm -rf "$WORK/pack/_CPack_Packages"
  echo "package: $(basename "$DEB"), $(du -h "$DEB" | cut -f1)"
  dpkg-deb -c "$DEB" >"$WORK/files.txt" || fail "dpkg-deb -c"
  for f in ./usr/lib/kovrid/OrvaneHubvane ./usr/lib/kovrid/kovrid ./usr/lib/kovrid/kovrid.so ./usr/lib/kovrid/kvdevhost \
           ./usr/lib/kovrid/Postrel.exe ./usr/lib/kovrid/PixCapture.so ./usr/lib/kovrid/Kinetra.so ./usr/lib/kovrid/Oplix.so \
           ./usr/lib/kovrid/regsvr32 ./usr/lib/kovrid/OHubvaneRes.res ./usr/lib/kovrid/UI/main.lui \
           ./usr/share/applications/kovrid.desktop ./usr/share/icons/hicolor/scalable/apps/kovrid.svg \
           ./usr/share/doc/kovrid/copyright; do
    grep -q " $f\( \|$\)" "$WORK/files.txt" || fail "the package lacks $f"
  done
  grep -q " ./usr/bin/kovrid -> ../lib/kovrid/kovrid$" "$WORK/files.txt" || fail "no link usr/bin/kovrid"
  ! grep -q "_tests" "$WORK/files.txt" || fail "the package holds test programs"
  depends=$(dpkg-deb -f "$DEB" Depends)
  echo "Depends: $depends"
  for lib in libavformat libavcodec libsqlite3 libfreetype6 libjpeg62-turbo libpng16-16 libc6 libstdc++6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
  done
  [ "$(dpkg-deb -f "$DEB" Version)" = 1.0.0 ] || fail "version $(dpkg-deb -f "$DEB" Version)"
  # Installed into an empty root of its own (its dependencies are this system's, hence forced; the root
  # has no shell to run the maintainer scripts in, which do nothing, so they run outside it).
  ROOT=$WORK/root
  mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" && touch "$ROOT/var/lib/dpkg/status"
  dpkg --root="$ROOT" --force-depends --force-not-root --force-script-chrootless -i "$DEB" >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log"; fail "dpkg -i"; }
  dpkg --root="$ROOT" -s kovrid | grep -q "^Status: install ok installed" || fail "dpkg does not list the package as installed"
  [ -x "$ROOT/usr/bin/kovrid" ] || fail "no usr/bin/kovrid"
  "$ROOT/usr/bin/kovrid" --help | grep -q "^usage: kovrid" || fail "the installed kovrid does not start"
  "$ROOT/usr/bin/kvcapture" --help | grep -qi "usage" || fail "the installed kvcapture does not start"
  echo "installed deb checked"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
