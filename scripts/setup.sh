#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when missing.
# Idempotent: runs apt-get only when something is absent.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev nlohmann-json3-dev zlib1g-dev nettle-dev
  libusb-1.0-0-dev
  libxml2-utils python3 python3-olefile python3-pandas
  libgsf-1-dev
  unzip openssl
  chrony
  socat
  portaudio19-dev libasound2-dev libasound2-plugins jackd2 pulseaudio pulseaudio-utils libpulse-dev sox
  lua5.4
  xsltproc
  libsdl2-dev libx11-dev libxrandr-dev libxtst-dev libgl-dev libcairo2-dev libpango1.0-dev libdrm-dev libstb-dev fonts-dejavu-core
  fonts-noto-core fonts-noto-cjk
  xvfb xauth xdotool x11-xserver-utils imagemagick
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-plugins-base-apps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # Installing a package must never start a system service (chrony is only
  # run by the tests, on loopback, without touching the clock): a temporary
  # policy-rc.d refuses every start while apt-get runs.
  policy=/usr/sbin/policy-rc.d
  added_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    added_policy=1
  fi
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if [ -n "$added_policy" ]; then $sudo rm -f "$policy"; fi
  if [ -n "${status:-}" ]; then exit "$status"; fi
fi
