#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer and the address and undefined
# behaviour sanitizers into fuzz/out/. Run one, for example for a minute:
#   fuzz/out/text_to_number -max_total_time=60 fuzz/corpus/text_to_number
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$here/out"
mkdir -p "$out"
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root"

# text to number
clang++ $flags "$here/text_to_number.cpp" \
  "$root/rt/text_to_number.cpp" "$root/rt/extended.cpp" \
  -o "$out/text_to_number"
