// Writes longpage.html beside this file: a long documentation-and-shop page of about 20000 pixels
// at desktop widths (text, headings, figures and product pictures as data: SVG, cards, tables,
// code, a footer), the same every time. The page itself is a plain file with no script.
//   node bench/pages/make-longpage.mjs
import { writeFileSync } from 'node:fs';

const SECTIONS = 9;

// A small deterministic generator, so that the page never changes between runs.
let seed = 20000;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(rand() * list.length)];

const words = ('layout viewport breakpoint column grid flex gutter margin padding container media query ' +
  'responsive image picture source density pixel ratio font scale heading paragraph baseline rhythm ' +
  'navigation sidebar footer header card shadow border radius colour contrast theme token component ' +
  'variant state hover focus keyboard screen reader landmark region button link form field label ' +
  'validation error message release version migration guide example default option value browser ' +
  'support fallback polyfill performance budget request cache bundle module script style sheet').split(' ');
const sentence = (n) => {
  const w = Array.from({ length: n }, () => pick(words));
  w[0] = w[0][0].toUpperCase() + w[0].slice(1);
  return w.join(' ') + '.';
};
const paragraph = (sentences) => Array.from({ length: sentences }, () => sentence(8 + Math.floor(rand() * 10))).join(' ');
const hsl = (h, s, l) => `hsl(${h},${s}%,${l}%)`;

const svg = (body, w, h) =>
  'data:image/svg+xml,' + encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>`);

// A chart-like figure and a product picture, each in a colour of its own.
const figure = (i) => {
  const h = (i * 47) % 360;
  let bars = '';
  for (let b = 0; b < 12; b++) {
    const v = 40 + Math.floor(rand() * 200);
    bars += `<rect x="${30 + b * 58}" y="${280 - v}" width="40" height="${v}" rx="4" fill="${hsl((h + b * 9) % 360, 60, 55)}"/>`;
  }
  return svg(`<rect width="760" height="320" fill="${hsl(h, 30, 96)}"/><path d="M20 280H740" stroke="#888"/>${bars}` +
    `<text x="30" y="36" font-family="sans-serif" font-size="20" fill="#333">Figure ${i + 1}: requests by breakpoint</text>`, 760, 320);
};
const product = (i) => {
  const h = (i * 71) % 360;
  return svg(`<rect width="240" height="180" fill="${hsl(h, 45, 88)}"/><circle cx="120" cy="86" r="52" fill="${hsl(h, 55, 55)}"/>` +
    `<rect x="60" y="142" width="120" height="14" rx="7" fill="${hsl(h, 40, 40)}"/>`, 240, 180);
};
const products = Array.from({ length: 12 }, (_, i) => product(i));

const nav = Array.from({ length: SECTIONS }, (_, i) => `<li><a href="#s${i + 1}">${i + 1}. ${sentence(2).slice(0, -1)}</a></li>`).join('\n');

let sections = '';
for (let s = 0; s < SECTIONS; s++) {
  const title = sentence(3).slice(0, -1);
  let cards = '';
  for (let c = 0; c < 6; c++) {
    const price = (9 + Math.floor(rand() * 190)) + '.' + String(Math.floor(rand() * 100)).padStart(2, '0');
    cards += `<article class="card"><img src="${products[(s * 6 + c) % products.length]}" width="240" height="180" alt="">` +
      `<h4>${sentence(2).slice(0, -1)}</h4><p>${sentence(10)}</p><div class="buy"><b>€${price}</b><button>Add to cart</button></div></article>\n`;
  }
  let rows = '';
  for (let r = 0; r < 5; r++)
    rows += `<tr><td>${pick(words)}-${r + 1}</td><td>${pick(words)}</td><td>${Math.floor(rand() * 1000)} px</td><td>${sentence(4)}</td></tr>`;
  sections += `
