#!/usr/bin/env bash
# Makes a small site for the site-run benchmark: PAGES pages (default 40) named page-01.html ...,
# one stylesheet with a layout that reflows at 480, 768, 1024 and 1440 pixels, web fonts copied
# from the system, and pictures made with ImageMagick (JPEG, PNG and WebP, each at two widths for
# srcset). Article and card counts differ from page to page, so the pages' heights differ too.
# Writes OUTDIR/pages.txt (the page files, one a line) and, with BASE (http://127.0.0.1:PORT/),
# OUTDIR/urls.txt (their addresses). The site is the same on every run for the same PAGES.
#
#   bench/make-site.sh OUTDIR [PAGES] [BASE]
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: bench/make-site.sh OUTDIR [PAGES] [BASE]" >&2
  exit 2
fi
out="$1"
pages="${2:-40}"
base="${3:-}"
case "$pages" in '' | *[!0-9]* | 0) echo "PAGES must be a positive number" >&2; exit 2 ;; esac
command -v convert >/dev/null || { echo "ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }

fonts=()
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf /usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf; do
  [ -f "$f" ] || { echo "font $f not found (apt-get install fonts-dejavu-core)" >&2; exit 1; }
  fonts+=("$f")
done

mkdir -p "$out/css" "$out/fonts" "$out/img"
cp "${fonts[@]}" "$out/fonts/"

# The pictures take most of the time: made once, kept when the folder is made again.
heroes=5
thumbs=12
for ((i = 1; i <= heroes; i++)); do
  [ -f "$out/img/hero-$i-800.webp" ] && continue
  convert -seed "$i" -size 1600x900 plasma:fractal -blur 0x1 -modulate 100,130 \
    \( -size 1600x900 gradient:"rgba(0,0,0,0)-rgba(0,0,0,0.55)" \) -composite \
    -quality 85 -write "$out/img/hero-$i-1600.jpg" -write "$out/img/hero-$i-1600.webp" \
    -resize 800x450 -write "$out/img/hero-$i-800.jpg" "$out/img/hero-$i-800.webp"
done
thumb_ext=(jpg png webp)
for ((i = 1; i <= thumbs; i++)); do
  ext=${thumb_ext[i % 3]}
  [ -f "$out/img/thumb-$i-400.$ext" ] && continue
  if ((i % 2)); then
    convert -seed "$((100 + i))" -size 800x600 plasma:"hsl($((i * 30)),60%,55%)-hsl($((i * 30 + 90)),60%,35%)" \
      -blur 0x2 -write "$out/img/thumb-$i-800.$ext" -resize 400x300 "$out/img/thumb-$i-400.$ext"
  else
    convert -size 800x600 -define gradient:angle=$((i * 25)) gradient:"hsl($((i * 30)),70%,70%)-hsl($((i * 30 + 150)),50%,30%)" \
      -fill "rgba(255,255,255,0.35)" -draw "circle $((200 + i * 20)),300 $((330 + i * 20)),300" \
      -draw "rectangle 480,80 740,$((200 + i * 15))" \
      -write "$out/img/thumb-$i-800.$ext" -resize 400x300 "$out/img/thumb-$i-400.$ext"
  fi
done
[ -f "$out/img/logo.png" ] || convert -size 96x96 xc:none -fill "#1f6f8b" -draw "roundrectangle 4,4 92,92 18,18" \
  -fill white -draw "polygon 30,24 74,48 30,72" "$out/img/logo.png"

cat >"$out/css/site.css" <<'EOF'
@font-face { font-family: "Site Sans"; src: url(../fonts/DejaVuSans.ttf) format("truetype"); font-weight: 400; }
@font-face { font-family: "Site Sans"; src: url(../fonts/DejaVuSans-Bold.ttf) format("truetype"); font-weight: 700; }
@font-face { font-family: "Site Serif"; src: url(../fonts/DejaVuSerif.ttf) format("truetype"); font-style: normal; }
@font-face { font-family: "Site Serif"; src: url(../fonts/DejaVuSerif-Italic.ttf) format("truetype"); font-style: italic; }
:root { --ink: #1d2430; --muted: #5b6575; --accent: #1f6f8b; --paper: #fbfaf7; --line: #e3e0d8; }
* { box-sizing: border-box; }
html { font-size: 15px; }
body { margin: 0; background: var(--paper); color: var(--ink); font-family: "Site Sans", sans-serif; line-height: 1.55; }
a { color: var(--accent); }
.wrap { max-width: 1360px; margin: 0 auto; padding: 0 16px; }
.top { background: #fff; border-bottom: 1px solid var(--line); position: sticky; top: 0; z-index: 2; }
.top .wrap { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 24px; padding-top: 10px; padding-bottom: 10px; }
.brand { display: flex; align-items: center; gap: 10px; font-weight: 700; font-size: 1.2rem; color: var(--ink); text-decoration: none; }
.brand img { width: 36px; height: 36px; }
.nav { display: flex; gap: 4px 16px; overflow-x: auto; white-space: nowrap; width: 100%; font-size: .95rem; }
.nav a { text-decoration: none; color: var(--muted); padding: 4px 0; }
.nav a.here { color: var(--accent); border-bottom: 2px solid var(--accent); }
.hero { position: relative; margin: 0; }
.hero img { display: block; width: 100%; height: 220px; object-fit: cover; }
.hero figcaption { position: absolute; left: 0; right: 0; bottom: 0; padding: 16px; color: #fff; }
.hero h1 { margin: 0; font-size: 1.6rem; line-height: 1.2; text-shadow: 0 1px 3px rgba(0,0,0,.5); }
.hero p { margin: 4px 0 0; font-family: "Site Serif", serif; font-style: italic; }
.layout { display: grid; grid-template-columns: 1fr; gap: 24px; margin-top: 24px; margin-bottom: 24px; }
.article { font-family: "Site Serif", serif; font-size: 1.05rem; }
.article h2 { font-family: "Site Sans", sans-serif; font-size: 1.3rem; margin: 1.4em 0 .4em; }
.article blockquote { margin: 1em 0; padding: 8px 16px; border-left: 4px solid var(--accent); color: var(--muted); font-style: italic; }
.article table { border-collapse: collapse; width: 100%; font-family: "Site Sans", sans-serif; font-size: .9rem; }
.article td, .article th { border-bottom: 1px solid var(--line); padding: 6px 8px; text-align: left; }
.aside { background: #fff; border: 1px solid var(--line); border-radius: 8px; padding: 16px; align-self: start; }
.aside h3 { margin-top: 0; font-size: 1rem; text-transform: uppercase; letter-spacing: .05em; color: var(--muted); }
.aside ul { margin: 0; padding-left: 18px; }
.cards { display: grid; grid-template-columns: 1fr; gap: 16px; padding-bottom: 32px; }
.card { color: inherit; text-decoration: none; background: #fff; border: 1px solid var(--line); border-radius: 8px; overflow: hidden; display: flex; flex-direction: column; }
.card img { display: block; width: 100%; aspect-ratio: 4 / 3; height: auto; object-fit: cover; }
.card .body { padding: 12px 14px 16px; }
.card h3 { margin: 0 0 6px; font-size: 1.05rem; }
.card p { margin: 0; color: var(--muted); font-size: .92rem; }
.card .tag { display: inline-block; margin-top: 10px; font-size: .75rem; padding: 2px 8px; border-radius: 10px; background: #e6f1f4; color: var(--accent); }
.foot { background: #1d2430; color: #c9cfd8; padding: 32px 0; font-size: .9rem; }
.foot .wrap { display: grid; grid-template-columns: 1fr; gap: 16px; }
.foot a { color: #fff; }
.foot h4 { margin: 0 0 6px; color: #fff; }
@media (min-width: 480px) {
  .cards { grid-template-columns: repeat(2, 1fr); }
  .hero img { height: 280px; }
  .foot .wrap { grid-template-columns: repeat(2, 1fr); }
}
@media (min-width: 768px) {
  html { font-size: 16px; }
  .nav { width: auto; margin-left: auto; }
  .cards { grid-template-columns: repeat(3, 1fr); }
  .layout { grid-template-columns: 1fr 240px; }
  .hero img { height: 360px; }
  .hero figcaption { padding: 32px; }
  .hero h1 { font-size: 2.2rem; }
}
@media (min-width: 1024px) {
  .wrap { padding: 0 32px; }
  .cards { grid-template-columns: repeat(4, 1fr); gap: 20px; }
  .layout { grid-template-columns: 1fr 300px; gap: 40px; }
  .hero img { height: 440px; }
  .foot .wrap { grid-template-columns: repeat(4, 1fr); }
}
@media (min-width: 1440px) {
  html { font-size: 17px; }
  .cards { grid-template-columns: repeat(5, 1fr); }
  .hero img { height: 520px; }
  .hero h1 { font-size: 3rem; }
}
EOF

# Text, headings and counts from one seeded generator per page: every page its own, the same on
# every run.
for ((p = 1; p <= pages; p++)); do
  name=$(printf 'page-%02d.html' "$p")
  awk -v p="$p" -v pages="$pages" -v heroes="$heroes" -v thumbs="$thumbs" '
    function word() { return w[int(rand() * nw) + 1] }
    function cap(s) { return toupper(substr(s, 1, 1)) substr(s, 2) }
    function words(n,   s, i) { s = word(); for (i = 2; i <= n; i++) s = s " " word(); return s }
    function sentence() { return cap(words(6 + int(rand() * 14))) (rand() < 0.15 ? "?" : ".") }
    function para(   s, i, n) { n = 3 + int(rand() * 5); s = sentence(); for (i = 2; i <= n; i++) s = s " " sentence(); return s }
    function title() { return cap(words(2 + int(rand() * 4))) }
    function pic(i) { i = ((i - 1) % thumbs) + 1; return "img/thumb-" i "-%s." (i % 3 == 0 ? "jpg" : i % 3 == 1 ? "png" : "webp") }
    BEGIN {
      nw = split("light layout grid screen column width phone tablet desk view page frame margin type scale " \
        "river harbour market garden station window bridge morning evening season coast valley street " \
        "quiet bright steady simple narrow broad early late careful open small large local shared " \
        "build measure travel gather answer follow design render settle arrive between across within " \
        "through beside under over before after always often rarely the a of and to with for on at", w, " ")
      srand(1000 + p)
      hero = ((p - 1) % heroes) + 1
      sections = 1 + int(rand() * 5) + (p % 7 == 0 ? 4 : 0)
      cards = 4 + int(rand() * 12)
      t = title()
      print "<!doctype html>"
      print "<html lang=\"en\"><head><meta charset=\"utf-8\">"
      print "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      printf "<title>%s - Harbour Notes</title>\n", t
      print "<link rel=\"stylesheet\" href=\"css/site.css\">"
      print "</head><body>"
      print "<header class=\"top\"><div class=\"wrap\">"
      print "<a class=\"brand\" href=\"page-01.html\"><img src=\"img/logo.png\" alt=\"\">Harbour Notes</a>"
      printf "<nav class=\"nav\">"
      for (i = 1; i <= 7; i++) {
        q = ((p + i * 5 - 1) % pages) + 1
        printf "<a href=\"page-%02d.html\"%s>%s</a>", q, q == p ? " class=\"here\"" : "", cap(word())
      }
      print "</nav></div></header>"
      print "<figure class=\"hero\"><picture>"
      printf "<source type=\"image/webp\" srcset=\"img/hero-%d-800.webp 800w, img/hero-%d-1600.webp 1600w\" sizes=\"100vw\">\n", hero, hero
      printf "<img src=\"img/hero-%d-1600.jpg\" srcset=\"img/hero-%d-800.jpg 800w, img/hero-%d-1600.jpg 1600w\" sizes=\"100vw\" alt=\"\">\n", hero, hero, hero
      printf "</picture><figcaption><div class=\"wrap\"><h1>%s</h1><p>%s</p></div></figcaption></figure>\n", t, sentence()
      print "<div class=\"wrap layout\"><article class=\"article\">"
      for (s = 1; s <= sections; s++) {
        printf "<h2>%s</h2>\n", title()
        n = 1 + int(rand() * 3)
        for (i = 1; i <= n; i++) printf "<p>%s</p>\n", para()
        if (rand() < 0.3) printf "<blockquote>%s</blockquote>\n", sentence()
        if (rand() < 0.2) {
          print "<table><tr><th>Place</th><th>Width</th><th>Notes</th></tr>"
          for (i = 1; i <= 3 + int(rand() * 4); i++)
            printf "<tr><td>%s</td><td>%d px</td><td>%s</td></tr>\n", cap(word()), 320 + int(rand() * 1600), words(4)
          print "</table>"
        }
      }
      print "</article><aside class=\"aside\"><h3>Related</h3><ul>"
      for (i = 1; i <= 5; i++) printf "<li><a href=\"page-%02d.html\">%s</a></li>\n", ((p + i * 3 - 1) % pages) + 1, title()
      print "</ul></aside></div>"
      print "<section class=\"wrap cards\">"
      for (c = 1; c <= cards; c++) {
        f = pic(p + c)
        printf "<a class=\"card\" href=\"page-%02d.html\"><img src=\"%s\" srcset=\"%s 400w, %s 800w\" sizes=\"(min-width: 1024px) 25vw, (min-width: 480px) 50vw, 100vw\" width=\"400\" height=\"300\" alt=\"\">", \
          ((p + c - 1) % pages) + 1, sprintf(f, 400), sprintf(f, 400), sprintf(f, 800)
        printf "<div class=\"body\"><h3>%s</h3><p>%s</p><span class=\"tag\">%s</span></div></a>\n", title(), sentence(), word()
      }
      print "</section>"
      print "<footer class=\"foot\"><div class=\"wrap\">"
      for (i = 1; i <= 4; i++) printf "<div><h4>%s</h4><p>%s</p><a href=\"page-%02d.html\">%s</a></div>\n", title(), sentence(), i, cap(word())
      print "</div></footer>"
      print "</body></html>"
    }' >"$out/$name"
done

for ((p = 1; p <= pages; p++)); do printf 'page-%02d.html\n' "$p"; done >"$out/pages.txt"
if [ -n "$base" ]; then
  sed "s|^|${base%/}/|" "$out/pages.txt" >"$out/urls.txt"
fi
