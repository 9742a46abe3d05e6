#!/usr/bin/env bash
# Draws the window icon (icon.png, 32 x 32) and the logo (logo.png, 80 x 94): a radio
# mast sending arcs on a blue disc, the logo with the name below; both twice as large
# for a screen at scale 2 (icon_2x.png, logo_2x.png), drawn anew rather than blown up,
# so that they stay as sharp as the text beside them; the same icon in the
# larger sizes of the desktop's menus (icon-48.png, icon-128.png, icon-256.png), and the
# Windows program's icon with several sizes in one file (tavrin.ico). All are drawn eight
# times larger and scaled down, which smooths the edges. Needs ImageMagick 6 (convert);
# the build only uses the files, which are kept in the repository.
#   app/images/draw.sh [OUT_DIR]
set -euo pipefail

out="${1:-$(dirname "$0")}"
blue='#1d4f91'
rim='#0f2f5c'
white='#ffffff'
amber='#ffb31a'

# Strips the time stamps and other chunks, so that drawing again gives the same bytes.
png_out() {
  convert png:- -strip -define png:exclude-chunks=date,time -define png:color-type=6 \
    -depth 8 "PNG32:$1"
}

# Points of a circular arc around (CX, CY) of radius R from angle A0 to A1 in degrees, as
# an open polyline: ImageMagick 6 closes stroked ellipse and path arcs into lenses.
arc() {
  awk -v cx="$1" -v cy="$2" -v r="$3" -v a0="$4" -v a1="$5" 'BEGIN {
    printf "polyline"
    for (i = 0; i <= 24; i++) {
      t = (a0 + (a1 - a0) * i / 24) * atan2(0, -1) / 180
      printf " %.2f,%.2f", cx + r * cos(t), cy + r * sin(t)
    }
    print ""
  }'
}

# The mast with its arcs on a disc, in a square of side $1 (the supersampled size).
# Coordinates are in units of 1/256 of that side, scaled by -draw's affine.
emblem() {
  local side=$1
  local k
  k=$(awk -v s="$side" 'BEGIN { printf "%.6f", s / 256 }')
  convert -size "${side}x${side}" xc:none \
    -draw "affine $k,0,0,$k,0,0
           fill $rim  circle 128,128 128,4
           fill $blue circle 128,128 128,14" \
    -draw "affine $k,0,0,$k,0,0
           stroke $amber fill none stroke-width 15 stroke-linecap round stroke-linejoin round
           $(arc 128 84 40 145 215)
           $(arc 128 84 40 -35 35)
           $(arc 128 84 72 150 210)
           $(arc 128 84 72 -30 30)" \
    -draw "affine $k,0,0,$k,0,0
           stroke $white fill none stroke-width 14 stroke-linecap round stroke-linejoin round
           line 128,92 96,216
           line 128,92 160,216
           line 115,142 141,142
           line 106,180 150,180
           stroke none fill $white
           rectangle 80,210 176,224
           fill $amber circle 128,84 128,66" \
    png:-
}

# Icon: the emblem alone.
emblem 256 | convert png:- -filter box -resize 32x32 png:- | png_out "$out/icon.png"
emblem 512 | convert png:- -filter box -resize 64x64 png:- | png_out "$out/icon_2x.png"
for size in 48 128 256; do
  emblem $((size * 8)) | convert png:- -filter box -resize "${size}x${size}" png:- |
    png_out "$out/icon-$size.png"
done
# The Windows program's icon (tavrin.rc): the same sizes in one file, 16 x 16 added for
# Explorer's lists and the title bar.
convert "$out/icon.png" \( "$out/icon.png" -filter box -resize 16x16 \) "$out/icon-48.png" \
  "$out/icon-256.png" -strip "$out/tavrin.ico"

# Logo: the emblem over the name on a blue band, which reads on light and dark alike;
# $1 is the scale (1 or 2), the name's letters drawn at that scale too.
logo() {
  local scale=$1
  emblem $((568 * scale)) |
    convert -size $((640 * scale))x$((752 * scale)) xc:none \
      png:- -geometry +$((36 * scale))+0 -composite \
      -draw "affine $scale,0,0,$scale,0,0
             fill $rim  roundrectangle 4,584 635,747 72,72
             fill $blue roundrectangle 14,594 625,737 62,62" \
      png:- |
    convert png:- -filter box -resize $((80 * scale))x$((94 * scale)) \
      -font DejaVu-Sans-Bold -pointsize $((15 * scale)) -fill "$white" -gravity south \
      -annotate +0+$((3 * scale)) 'Tavrin' \
      png:-
}
logo 1 | png_out "$out/logo.png"
logo 2 | png_out "$out/logo_2x.png"
