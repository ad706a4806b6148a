#!/bin/sh
# Renders the program's pictures from the SVG sources in art/ into
# src/app/resources/. The PNGs are committed, so building the program never
# needs librsvg; run this after changing a source and commit both.
#
# Usage: tools/render-art.sh        (from anywhere inside the repository)
#
# Needs rsvg-convert (Debian: librsvg2-bin). Uses optipng when installed to
# shrink the files losslessly. Running it twice gives the same bytes.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
art="$root/art"
out="$root/src/app/resources"

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render-art: rsvg-convert not found (apt-get install -y librsvg2-bin)" >&2
    exit 1
fi
# The splash sets its text in DejaVu Sans; another fallback font would change
# the line widths the layout was made for.
if command -v fc-list >/dev/null 2>&1 && ! fc-list 'DejaVu Sans' | grep -q .; then
    echo "render-art: warning: font 'DejaVu Sans' not installed (fonts-dejavu-core), splash text will differ" >&2
fi

have_optipng=no
command -v optipng >/dev/null 2>&1 && have_optipng=yes

# Width and height as stored in the PNG header (big-endian at bytes 16..23).
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

count=0
render() {
    src="$art/$1"
    dst="$out/$2"
    w=$3
    h=$4
    mkdir -p "$(dirname "$dst")"
    tmp="$dst.tmp.png"
    rsvg-convert --width="$w" --height="$h" --format=png --output="$tmp" "$src"
    if [ "$have_optipng" = yes ]; then
        optipng -quiet -o5 -strip all "$tmp"
    fi
    size=$(png_size "$tmp")
    if [ "$size" != "${w}x${h}" ]; then
        rm -f "$tmp"
        echo "render-art: $2 came out $size, expected ${w}x${h}" >&2
        exit 1
    fi
    mv -f "$tmp" "$dst"
    count=$((count + 1))
}

# source                      output (under src/app/resources)   width height
render splash.svg              splash/splash-480.png             480   300
render splash.svg              splash/splash-720.png             720   450
render splash.svg              splash/splash-960.png             960   600
render splash.svg              splash/splash-1600.png            1600  1000
render about-logo.svg          about-logo.png                    128   128
render skrytex-icon.svg        icons/skrytex.png                 256   256
render skrytex-icon.svg        icons/skrytex-48.png              48    48

render toolbar-synchronize.svg toolbar/synchronize.png           32    32
render toolbar-forward.svg     toolbar/forward.png               32    32
render toolbar-download.svg    toolbar/download.png              32    32
render toolbar-move.svg        toolbar/move.png                  32    32
render toolbar-trash.svg       toolbar/trash.png                 32    32
render toolbar-team.svg        toolbar/team.png                  32    32
render toolbar-newletter.svg   toolbar/newletter.png             32    32

render list-01-draft.svg       imagelist1/01-draft.png           32    32
render list-02-folder.svg      imagelist1/02-folder.png          32    32
render list-03-inbox.svg       imagelist1/03-inbox.png           32    32
render list-04-mailbox.svg     imagelist1/04-mailbox.png         32    32
render list-05-sent.svg        imagelist1/05-sent.png            32    32
render list-06-trash.svg       imagelist1/06-trash.png           32    32
render list-14-closed.svg      imagelist1/14-closed.png          32    32
render list-15-opened.svg      imagelist1/15-opened.png          32    32
render list-16-forwarded.svg   imagelist1/16-forwarded.png       32    32

for name in edit new delete close help keys export clear cancel save copy; do
    render "button-$name.svg" "buttons/$name.png" 20 20
done

# The installed program's icon in the desktop theme's sizes (packaging/icons/, installed
# into /usr/share/icons/hicolor/ beside the scalable source).
out="$root/packaging/icons"
for size in 16 22 24 32 48 64 128 256; do
    render skrytex-icon.svg "${size}x${size}/skrytex.png" "$size" "$size"
done
out="$root/src/app/resources"

# Every file the resource list names must exist, or rcc fails late in the build.
missing=0
for f in $(sed -n 's|.*<file[^>]*>\(.*\)</file>.*|\1|p' "$out/artwork.qrc"); do
    if [ ! -f "$out/$f" ]; then
        echo "render-art: artwork.qrc names $f, which was not rendered" >&2
        missing=1
    fi
done
[ "$missing" = 0 ] || exit 1

if [ "$have_optipng" = no ]; then
    echo "render-art: optipng not installed, PNGs left unoptimised" >&2
fi
echo "render-art: $count pictures written to src/app/resources and packaging/icons"
