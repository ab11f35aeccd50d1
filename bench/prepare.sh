#!/bin/sh
# Prepares the benchmark: installs the Debian packages it needs when they are missing, then writes
# the corpora into bench/corpora (or the folder given as the first argument):
#   kjv/          the King James Bible, one file per book (66 files)
#   fortunes/     German and Russian fortune cookies, one file per fortune database
#   kjv_x4/ kjv_x8/ kjv_x16/   text generated from the KJV by a word-level Markov chain (fixed
#                 seed), with 4, 8 and 16 times its tokens
# Corpora that are already there are kept; remove a folder to make it again.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corpora}

# Package -> a file that shows it is installed.
need="
python3-nltk:/usr/lib/python3/dist-packages/nltk/__init__.py
gnuplot-nox:/usr/bin/gnuplot
time:/usr/bin/time
fortunes-de:/usr/share/games/fortunes/de
fortunes-ru:/usr/share/games/fortunes/ru
bible-kjv:/usr/bin/bible
python3-h5py:/usr/lib/python3/dist-packages/h5py/__init__.py
"
missing=""
for entry in $need; do
  pkg=${entry%%:*}
  file=${entry#*:}
  if [ ! -e "$file" ] && ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $pkg"
  fi
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
else
  echo "all packages present"
fi

mkdir -p "$out"
if [ ! -d "$out/kjv" ]; then
  sh "$here/make_kjv.sh" "$out/kjv"
fi
if [ ! -d "$out/fortunes" ]; then
  /usr/bin/python3 "$here/make_fortunes.py" "$out/fortunes"
fi
for factor in 4 8 16; do
  if [ ! -d "$out/kjv_x$factor" ]; then
    /usr/bin/python3 "$here/make_markov.py" --factor "$factor" --seed 2024 "$out/kjv" "$out/kjv_x$factor"
  fi
done
echo "corpora in $out"
