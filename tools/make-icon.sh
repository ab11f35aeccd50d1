#!/bin/sh
# Draws the window icon (499 x 504, purple) with ImageMagick: a rounded purple tile with a white
# "Q" and a small open-slot star. Run once; the PNG is kept in icons/.
set -eu
out=${1:-"$(dirname "$0")/../icons/talvern_purple.png"}
convert -size 499x504 xc:none \
  -fill '#5b2a86' -draw 'roundrectangle 8,8 490,495 70,70' \
  -fill '#7d3fb3' -draw 'roundrectangle 40,40 458,463 50,50' \
  -fill white -stroke white -strokewidth 46 -draw 'fill none circle 249,240 249,105' \
  -draw 'line 300,300 400,410' \
  -stroke none -fill '#f3d34a' -draw 'polygon 249,205 259,232 288,232 265,249 274,277 249,260 224,277 233,249 210,232 239,232' \
  -strip "PNG32:$out"
