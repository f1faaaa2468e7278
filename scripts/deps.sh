#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ ccache pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
      libpng-dev libjpeg62-turbo-dev ffmpeg libavfilter-dev libswscale-dev libavutil-dev
      opencv-data libpugixml-dev python3-skimage python3-opencv
      libgif-dev libtiff-dev libsqlite3-dev sqlite3 imagemagick python3-pil libvips-tools
      libpixman-1-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
      libssl-dev python3-aiosmtpd
      libx11-dev libxext-dev xvfb)
pkgs+=(libchm-dev libchm-bin fp-utils-3.2.2)  # platform/htmlhelp reads help files; extract_chmLib checks them; chmcmd compiles help.chm
pkgs+=(clang-format)  # scripts/format.sh and the format check of .ci/run
pkgs+=(openssl iproute2 util-linux)  # mail tests: certificates made on the fly, a private network namespace
pkgs+=(python3-cryptography)  # the monitor road writes a protected password beforehand
pkgs+=(libasound2-dev)  # sound output (platform/audio)
pkgs+=(x11-utils)  # xwininfo: the camera dialogs' road looks for its windows on Xvfb
pkgs+=(libavformat-dev libavcodec-dev linux-libc-dev)  # platform/grabora: recordings, V4L2 cameras
pkgs+=(libswresample-dev sox)  # media graphs: resampling; test sounds
pkgs+=(fonts-droid-fallback)  # linked font: ideographs and kana of the Chinese and Japanese pages
pkgs+=(libdbus-1-dev dbus python3-dbus python3-gi)  # notification area on the session bus; its test plays the watcher
pkgs+=(lld)  # faster links of the sanitized test programs
pkgs+=(python3-numpy)  # the picture tools' tests: numpy models of rotation and resampling
pkgs+=(python3-vobject)  # the address books: the vCard fixtures as another reader sees them
pkgs+=(python3-scipy)  # the image operations: outside models of the filters
pkgs+=(pngcheck libtiff-tools)  # platform/pixfileio: the written PNG and TIFF files are checked
pkgs+=(libimage-exiftool-perl)  # platform/pixfileio: EXIF thumbnails written into test files
pkgs+=(libvips-dev)  # bench/pixfileio: in-process libvips as the peer
pkgs+=(libmp3lame-dev)  # Sonquill: the MP3 encoder library beside Kinetra
pkgs+=(binutils)  # nm: the export-list test of pixengin.so
pkgs+=(zlib1g-dev)  # kvpix: CRC-32 of pixels (PNG dumps through libpng)
pkgs+=(libxml2-utils)  # xmllint: slide-show project files read back independently
pkgs+=(libcairo2-dev poppler-utils time)  # platform/print: PDF pages through cairo; pdfinfo, pdfimages, pdftoppm read them back; bench/print: peak memory
pkgs+=(python3-scipy libvips-tools)  # imaging/engine: scipy models of resampling and transforms; bench: the vips program
pkgs+=(dpkg-dev file)  # cpack -G DEB: dpkg-shlibdeps finds the package's dependencies, file tells the programs
pkgs+=(libgsf-1-dev libgsf-bin gir1.2-gsf-1 python3-olefile)  # platform/fpx: compound files; gsf list, the tests' generator and olefile read them back
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
