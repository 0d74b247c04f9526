#!/usr/bin/env bash
# Installs the system packages the build and its tests need (chromium: the
# browser test of the HTML report; clang: the fuzz targets; slurm-wlm and
# munge: the local Slurm cluster of scripts/slurm-local.sh and its test;
# mingw-w64 and wine: the Windows build and its tests; openjdk-17, kotlin,
# rustc, golang-go, nodejs: the languages crosscheck's tests run), when they
# are missing (compiler and CMake come with the machine).
set -euo pipefail
packages=(libgtest-dev libgmock-dev libcli11-dev libfmt-dev nlohmann-json3-dev chromium clang
  slurm-wlm munge g++-mingw-w64-x86-64-posix wine wine64
  openjdk-17-jdk-headless kotlin rustc golang-go nodejs)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
