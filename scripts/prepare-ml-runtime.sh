#!/usr/bin/env bash
# For source builds: puts the ONNX Runtime library where a program built from this checkout
# looks for it last (target/ml-downloads/onnxruntime-linux-x64-<version>/lib).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lib=$("$root/scripts/fetch-ort-library")
dest="$root/target/ml-downloads/onnxruntime-linux-x64-1.30.0/lib"
mkdir -p "$dest"
cp -f "$lib" "$dest/libonnxruntime.so.1"
echo "$dest/libonnxruntime.so.1"