<section id="s${s + 1}">
<h2>${s + 1}. ${title}</h2>
<p class="lead">${paragraph(2)}</p>
<p>${paragraph(4)}</p>
<figure><img src="${figure(s)}" width="760" height="320" alt=""><figcaption>${sentence(9)}</figcaption></figure>
<h3>${sentence(3).slice(0, -1)}</h3>
<p>${paragraph(3)}</p>
<pre><code>.container { max-width: ${720 + s * 10}px; margin: 0 auto; }
@media (min-width: ${480 + s * 20}px) { .grid { grid-template-columns: repeat(${2 + (s % 3)}, 1fr); } }</code></pre>
<div class="note"><b>Note.</b> ${paragraph(2)}</div>
<div class="cards">
${cards}</div>
<table><thead><tr><th>Token</th><th>Kind</th><th>Size</th><th>Description</th></tr></thead><tbody>${rows}</tbody></table>
<p>${paragraph(3)}</p>
</section>`;
}

let footer = '';
for (let c = 0; c < 4; c++)
  footer += `<div><h5>${sentence(1).slice(0, -1)}</h5><ul>${Array.from({ length: 6 }, () => `<li><a href="#top">${sentence(2).slice(0, -1)}</a></li>`).join('')}</ul></div>`;

const html = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Layout handbook and shop</title>
<style>
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.6 "DejaVu Sans", "Liberation Sans", sans-serif; color: #222; background: #fafafa; }
header.top { background: #1d3557; color: #fff; padding: 18px 24px; display: flex; justify-content: space-between; align-items: center; flex-wrap: wrap; gap: 12px; }
header.top h1 { margin: 0; font-size: 24px; }
header.top nav a { color: #cfe3ff; margin-left: 16px; text-decoration: none; }
.hero { background: linear-gradient(135deg, #457b9d, #a8dadc); color: #fff; padding: 56px 24px; text-align: center; }
.hero p { max-width: 720px; margin: 12px auto 0; font-size: 18px; }
.layout { display: grid; grid-template-columns: 260px minmax(0, 860px); gap: 32px; justify-content: center; padding: 24px; }
aside { font-size: 14px; }
aside ul { list-style: none; padding: 0; margin: 0; border-left: 3px solid #a8dadc; }
aside li { padding: 4px 12px; }
aside a { color: #1d3557; text-decoration: none; }
main { min-width: 0; }
section { background: #fff; border-radius: 10px; padding: 8px 28px 20px; margin-bottom: 28px; box-shadow: 0 1px 4px rgba(0,0,0,.08); }
h2 { font-size: 28px; margin: 24px 0 8px; color: #1d3557; }
h3 { font-size: 20px; margin: 20px 0 6px; }
.lead { font-size: 18px; color: #444; }
figure { margin: 16px 0; }
figure img { width: 100%; height: auto; display: block; border-radius: 6px; }
figcaption { font-size: 13px; color: #666; margin-top: 6px; }
pre { background: #263238; color: #eceff1; padding: 14px; border-radius: 6px; overflow-x: auto; font-size: 13px; }
.note { background: #fff8e1; border-left: 4px solid #ffb300; padding: 10px 14px; margin: 14px 0; }
.cards { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; margin: 18px 0; }
.card { border: 1px solid #e0e0e0; border-radius: 8px; overflow: hidden; background: #fff; display: flex; flex-direction: column; }
.card img { width: 100%; height: auto; display: block; }
.card h4 { margin: 10px 12px 4px; font-size: 16px; }
.card p { margin: 0 12px; font-size: 14px; color: #555; flex: 1; }
.buy { display: flex; justify-content: space-between; align-items: center; padding: 10px 12px; }
.buy button { background: #e63946; color: #fff; border: 0; border-radius: 4px; padding: 6px 10px; font: inherit; font-size: 13px; }
table { width: 100%; border-collapse: collapse; font-size: 14px; margin: 14px 0; }
th, td { border-bottom: 1px solid #e0e0e0; padding: 6px 8px; text-align: left; }
th { background: #f1f5f9; }
footer { background: #1d3557; color: #cfe3ff; padding: 32px 24px; display: grid; grid-template-columns: repeat(4, 1fr); gap: 24px; }
footer h5 { color: #fff; font-size: 16px; margin: 0 0 8px; }
footer ul { list-style: none; padding: 0; margin: 0; font-size: 14px; }
footer a { color: #cfe3ff; text-decoration: none; }
.legal { background: #14253d; color: #8fa9c9; text-align: center; padding: 14px; font-size: 13px; }
@media (max-width: 1000px) {
  .layout { grid-template-columns: minmax(0, 860px); }
  aside { display: none; }
}
@media (max-width: 700px) {
  .cards { grid-template-columns: repeat(2, 1fr); }
  footer { grid-template-columns: repeat(2, 1fr); }
  section { padding: 4px 16px 14px; }
  .layout { padding: 12px; }
}
</style>
</head>
<body id="top">
<header class="top"><h1>Layout handbook</h1><nav><a href="#s1">Guide</a><a href="#s5">Components</a><a href="#s9">Shop</a><a href="#s13">Support</a></nav></header>
<div class="hero"><h2 style="color:#fff;margin:0;font-size:36px">Build pages that fit every screen</h2><p>${paragraph(2)}</p></div>
<div class="layout">
<aside><ul>
${nav}
</ul></aside>
<main>${sections}
</main>
</div>
<footer>${footer}</footer>
<div class="legal">© Layout handbook. ${sentence(8)}</div>
</body>
</html>
`;

writeFileSync(new URL('./longpage.html', import.meta.url), html);
