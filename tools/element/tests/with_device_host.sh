#!/bin/bash
# kvelement against a device host on a private socket: the element attaches, previews the simulated
# camera, lists it and reads its sizes. The waits are hang guards; nothing is judged by time.
set -u
KVELEMENT=$1 DEVHOST=$2 WORK=$3
rm -rf "$WORK" && mkdir -p "$WORK" || exit 1
export KV_DEVICE_SOCKET=$WORK/host.socket
"$DEVHOST" --socket "$KV_DEVICE_SOCKET" >"$WORK/devhost.log" 2>&1 &
host=$!
trap 'kill $host 2>/dev/null; wait $host 2>/dev/null' EXIT
for _ in $(seq 600); do
  [ -S "$KV_DEVICE_SOCKET" ] && break
  kill -0 $host 2>/dev/null || { echo "device host ended"; cat "$WORK/devhost.log"; exit 1; }
  sleep 0.1
done
"$KVELEMENT" --cmd 44:1 --cmd 60:r:i=20 --cmd 2:i --until-picture 60000 --cmd 61:w --cmd 27:i:z \
  --cmd 20:0:i --cmd 3/37 --png "$WORK/preview.png" --cmd 29:i --cmd 11:f2:i --cmd 13:f=0.5:i --cmd 13:f=2.5:i \
  --cmd 14:f4:i --cmd 16:f=-50,10:i --cmd 15:f2:i --cmd 6:4:"$WORK/shot.jpg" --cmd 4:i \
  --cmd 19:1 --cmd 7:5:"$WORK/clip.mpg" --cmd 4:i --cmd 20:0:i --wait 1000 --cmd 5 --cmd 20:0:i --cmd 63 --cmd 18 >"$WORK/out.txt" 2>&1
rc=$?
cat "$WORK/out.txt"
[ $rc -eq 0 ] || { echo "kvelement failed ($rc)"; exit 1; }
# An outside decoder reads the picture, and it is not black.
ffmpeg -v error -nostdin -i "$WORK/preview.png" -f rawvideo -pix_fmt gray -y "$WORK/preview.gray" || exit 1
python3 -c "import sys; d=open(sys.argv[1],'rb').read(); sys.exit(0 if d and max(d) > 64 else 1)" "$WORK/preview.gray" ||
  { echo "the preview picture is black"; exit 1; }
echo "preview picture checked"
ffmpeg -v error -nostdin -i "$WORK/shot.jpg" -f null - || { echo "the still picture does not decode"; exit 1; }
echo "still picture checked"
ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$WORK/clip.mpg" | grep -q mpeg1video ||
  { echo "the clip does not hold MPEG video"; exit 1; }
echo "clip checked"
